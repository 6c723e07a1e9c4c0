// Trace facility: parses the --qvdebug= settings, writes the trace file,
// collects files into the package zip, reports assertions per the chosen
// mode, hands a child to the debugger and builds the child's settings.
#include "qvdebug.h"

#include "alert.h"
#include "hash.h"
#include "osdep.h"
#include "strcache.h"
#include "vector.h"
#include "skiplist.h"
#include "qvzip.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

// Set by the debugger's command file so that a program can tell it is
// being debugged.
int gInDebugger = 0;

// Breakpoint 2 is the one on main, so the command added to it sets gInDebugger as soon as main is
// reached; changing the order of the two "break set" lines would attach it to db_assert instead.
// DONE ends that command list, and "run" starts the program.
const char qvdebug_debuggerCommands[] =
    "break set --name db_assert\nbreak set --name main\nbreak command add 2\nexpr gInDebugger=1\nDONE\nrun";

namespace {

// Upper bound on the nesting level, kept by both qvdebug_indent and qvdebug_setIndentLevel.
constexpr uint32_t kMaxIndent = 256;
constexpr const char* kDefaultDebugger = "/usr/bin/lldb";

// All settings and running state of the facility for this process. qvdebug_parseOptions fills most
// of it once; the trace calls, the child settings and qvdebug_finish read it afterwards.
struct State {
    uint64_t flags = 0;
    FILE* out = nullptr;
    std::string outPath;
    // True once an "out" setting with a file name was seen. It separates a trace file shared with
    // children from a default-named one that belongs to this process alone.
    bool outGiven = false;
    std::string zipPath;
    // Index into assert_modes and into the message numbers in db_assert; 0 ignores failed
    // assertions.
    int assertMode = 0;
    HashTable* debugNames = nullptr;  // case-insensitive, 13 buckets
    // Becomes part of the default trace file name, so that repeated runs of one program can write
    // to separate files.
    unsigned num = 1;
    // How often settings were built for each child; gen_num counts it up to number the runs.
    std::map<std::string, unsigned> childRuns;  // by lower-cased name
    uint32_t indent = 0;
    uint32_t indentWidth = 4;
    uint32_t locWidth = 20;
    // Source position of the alert being reported; non-null only while qvdebug_alertFrom is
    // running its reporter.
    const char* srcFile = nullptr;
    int srcLine = 0;
    bool header = false;
    std::string driverName = "qvt";
    // Cached answer of debugger_available: -1 not yet checked, 0 missing, 1 present.
    int debuggerExists = -1;  // unknown
    std::string debugger = kDefaultDebugger;
    bool parsed = false;
};

// Never destroyed: exit handlers and cleanup routines may still trace.
State& S() {
    static State* s = new State;
    return *s;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Formats in two passes: the first only measures, the second writes. The measuring pass uses a
// copy because a va_list cannot be read twice. A format error gives an empty string. The caller
// still has to call va_end on ap.
std::string vformat(const char* fmt, va_list ap) {
    va_list cp;
    va_copy(cp, ap);
    int n = vsnprintf(nullptr, 0, fmt, cp);
    va_end(cp);
    if (n < 0) return {};
    // One byte more than the text, for the terminator vsnprintf writes; the resize below takes it
    // off again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

// For example "qvt-1.out" for a component named qvt with the initial num of 1.
std::string default_name() { return format("%s-%u.out", component_name, S().num); }

void put(const std::string& s) {
    if (!S().out) return;
    fputs(s.c_str(), S().out);
    // Flushing after each record keeps the file complete if the program dies, and keeps records in
    // order when a child appends to the same file.
    fflush(S().out);
}

// Builds the prefix of a trace record: base name and line padded to locWidth, "> ", then blanks
// for the nesting level. With the initial widths and level 2, "a.cpp:12" is padded to 20 columns
// and followed by "> " and 8 blanks. A longer location is not cut; it pushes the text to the
// right.
std::string location(const char* file, int line) {
    const char* b = file ? osdep_basename(file) : "";
    std::string loc = format("%s:%d", b, line);
    return format("%-*s> %*s", static_cast<int>(S().locWidth), loc.c_str(),
                  static_cast<int>(S().indent * S().indentWidth), "");
}

void fatal_open(const std::string& path) {
    alert_raiseOnceNoLine(141 /* "can't open %s file \"%s\": %m" */, "debug-out", path.c_str());
}

// Opens the trace file; the previous stream is replaced only on success.
void open_trace(const std::string& path, bool append) {
    // Append mode lets a child add to the file its parent is already writing instead of truncating
    // it.
    FILE* f = fopen(path.c_str(), append ? "a" : "w");
    if (!f) {
        fatal_open(path);
        return;
    }
    if (S().out) fclose(S().out);
    S().out = f;
    S().outPath = path;
}

// Handles "out:FILE". A leading '+' means append, which is the form gen_out hands to children.
// When the path is a directory, the default file name is placed inside it.
void parse_out(const char* arg) {
    if (!arg || !*arg) {
        qvdebug_warning("option \"out\", must have a filename argument");
        return;
    }
    S().outGiven = true;
    std::string path = arg;
    bool append = false;
    if (path[0] == '+') {
        append = true;
        path.erase(0, 1);
    }
    if (!S().outPath.empty())
        qvdebug_warning("debug-out file was set to \"%s\", resetting to \"%s\"", S().outPath.c_str(), path.c_str());
    if (osdep_isDir(path.c_str())) {
        // The name uses num as it stands now, so a "num" setting affects it only when written
        // before "out".
        char* j = osdep_pathJoin(path.c_str(), default_name().c_str());
        if (j) path = j;
        free(j);
    }
    open_trace(path, append);
}

// Handles "zip:FILE", falling back to a fixed name when none is given. The first zip setting wins.
// A leading '+' keeps an existing archive, as a child must do with its parent's; without it an old
// archive is removed so that the package starts empty.
void parse_zip(const char* arg) {
    std::string path = (arg && *arg) ? arg : "qvt_package.zip";
    if (!S().zipPath.empty()) {
        qvdebug_warning("Zip file already set to \"%s\", ignoring addtional zip options", S().zipPath.c_str());
        return;
    }
    if (path[0] == '+') {
        path.erase(0, 1);
    } else if (osdep_exists(path.c_str())) {
        qvdebug_warning("Package zip \"%s\" already exists and will be over-written", path.c_str());
        if (remove(path.c_str()) != 0)
            qvdebug_warning("Unable to remove \"%s\", it will be updated if possible", path.c_str());
    }
    S().zipPath = path;
}

// The order matters: the index is the assertion mode and must match the numbers array in
// db_assert.
const char* const assert_modes[] = {"ignore", "fatal", "error", "warning"};

void parse_assert(const char* arg) {
    if (!arg) {
        qvdebug_warning("option \"assert\", must have an argument");
        return;
    }
    std::string a = lower(arg);
    for (int i = 0; i < 4; ++i)
        if (a == assert_modes[i]) {
            S().assertMode = i;
            return;
        }
    qvdebug_warning("unknown argument (%s) given to assert option", arg);
}

void add_debug_name(const std::string& name) {
    if (!S().debugNames) S().debugNames = hash_new(13, hash_stringNoCase, hash_strcasecmp);
    // The table stores the pointer, not the text, so the key has to be the interned string and not
    // the temporary one.
    const char* key = cache_string(name.c_str());
    hash_insert(S().debugNames, key, key);
}

// Splits the argument at colons and skips empty pieces: "a::b" adds a and b. An argument that
// yields no name at all only brings a warning.
void parse_debug(const char* arg) {
    int added = 0;
    if (arg) {
        std::string s = arg;
        size_t i = 0;
        // The bound includes s.size() so that the last piece is handled; i then becomes size + 1
        // and ends the loop.
        while (i <= s.size()) {
            size_t j = s.find(':', i);
            if (j == std::string::npos) j = s.size();
            if (j > i) {
                add_debug_name(s.substr(i, j - i));
                ++added;
            }
            i = j + 1;
        }
    }
    if (!added) qvdebug_warning("option \"debug\", must have at least one argument");
}

void parse_num(const char* arg) {
    if (!arg) {
        qvdebug_warning("option \"num\", must have an argument");
        return;
    }
    char* end = nullptr;
    long v = strtol(arg, &end, 10);
    // Rejects text without leading digits, as well as zero and negative numbers, and leaves num as
    // it was. Text after the digits is ignored, so "3x" gives 3.
    if (end == arg || v < 1) {
        qvdebug_warning("\"num\" option must be a decimal integer > 0, using \"%u\"", S().num);
        return;
    }
    S().num = static_cast<unsigned>(v);
}

struct DebugOption;
using Parser = void (*)(const char*);
using Generator = std::string (*)(DebugCaller, const char*, const DebugOption&);

// One setting: the bit it turns on (0 for none), its name, the parser for the text after the colon
// (null when it takes none), and the generator that writes it back for a child. An empty string
// from the generator leaves the setting out.
struct DebugOption {
    uint64_t flag;
    const char* name;
    Parser parser;
    Generator generator;
};

// Writes the bare name when its bit is on. "default" and "on" share a bit, so either one is passed
// on as both.
std::string gen_flag(DebugCaller, const char*, const DebugOption& o) { return (S().flags & o.flag) ? o.name : ""; }
// Passes the path on only if the user chose it, with '+' so that the child appends. Otherwise the
// child opens its own default-named file.
std::string gen_out(DebugCaller, const char*, const DebugOption& o) {
    return S().outGiven && !S().outPath.empty() ? format("%s:+%s", o.name, S().outPath.c_str()) : "";
}
// The '+' stops the child from removing the archive this process has been filling.
std::string gen_zip(DebugCaller, const char*, const DebugOption& o) {
    return S().zipPath.empty() ? "" : format("%s:+%s", o.name, S().zipPath.c_str());
}
std::string gen_assert(DebugCaller, const char*, const DebugOption&) {
    return S().assertMode ? std::string("assert:") + assert_modes[S().assertMode] : "";
}
std::string gen_debug(DebugCaller caller, const char*, const DebugOption& o) {
    // No debug: setting given means no table of names to pass on.
    if (caller != DBC_QVT || !S().debugNames) return "";
    std::string s;
    hash_forEach(S().debugNames, &s, [](void* ctx, const void* key, void*) {
        // Each name is added with a colon in front, so the result reads "debug:a:b" once the
        // option name is put before it. Names beginning with "zorc", in any case, are not passed
        // on.
        const char* n = static_cast<const char*>(key);
        if (strncasecmp(n, "zorc", 4) != 0) *static_cast<std::string*>(ctx) += std::string(":") + n;
        return 0;
    });
    return s.empty() ? "" : o.name + s;
}
// Counts the run even when no flag is set and nothing is written. Since each call advances the
// counter, settings should be built once per child run. The count ignores the case of the child's
// name.
std::string gen_num(DebugCaller, const char* child, const DebugOption&) {
    unsigned n = ++S().childRuns[lower(child)];
    return S().flags ? format("num:%u", n) : "";
}

// Searched from the top by the parser, and walked in the same order to build a child's settings.
// Rows with flag 0 do not turn on the flag word: "out:f" alone opens a file, yet the QV_ trace
// macros stay silent because they test qvdebug_flags.
const DebugOption option_table[] = {
    {QVDEBUG_ON, "default", nullptr, gen_flag},
    {QVDEBUG_ON, "on", nullptr, gen_flag},
    {0, "out", parse_out, gen_out},
    {QVDEBUG_SDB, "sdb", nullptr, gen_flag},
    {QVDEBUG_DWARF, "dwarf", nullptr, gen_flag},
    {0, "zip", parse_zip, gen_zip},
    {QVDEBUG_ALERTS, "alerts", nullptr, gen_flag},
    {0, "assert", parse_assert, gen_assert},
    {0, "debug", parse_debug, gen_debug},
    {QVDEBUG_ADT, "adt", nullptr, gen_flag},
    {0, "num", parse_num, gen_num},
};

// Free text: only the first line is a format; the rest is taken as it is.
void free_text(const char* file, int line, const char* text, va_list* ap, const char* who) {
    if (!S().out) return;
    std::string t = text ? text : "";
    size_t nl = t.find('\n');
    std::string first = t.substr(0, nl);
    const char* rest = nl == std::string::npos ? nullptr : text + nl;
    // Only tracef passes arguments; for trace, ap is null and even the first line is taken
    // literally, so a '%' in it is harmless.
    if (ap) first = vformat(first.c_str(), *ap);
    if (t.empty() || t == "\n") {
        qvdebug_warning("%s (at %s:%d) contains no lines", who, file ? file : "", line);
        return;
    }
    std::string all = first + (rest ? rest : "");
    // Drops one final newline so that it does not produce an extra, empty record.
    if (!all.empty() && all.back() == '\n') all.pop_back();
    std::string outText;
    size_t i = 0;
    // Gives each line its own location prefix. "a\n\nb" becomes three records, the middle one
    // holding only the prefix. The body runs at least once, so a format that expands to nothing
    // still leaves a record.
    do {
        size_t j = all.find('\n', i);
        if (j == std::string::npos) j = all.size();
        outText += location(file, line) + all.substr(i, j - i) + "\n";
        i = j + 1;
    } while (i <= all.size());
    put(outText);
}

// Looks for the debugger on first use and remembers the answer until qvdebug_setDebuggerPath
// resets it.
bool debugger_available() {
    if (S().debuggerExists < 0) S().debuggerExists = osdep_exists(S().debugger.c_str()) ? 1 : 0;
    return S().debuggerExists == 1;
}

// Compares the program's base name, without directory and extension, with the names from "debug";
// the table's hash and comparison ignore case.
bool in_debug_set(const char* path) {
    char* stem = osdep_basenameNoExt(path);
    bool found = stem && S().debugNames && hash_haskey(S().debugNames, stem);
    free(stem);
    return found;
}

}  // namespace

uint64_t qvdebug_flags(void) { return S().flags; }

// Reads the comma-separated settings, once per process; a second call only warns. Settings take
// effect from left to right.
void qvdebug_parseOptions(const char* text) {
    if (S().parsed) {
        qvdebug_warning("Ignoring extra --qvdebug options");
        return;
    }
    S().parsed = true;
    std::string t = text ? text : "";
    // Accepts the whole option word as well as its bare value: "--qvdebug=on" and "on" both leave
    // "on".
    size_t eq = t.find('=');
    if (eq != std::string::npos) t.erase(0, eq + 1);
    size_t i = 0;
    while (i <= t.size()) {
        size_t j = t.find(',', i);
        if (j == std::string::npos) j = t.size();
        std::string setting = t.substr(i, j - i);
        i = j + 1;
        const DebugOption* row = nullptr;
        for (const auto& o : option_table)
            if (strncasecmp(setting.c_str(), o.name, strlen(o.name)) == 0) {
                row = &o;
                break;
            }
        if (!row) {
            qvdebug_warning("unknown option \"%s\"", setting.c_str());
            continue;
        }
        S().flags |= row->flag;
        if (row->parser) {
            size_t colon = setting.find(':');
            // The argument points into the local setting string, so a parser must copy whatever it
            // keeps. Without a colon it gets null.
            row->parser(colon == std::string::npos ? nullptr : setting.c_str() + colon + 1);
        }
    }
    // Waits until all settings are read, so that "num" counts wherever it stands. No default file
    // is made when no flag was set, for instance with "zip" alone.
    if (S().flags && !S().out) open_trace(default_name(), false);
    // The containers write their statistics as trace lines.
    vec_setTracef(tracef);
    hash_setTracef(tracef);
    // Starts the containers' bookkeeping that qvdebug_finish dumps.
    if (S().flags & QVDEBUG_ADT) {
        vec_enableMasterList(1);
        hash_enableMasterList(1);
        skiplist_enableMasterList(1);
    }
}

// Joins what the generators return into one option for the child, or returns null when there is
// nothing to pass on; the caller frees the string. With "on,out:t.out" set, the first run of a
// child gets "--qvdebug=default,on,out:+t.out,num:1", and its second run ends in "num:2".
char* qvdebug_childOption(DebugCaller caller, const char* child) {
    if ((caller != DBC_QVT && caller != DBC_DRIVER) || !child) {
        // The assertion may be ignored or only a warning, so the null return below is still
        // needed.
        db_assert("(caller == DBC_QVT || caller == DBC_DRIVER) && child", __FILE__, __LINE__);
        return nullptr;
    }
    std::string joined;
    for (const auto& o : option_table) {
        std::string part = o.generator(caller, child, o);
        if (part.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += part;
    }
    if (joined.empty()) return nullptr;
    return strdup(("--qvdebug=" + joined).c_str());
}

void qvdebug_setDriverName(const char* name) {
    if (name) S().driverName = name;
}

// Writes the arguments as one line. The first call in the process puts an "APP:" line with the
// upper-cased component name before it. A null element leaves an empty word.
void qvdebug_traceArgv(int argc, char* const argv[]) {
    if (!S().out) return;
    std::string s;
    if (!S().header) {
        std::string app = component_name ? component_name : "";
        for (char& c : app) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        s += "\nAPP: " + app + "\n";
        S().header = true;
    }
    s += "ARGS:";
    if (argc <= 0 || !argv) s += " None";
    for (int i = 0; i < argc && argv; ++i) {
        s += ' ';
        s += argv[i] ? argv[i] : "";
    }
    s += '\n';
    put(s);
}

// Copies the pointers into a null-terminated array; the terminator is left out of the count.
void qvdebug_traceArgs(Vector* args) {
    std::vector<char*> v;
    for (uint32_t i = 0; i < vec_size(args); ++i) v.push_back(static_cast<char*>(vec_elementAt(args, i)));
    v.push_back(nullptr);
    qvdebug_traceArgv(static_cast<int>(v.size() - 1), v.data());
}

void qvdebug_traceWords(const char* first, const std::vector<std::string>& words) {
    std::vector<char*> v;
    if (first) v.push_back(const_cast<char*>(first));
    // The cast is sound because qvdebug_traceArgv only reads the words, and they outlive the call.
    for (const std::string& w : words) v.push_back(const_cast<char*>(w.c_str()));
    v.push_back(nullptr);
    qvdebug_traceArgv(static_cast<int>(v.size() - 1), v.data());
}

void tracef(const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    free_text(file, line, fmt, &ap, "tracef");
    va_end(ap);
}

void trace(const char* file, int line, const char* text) { free_text(file, line, text, nullptr, "trace"); }

// Writes its record at the current level and indents afterwards, so that records made inside the
// function stand one step deeper. Each call needs a matching qvdebug_exit. With no trace file both
// return before touching the level.
void qvdebug_enter(const char* file, int line, const char* func, const char* fmt, ...) {
    if (!S().out) return;
    std::string body = format("ENTER %s(", func ? func : "");
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        body += vformat(fmt, ap);
        va_end(ap);
    }
    body += ")";
    put(location(file, line) + body + "\n");
    qvdebug_indent();
}

void qvdebug_exit(const char* file, int line, const char* func, const char* fmt, ...) {
    if (!S().out) return;
    // Steps back before writing, so that EXIT lines up with its ENTER.
    qvdebug_outdent();
    std::string body = format("EXIT %s()", func ? func : "");
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        body += " -> " + vformat(fmt, ap);
        va_end(ap);
    }
    put(location(file, line) + body + "\n");
}

// Dumps bytes in hex, with a printable column when chars is non-zero; perRow 0 means 16. Data that
// fits in one row stays on the heading line. Longer data gets one located line per row, led by its
// address: 20 bytes at 16 per row give rows of 16 and 4.
void qvdebug_hexdump(const char* name, const void* addr, size_t size, unsigned perRow, int chars, const char* file,
                     int line) {
    if (!S().out) return;
    if (perRow == 0) perRow = 16;
    const auto* b = static_cast<const unsigned char*>(addr);
    std::string s = location(file, line) + format("Hexdump: %s (%p)", name ? name : "", addr);
    if (size == 0 || !b) {
        put(s + " zero bytes\n");
        return;
    }
    auto row = [&](size_t from, size_t n) {
        for (size_t k = 0; k < n; ++k) s += format(" %02X", b[from + k]);
        if (chars) {
            // Each missing byte takes three blanks, the width of " %02X", so that the character
            // column of a short last row lines up with the others.
            for (size_t k = n; k < perRow; ++k) s += "   ";
            s += " |";
            for (size_t k = 0; k < n; ++k) s += format(" %c", isprint(b[from + k]) ? b[from + k] : '.');
        }
    };
    if (size <= perRow) {
        s += " |";
        row(0, size);
    } else {
        for (size_t off = 0; off < size; off += perRow) {
            size_t n = size - off < perRow ? size - off : perRow;
            s += "\n" + location(file, line) + format("%p |", static_cast<const void*>(b + off));
            row(off, n);
        }
    }
    put(s + "\n");
}

// Writes the text without location or indentation and adds the newline itself.
void qvdebug_traceVprintf(const char* fmt, va_list ap) {
    if (!S().out) return;
    put(vformat(fmt, ap) + "\n");
}

void qvdebug_tracePrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qvdebug_traceVprintf(fmt, ap);
    va_end(ap);
}

// The text is not a format, so '%' in it is written as it stands.
void qvdebug_traceLine(const char* text) {
    if (!S().out) return;
    put(std::string(text ? text : "") + "\n");
}

// Copies an alert into the trace when "alerts" is on. Within qvdebug_alertFrom it carries the
// caller's source position, otherwise the "ALERT> " prefix.
void qvdebug_alert(const char* line) {
    if (!S().out || !(S().flags & QVDEBUG_ALERTS)) return;
    std::string l = line ? line : "";
    while (!l.empty() && l.back() == '\n') l.pop_back();
    if (S().srcFile)
        put(location(S().srcFile, S().srcLine) + l + "\n");
    else
        put("ALERT> " + l + "\n");
}

// Stores the position where qvdebug_alert finds it, runs the reporter with the remaining
// arguments, then clears it so that later alerts do not inherit it. Returns the reporter's result,
// or 0 when there is no reporter.
int qvdebug_alertFrom(int (*report)(unsigned, va_list), const char* file, int line, unsigned number, ...) {
    S().srcFile = file;
    S().srcLine = line;
    va_list ap;
    va_start(ap, number);
    int rc = report ? report(number, ap) : 0;
    va_end(ap);
    S().srcFile = nullptr;
    S().srcLine = 0;
    return rc;
}

void db_assert(const char* cond, const char* file, int line) {
    // By assertion mode: 1 fatal, 2 error, 3 warning; all three say
    // "assertion failure: %s (%s:%d) ".
    static const unsigned numbers[] = {0, /* msg */ 1503, /* msg */ 1502, /* msg */ 1501};
    // In mode 0 the failure passes silently, so code after an assertion must still cope with the
    // condition being false.
    int mode = S().assertMode;
    if (mode < 1 || mode > 3) return;
    alert_raiseNoLine(numbers[mode], cond ? cond : "", file ? file : "", line);
}

void qvdebug_warning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a '%' in a file name is not read as a format
    // again.
    alert_printf("QVDEBUG (warning): %s", text.c_str());
}

// Opens the archive, adds one file and closes it again, so the package is complete on disk after
// each call. Does nothing without a "zip" setting or when the file does not exist. Failures only
// warn.
void qvdebug_zipAdd(const char* path, const char* comment) {
    const std::string& zp = S().zipPath;
    if (zp.empty() || !path || !osdep_exists(path)) return;
    std::string entry = path;
    // Entry names in an archive are relative and use forward slashes, so the leading slash is
    // replaced and backslashes are converted.
    if (entry[0] == '/') entry = "SYSTEM_ROOT" + entry.substr(1);
    for (char& c : entry)
        if (c == '\\') c = '/';
    bool exists = osdep_exists(zp.c_str());
    const QvZipApi* z = qvzip_api();
    int err = 0;
    zip_t* za = z ? z->open(zp.c_str(), exists ? 0 : (ZIP_CREATE | ZIP_EXCL), &err) : nullptr;
    if (!za) {
        if (exists)
            qvdebug_warning("Unable to open package zip file (%s) for reading to append \"%s\"", zp.c_str(), path);
        else
            qvdebug_warning("Unable to init package zip file (%s) to add \"%s\"", zp.c_str(), path);
        return;
    }
    zip_source_t* src = z->source_file(za, path, 0, 0);
    // Adding a path a second time replaces its entry. On success the archive takes over the
    // source, so it is freed here only when the add fails.
    zip_int64_t idx = src ? z->file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
        if (src) z->source_free(src);
        qvdebug_warning("Unable to add archive \"%s\" (from \"%s\") to package zip (%s)", entry.c_str(), path,
                        zp.c_str());
        z->discard(za);
        return;
    }
    z->set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
    if (comment && *comment)
        z->file_set_comment(za, static_cast<zip_uint64_t>(idx), comment,
                            static_cast<zip_uint16_t>(strnlen(comment, 65535)), 0);
    // libzip reads the source file and writes the archive only here, so the file must still exist.
    // A failed close leaves the handle open, and discard releases it.
    if (z->close(za) != 0) {
        qvdebug_warning("Unable to finalize package zip (%s) after adding \"%s\"", zp.c_str(), path);
        z->discard(za);
    }
}

void qvdebug_zipAddFile(const char* path) { qvdebug_zipAdd(path, nullptr); }

void qvdebug_setDebuggerPath(const char* path) {
    S().debugger = path ? path : kDefaultDebugger;
    // Forgets the cached check, which was made for the old path.
    S().debuggerExists = -1;
}

// Runs the program and waits for it, under the debugger when forced or when its name is in the
// "debug" set. If the debugger is missing, it warns and runs the program directly. Returns the
// result of the run, or -1 when the command file cannot be made.
int qvdebug_runDebugger(const char* path, char* const argv[], int force) {
    static char* const empty[] = {nullptr};
    if (!argv) argv = empty;
    bool useDebugger = force || (S().debugNames && hash_count(S().debugNames) != 0);
    if (useDebugger && !debugger_available()) {
        qvdebug_warning("Debugger \"%s\" is not available", S().debugger.c_str());
        useDebugger = false;
    }
    if (useDebugger && !force && !in_debug_set(path)) useDebugger = false;
    if (!useDebugger) return osdep_execWait(path, argv);

    char* cmdFile = osdep_tempFile();
    if (!cmdFile) return -1;
    FILE* f = fopen(cmdFile, "w");
    if (!f) {
        free(cmdFile);
        return -1;
    }
    fputs(qvdebug_debuggerCommands, f);
    // Closing flushes the commands to disk before the debugger reads them.
    fclose(f);
    std::vector<char*> v;
    // Element 0 is the name the debugger is started under. The command file follows "-s", and
    // after "--" come the program and its own arguments.
    v.push_back(const_cast<char*>(path));
    v.push_back(const_cast<char*>("-s"));
    v.push_back(cmdFile);
    v.push_back(const_cast<char*>("--"));
    v.push_back(const_cast<char*>(path));
    // An empty argv has no element 1 to look at; otherwise element 0 is skipped because path
    // already stands for it.
    if (argv[0])
        for (int i = 1; argv[i]; ++i) v.push_back(argv[i]);
    v.push_back(nullptr);
    int rc = osdep_execWait(S().debugger.c_str(), v.data());
    remove(cmdFile);
    free(cmdFile);
    return rc;
}

// Last step of a traced run: dumps the container statistics, then packs the trace file into the
// zip.
void qvdebug_finish(void) {
    State& s = S();
    // The statistics go into the trace before it is packed.
    if (s.flags & QVDEBUG_ADT) {
        hash_dumpMasterList();
        skiplist_dumpMasterList();
        vec_dumpMasterList();
    }
    // The zip step reads the file by its path, so buffered text has to be written out first.
    if (s.out) fflush(s.out);
    if (!s.outPath.empty()) {
        bool owner = component_name && s.driverName == component_name;
        // A file named with "out" is shared along the chain of programs, so only the one whose
        // component name equals the driver name packs it. A default-named file belongs to this
        // process, which packs it itself.
        if (owner || !s.outGiven) qvdebug_zipAdd(s.outPath.c_str(), nullptr);
    }
}

// Null until a trace file has been opened. The pointer refers to the stored string and lasts only
// until the path changes.
const char* qvdebug_outPath(void) { return S().outPath.empty() ? nullptr : S().outPath.c_str(); }

// At the limit of 256 the level stays put and a warning is given; qvdebug_outdent does the same at
// 0, which keeps the unsigned level from wrapping.
void qvdebug_indent(void) {
    if (S().indent >= kMaxIndent) {
        qvdebug_warning("max debug-out indent level readched");
        return;
    }
    ++S().indent;
}

void qvdebug_outdent(void) {
    if (S().indent == 0) {
        qvdebug_warning("min debug-out indent level reached");
        return;
    }
    --S().indent;
}

// Clamps without a warning, unlike qvdebug_indent.
void qvdebug_setIndentLevel(uint32_t level) { S().indent = level > kMaxIndent ? kMaxIndent : level; }
uint32_t qvdebug_indentLevel(void) { return S().indent; }
void qvdebug_setIndentWidth(uint32_t width) { S().indentWidth = width; }
uint32_t qvdebug_indentWidth(void) { return S().indentWidth; }
// The blanks put before a record's text: level 3 at width 4 gives 12.
uint32_t qvdebug_indentColumns(void) { return S().indent * S().indentWidth; }
uint32_t qvdebug_traceWidth(void) { return S().locWidth; }
// Sets the minimum width of the location column; longer locations still appear in full.
void qvdebug_setTraceWidth(uint32_t width) { S().locWidth = width; }
