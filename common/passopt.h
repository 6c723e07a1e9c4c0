// The long options that every pass shares: those the drivers put ahead of
// each pass's own arguments (--edf=, --emax=, --msgdisable=, --ver,
// --qvdebug=) and the two a user types (--version, --help). Written once as
// data; a pass tries these before its own rows.
#pragma once

#include <span>

// One bit per shared option, so that a pass can say which of them it takes.
enum PassOpt : unsigned {
    PASSOPT_NONE = 0,
    PASSOPT_EDF = 1u << 0,         // --edf=FILE: message description file
    PASSOPT_EMAX = 1u << 1,        // --emax=N: error limit
    PASSOPT_MSGDISABLE = 1u << 2,  // --msgdisable=LIST: messages turned off
    PASSOPT_VER = 1u << 3,         // --ver: version banner, then exit 0
    PASSOPT_QVDEBUG = 1u << 4,     // --qvdebug=SETTINGS: trace facility
    PASSOPT_VERSION = 1u << 5,     // --version: the version banner, as --ver
    PASSOPT_HELP = 1u << 6,        // --help: the pass's usage line, then exit 0
};
inline constexpr unsigned PASSOPT_ALL =
    PASSOPT_EDF | PASSOPT_EMAX | PASSOPT_MSGDISABLE | PASSOPT_VER | PASSOPT_QVDEBUG | PASSOPT_VERSION | PASSOPT_HELP;

struct PassOptRow {
    PassOpt opt;
    // The keyword after "--", matched without regard to case. One that ends
    // in '=' takes the rest of the word as its value; any other must be the
    // whole word.
    const char* keyword;
};

// The shared rows, in the order they are tried.
std::span<const PassOptRow> passopt_rows();

struct PassOptMatch {
    PassOpt opt;        // PASSOPT_NONE: not a shared option the pass takes
    const char* value;  // the text after '=', interned; null for --ver
};

// Which of the shared options named in `accepted` the word (with its leading
// "--") is. A word that is none of them, or one the pass did not accept,
// gives PASSOPT_NONE, and the pass goes on to its own rows.
PassOptMatch passopt_match(const char* word, unsigned accepted = PASSOPT_ALL);

// The usual effect of a matched option: --edf= loads the file through
// alert_loadMessageFile and, when that fails, prints "Could not open error
// description file %s\n" and goes on; --emax= sets the error limit (decimal);
// --msgdisable= applies the disable list; --ver and --version print the
// version banner and end through cleanup(0); --help prints the usage line
// the pass set with passopt_setUsage (or "Usage: <component> [options]
// file...") on standard output and ends the same way; --qvdebug= hands the
// settings to the trace facility. A pass whose effect differs for one option handles that id
// itself and passes the others here.
void passopt_apply(const PassOptMatch& m);

// The usage line --help prints (the pass's command line in short); the text
// must live for the run.
void passopt_setUsage(const char* usage);

// passopt_match, then passopt_apply: true when the word was taken.
bool passopt_take(const char* word, unsigned accepted = PASSOPT_ALL);
