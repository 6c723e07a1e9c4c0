// The long options that every pass shares: those the drivers put ahead of
// each pass's own arguments (--edf=, --emax=, --msgdisable=, --ver,
// --qvdebug=) and the two a user types (--version, --help). Written once as
// data: a pass puts them among the rows of its own option table
// (passopt_row), or tries them first with passopt_match.
#pragma once

#include <span>

#include "optable.h"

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

// One shared option as a row of an option table: its spelling, dashes
// included, matched without regard to case unless a pass says otherwise.
struct PassOptRow {
    PassOpt opt;
    const char* name;  // "--edf=": one that ends in '=' takes the rest of the word as its value
    OptKind kind;      // OPTK_PREFIX for those, OPTK_EXACT for the whole words
};

// The shared rows, in the order they are tried.
inline constexpr PassOptRow passopt_table[] = {
    {PASSOPT_EDF, "--edf=", OPTK_PREFIX},   {PASSOPT_EMAX, "--emax=", OPTK_PREFIX},
    {PASSOPT_MSGDISABLE, "--msgdisable=", OPTK_PREFIX}, {PASSOPT_VER, "--ver", OPTK_EXACT},
    {PASSOPT_QVDEBUG, "--qvdebug=", OPTK_PREFIX}, {PASSOPT_VERSION, "--version", OPTK_EXACT},
    {PASSOPT_HELP, "--help", OPTK_EXACT},
};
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

// passopt_apply for the word a shared row took (its id is the option).
void passopt_applyWord(const OptWord& w);

// A row handler with the usual effect of the row's shared option.
template <class Ctx>
void passopt_effect(Ctx&, OptWord& w) {
    passopt_applyWord(w);
}

// The shared option `opt` as a row of a pass's own table: its spelling and
// id, the pass's choice of attributes (OPTF_NOCASE as the shared rows are
// matched, 0 for a pass that keeps them to their exact case, OPTF_PASS for
// one that only lets them through) and of the handler (the usual effect
// unless the pass's own differs).
template <class Ctx>
constexpr OptRow<Ctx> passopt_row(PassOpt opt, unsigned flags = OPTF_NOCASE,
                                  void (*handler)(Ctx&, OptWord&) = passopt_effect<Ctx>) {
    for (const PassOptRow& r : passopt_table)
        if (r.opt == opt) return OptRow<Ctx>{r.name, r.kind, flags, (flags & OPTF_PASS) ? nullptr : handler, r.opt};
    return OptRow<Ctx>{nullptr, OPTK_EXACT, 0, nullptr, 0};
}
