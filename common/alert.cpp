// Message engine: loads the numbered catalogue (installed file, completed
// from the embedded copy), applies the override stack and warning level,
// filters repeats per source position, counts errors and warnings, and ends
// the program through cleanup after a fatal message or too many errors.
#include "alert.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "osdep_host.h"
#include "osdep_out.h"
#include "osdep_temp.h"
#include "reg.h"
#include "strcache.h"

extern const unsigned char qv_embedded_catalogue[];
extern const std::size_t qv_embedded_catalogue_size;

struct MessageTable {
    std::vector<MessageRecord*> records;  // indexed by number; null where absent
    std::size_t count = 0;
};

namespace {

constexpr unsigned MAX_NUMBER = 10000;
constexpr const char* NO_DESCRIPTION = "An error, warning or message was generated, but no description is available";

// ---- override stack and once-per-location keys --------------------------------
using Frame = std::unordered_map<unsigned, int>;  // number -> override state

struct OnceKey {
    unsigned number;
    uint64_t line;
    std::string file;
    bool operator==(const OnceKey&) const = default;
};
struct OnceHash {
    std::size_t operator()(const OnceKey& k) const {
        uint32_t h = 5381;
        for (unsigned char c : k.file) h = h * 33 + static_cast<signed char>(c);
        return h ^ (uint32_t(k.line) << 16) ^ k.number;
    }
};

// The engine of a run.
struct Engine {
    unsigned errors = 0;                 // errors counted (a fatal message ends the run uncounted)
    unsigned warnings = 0;               // warnings counted
    unsigned limit = 20;                 // errors allowed before "too many errors" ends the run
    int level = 0;                       // warnings below this level are not shown
    bool warnAsError = false;            // a warning fails the run
    bool initialised = false;            // formats and catalogue loaded (on first use)
    alert_prehook_fn preHook = nullptr;  // called before each report
    MessageTable* base = nullptr;        // the first catalogue loaded: kinds and levels
    MessageTable* current = nullptr;     // the catalogue texts come from (--edf=)
    const char* loadedPath = nullptr;    // the current catalogue's file
    const char* embeddedPath = nullptr;  // the embedded catalogue, written to a temporary file
    long lastNumber = 0;                 // number of the catalogue line last read
    const char* programErr = nullptr;    // the program's own line formats (null: built-in)
    const char* programWarn = nullptr;
    const char* programMsg = nullptr;
    // Records live for the whole run: tables share records.
    std::deque<MessageRecord> records;
    // The override stack (never empty once made). Made on first use and
    // never destroyed, like the once keys: exit handlers may still report.
    std::vector<Frame>* overrides = nullptr;
    std::unordered_set<OnceKey, OnceHash>* once = nullptr;  // reports already made once
};
Engine g;

const char* intern(const char* s) { return cache_string(s); }

std::vector<Frame>& overrides() {
    if (!g.overrides) g.overrides = new std::vector<Frame>(1);
    return *g.overrides;
}

[[noreturn]] void end_program() {
    cleanup(1);
    std::exit(1);
}

bool exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

std::string program_path() {
    char* p = osdep_programPath();
    std::string path = p ? p : "";
    std::free(p);
    return path;
}

std::string dir_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string strip_dots_slashes(std::string d) {
    while (d.size() > 1 && (d.back() == '.' || d.back() == '/')) d.pop_back();
    return d;
}

// ---- printf conversions -----------------------------------------------------
// The argument classes a printf format consumes, in order: one letter per
// argument ('i' int, 'u' unsigned-class, 'c', 'f' floating, 's', 'p', '*'
// for a star width or precision), each behind its length modifier. A
// conversion that may write memory or cannot be read (%n, positional
// arguments, an unknown letter, a lone '%' at the end) gives "!".
std::string conversions(const char* text) {
    std::string sig;
    for (const char* p = text; p && *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        if (*p == 'm') continue;  // replaced by the system error text
        while (*p && std::strchr("-+ #0'I", *p)) ++p;
        if (*p == '*') {
            sig += "*;";
            ++p;
        }
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '$') return "!";
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                sig += "*;";
                ++p;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        std::string len;
        while (*p && std::strchr("hlLqjzZt", *p)) len += *p++;
        char cls;
        switch (*p) {
        case 'd':
        case 'i':
            cls = 'i';
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            cls = 'u';
            break;
        case 'c':
            cls = 'c';
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            cls = 'f';
            break;
        case 's':
            cls = 's';
            break;
        case 'p':
            cls = 'p';
            break;
        default:
            return "!";  // %n, end of text, or a letter printf does not define
        }
        sig += len;
        sig += cls;
        sig += ';';
    }
    return sig;
}

// Texts take the same arguments: equal classes, and nothing unreadable.
bool same_arguments(const char* a, const char* b) {
    std::string sa = conversions(a);
    return sa != "!" && sa == conversions(b);
}

// ---- catalogue parsing -----------------------------------------------------
// Reads lines in pieces of at most 255 characters, as fgets does into a
// 256-byte buffer: a longer line is read as several lines.
struct LineSource {
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0, at = 0;

    bool next(char (&buf)[256]) {
        if (file) return std::fgets(buf, sizeof buf, file) != nullptr;
        if (at >= size) return false;
        std::size_t n = 0;
        while (at < size && n < sizeof buf - 1) {
            char c = char(data[at++]);
            buf[n++] = c;
            if (c == '\n') break;
        }
        buf[n] = '\0';
        return true;
    }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void report_malformed(unsigned lineNo, const char* path) {
    alert_typed(3, "M", "Malformed error information on line %u, in file %s\n", lineNo, path);
}

MessageRecord* new_record(uint32_t kind, uint32_t number, const char* text, int32_t level) {
    g.records.push_back({kind, number, text, level});
    return &g.records.back();
}

void store(MessageTable& t, unsigned number, MessageRecord* r) {
    if (t.records.size() <= number) t.records.resize(number + 1, nullptr);
    if (!t.records[number]) ++t.count;
    t.records[number] = r;
}

// One table from one source. With a base table, a number the base holds
// keeps the base record, provided its text consumes the same arguments as
// the line read here; otherwise the text read here is kept with the base's
// kind and level. A fatal message of this source stays fatal.
void parse(LineSource& src, MessageTable& table, const MessageTable* base, const char* path) {
    g.lastNumber = 0;
    char buf[256];
    unsigned lineNo = 0;
    while (src.next(buf)) {
        ++lineNo;
        if (buf[0] == '#') continue;
        std::size_t n = std::strlen(buf);
        if (n && buf[n - 1] == '\n') buf[--n] = '\0';
        const char* p = buf;
        while (is_blank(*p)) ++p;
        const char* numStart = p;
        while (*p && !is_blank(*p)) ++p;
        if (p == numStart) {
            report_malformed(lineNo, path);
            continue;
        }
        std::string numField(numStart, p);
        g.lastNumber = std::strtol(numField.c_str(), nullptr, 10);
        bool digits = numField.find_first_not_of("0123456789") == std::string::npos;
        while (is_blank(*p)) ++p;
        const char* typeStart = p;
        while (*p && !is_blank(*p)) ++p;
        if (!digits || g.lastNumber < 0 || g.lastNumber > long(MAX_NUMBER) || p == typeStart || !*p || !p[1]) {
            report_malformed(lineNo, path);
            continue;
        }
        unsigned number = unsigned(g.lastNumber);
        std::string type(typeStart, p);
        const char* text = p + 1;  // one separator character ends the type field

        uint32_t kind = ALERT_MALFORMED;
        int32_t level = 0;
        char t = type[0];
        if (t == 'E' || t == 'e')
            kind = ALERT_ERROR;
        else if (t == 'F' || t == 'f')
            kind = ALERT_FATAL;
        else if (t == 'M' || t == 'm')
            kind = ALERT_MESSAGE;
        else if ((t >= '0' && t <= '9') || t == '-') {
            kind = ALERT_WARNING;
            level = int32_t(std::strtol(type.c_str(), nullptr, 10));
        }

        MessageRecord* known = (base && number < base->records.size()) ? base->records[number] : nullptr;
        if (known) {
            bool sameArgs = same_arguments(known->text, text);
            bool keepFatal = kind == ALERT_FATAL && known->kind != ALERT_FATAL;
            if (sameArgs && !keepFatal)
                store(table, number, known);
            else
                store(table, number,
                      new_record(keepFatal ? ALERT_FATAL : known->kind, number, sameArgs ? known->text : intern(text),
                                 keepFatal ? level : known->level));
            continue;
        }
        if (kind == ALERT_MALFORMED) report_malformed(lineNo, path);
        store(table, number, new_record(kind, number, intern(text), level));
    }
}

void init_step();

}  // namespace

// ---- catalogue -------------------------------------------------------------

bool alert_sameConversions(const char* a, const char* b) { return same_arguments(a, b); }

MessageTable* alert_parseMessageFiles(const char* path) {
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "r");
    if (!f) return nullptr;
    auto* first = new MessageTable;
    LineSource fileSrc;
    fileSrc.file = f;
    parse(fileSrc, *first, nullptr, path);
    std::fclose(f);

    MessageTable* result = first;
    if (!g.embeddedPath || std::strcmp(g.embeddedPath, path) != 0) {
        // Complete the file from the embedded copy: every embedded number is
        // present afterwards, and numbers the embedded copy lacks are dropped.
        auto* full = new MessageTable;
        LineSource mem;
        mem.data = qv_embedded_catalogue;
        mem.size = qv_embedded_catalogue_size;
        parse(mem, *full, first, g.embeddedPath ? g.embeddedPath : "(embedded)");
        delete first;
        result = full;
    }
    // The table replaced is dropped unless it is the base table, which
    // lookups keep reading kinds and levels from; its records live on in
    // the shared store.
    if (g.current && g.current != g.base) delete g.current;
    g.current = result;
    if (!g.base) g.base = result;
    g.loadedPath = intern(path);
    return result;
}

const char* alert_writeEmbeddedTable() {
    if (g.embeddedPath && exists(g.embeddedPath)) return g.embeddedPath;
    if (!g.embeddedPath) {
        char* made = osdep_tempFile();  // registered: removed at exit
        if (!made) return nullptr;
        g.embeddedPath = intern(made);
        std::free(made);
    }
    std::FILE* f = std::fopen(g.embeddedPath, "w");
    if (!f) return nullptr;
    std::size_t w = std::fwrite(qv_embedded_catalogue, 1, qv_embedded_catalogue_size, f);
    if (std::fclose(f) != 0 || w != qv_embedded_catalogue_size) return nullptr;
    return g.embeddedPath;
}

const char* alert_messageFilePath() {
    std::string name = std::string(lang_code(9)) + "_msgs.txt";
    if (const char* dat = reg_mkpath(REG_DAT, name.c_str()); dat && exists(dat)) return dat;
    std::string prog = program_path();
    if (!prog.empty()) {
        // the data directory of the installation, beside the program's bin
        std::string dir = strip_dots_slashes(dir_of(prog));
        std::string candidate = dir_of(dir) + "/dat/" + name;
        if (exists(candidate.c_str())) return intern(candidate.c_str());
    }
    if (exists(name.c_str())) return intern(name.c_str());
    if (const char* e = alert_writeEmbeddedTable()) return e;
    return intern(name.c_str());
}

const char* alert_messageFileName() { return g.loadedPath; }

int alert_lastMsgAtLeast(unsigned n) { return g.lastNumber >= long(n); }

std::size_t alert_tableCount(const MessageTable* table) {
    if (!table) {
        init_step();
        table = g.current;
    }
    return table ? table->count : 0;
}

namespace {
void init_step() {
    if (g.initialised) return;
    g.initialised = true;
    alertprint_loadFormats(g.programErr, g.programWarn, g.programMsg);
    alert_parseMessageFiles(alert_messageFilePath());
}
}  // namespace

void alert_init() {
    init_step();
    const char* path = alert_messageFilePath();
    if (!alert_loadMessageFile(path)) {
        alert_printf("Could not open message file %s\n", path);
        end_program();
    }
}

int alert_loadMessageFile(const char* path) {
    init_step();
    if (!path) return 0;
    if (g.loadedPath && std::strcmp(g.loadedPath, path) == 0) return 1;
    if (!exists(path)) return 0;
    return alert_parseMessageFiles(path) ? 1 : 0;
}

MessageRecord* alert_lookup(unsigned number) {
    auto* r = static_cast<MessageRecord*>(std::malloc(sizeof(MessageRecord)));
    *r = {ALERT_ERROR, number, NO_DESCRIPTION, 0};
    if (g.base && number < g.base->records.size() && g.base->records[number]) {
        const MessageRecord* b = g.base->records[number];
        r->kind = b->kind;
        r->text = b->text;
        r->level = b->level;
        if (g.current && number < g.current->records.size() && g.current->records[number])
            r->text = g.current->records[number]->text;
    }
    switch (alert_getOverride(number)) {
    case ALERT_OVR_DISABLE:
        if (r->kind == ALERT_WARNING || r->kind == ALERT_MESSAGE) r->kind = ALERT_SUPPRESSED;
        break;
    case ALERT_OVR_ERROR_AS_WARN:
        if (r->kind == ALERT_ERROR) {
            r->kind = ALERT_WARNING;
            r->level = g.level;
        }
        break;
    case ALERT_OVR_WARN_AS_ERROR:
        if (r->kind == ALERT_WARNING) r->kind = ALERT_ERROR;
        break;
    case ALERT_OVR_SUPPRESS:
        if (r->kind != ALERT_FATAL) r->kind = ALERT_SUPPRESSED;
        break;
    default:
        break;
    }
    return r;
}

// ---- reporting ---------------------------------------------------------------

namespace {

bool dropped(const MessageRecord& r) {
    return r.kind == ALERT_SUPPRESSED || (r.kind == ALERT_WARNING && r.level < g.level);
}

// Counts one error; past the limit the program ends with "too many errors".
void count_error() {
    unsigned before = g.errors++;
    if (before >= g.limit) {
        alert_typed(1, "M", "too many errors (%u)", g.errors);
        end_program();
    }
}

struct NoLineScope {
    bool saved;
    explicit NoLineScope(bool on) : saved(alertprint_state().noLine) {
        if (on) alertprint_state().noLine = true;
    }
    ~NoLineScope() { alertprint_state().noLine = saved; }
};

int once(unsigned number, bool noLine, va_list ap) {
    int savedErrno = errno;  // for %m: loading the catalogue below may change it
    if (g.preHook) g.preHook();
    if (!g.once) g.once = new std::unordered_set<OnceKey, OnceHash>(199);
    const AlertPrinter& pr = alertprint_state();
    OnceKey key{number,
                pr.line64   ? uint64_t(*pr.line64)
                : pr.line32 ? uint64_t(*pr.line32)
                            : 0,
                pr.file ? pr.file : ""};
    if (g.once->count(key)) return 0;
    init_step();
    std::unique_ptr<MessageRecord, decltype(&std::free)> r(alert_lookup(number), &std::free);
    if (!dropped(*r)) g.once->insert(std::move(key));
    NoLineScope scope(noLine);
    errno = savedErrno;
    return alert_vraise(number, ap);
}

}  // namespace

int alert_vraise(unsigned number, va_list ap) {
    alertprint_state().savedErrno = errno;
    init_step();
    std::unique_ptr<MessageRecord, decltype(&std::free)> r(alert_lookup(number), &std::free);
    if (dropped(*r)) return 0;
    if (g.preHook) g.preHook();
    alertprint_clear();
    if (r->kind == ALERT_WARNING)
        ++g.warnings;
    else if (r->kind == ALERT_ERROR)
        count_error();
    uint32_t kind = r->kind;
    alert_print(number, int(kind), r->text, ap);
    if (kind == ALERT_FATAL) end_program();
    return 1;
}

int alert_raise(unsigned number, ...) {
    va_list ap;
    va_start(ap, number);
    int r = alert_vraise(number, ap);
    va_end(ap);
    return r;
}

void alert_vfatal(unsigned number, va_list ap) {
    alert_vraise(number, ap);
    end_program();
}

void alert_fatal(unsigned number, ...) {
    va_list ap;
    va_start(ap, number);
    alert_vraise(number, ap);
    va_end(ap);
    end_program();
}

int alert_raiseNoLine(unsigned number, ...) {
    va_list ap;
    va_start(ap, number);
    NoLineScope scope(true);
    int r = alert_vraise(number, ap);
    va_end(ap);
    return r;
}

int alert_vraiseOnce(unsigned number, va_list ap) { return once(number, false, ap); }
int alert_vraiseOnceNoLine(unsigned number, va_list ap) { return once(number, true, ap); }

int alert_raiseOnce(unsigned number, ...) {
    va_list ap;
    va_start(ap, number);
    int r = once(number, false, ap);
    va_end(ap);
    return r;
}

int alert_raiseOnceNoLine(unsigned number, ...) {
    va_list ap;
    va_start(ap, number);
    int r = once(number, true, ap);
    va_end(ap);
    return r;
}

namespace {
int typed(unsigned number, const char* type, const char* format, va_list ap, bool runHook) {
    alertprint_state().savedErrno = errno;
    if (!type) type = "";
    bool numeric = (type[0] >= '0' && type[0] <= '9') || (type[0] == '-' && type[1] >= '0' && type[1] <= '9');
    long level = numeric ? std::strtol(type, nullptr, 10) : 10;
    if (type[0] == 'E' || type[0] == 'e') count_error();
    if (level < g.level) return 0;
    if (runHook && g.preHook) g.preHook();
    alertprint_clear();
    alert_print(number, static_cast<unsigned char>(type[0]), format, ap);
    if (type[0] == 'F' || type[0] == 'f') end_program();
    return 1;
}
}  // namespace

int alert_vtyped(unsigned number, const char* type, const char* format, va_list ap) {
    return typed(number, type, format, ap, false);
}

int alert_typed(unsigned number, const char* type, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = typed(number, type, format, ap, false);
    va_end(ap);
    return r;
}

int alert_typedf(const char* type, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = typed(0, type, format, ap, true);
    va_end(ap);
    return r;
}

// ---- settings ------------------------------------------------------------------

void alert_setFormats(const char* error, const char* warning, const char* message) {
    init_step();
    g.programErr = error ? intern(error) : nullptr;
    g.programWarn = warning ? intern(warning) : nullptr;
    g.programMsg = message ? intern(message) : nullptr;
    alertprint_loadFormats(g.programErr, g.programWarn, g.programMsg);
}

void alert_setUseFormats(int flag) { alertprint_state().useFormats = flag != 0; }
void alert_setWarnAsError(int flag) { g.warnAsError = flag != 0; }

unsigned alert_setErrorLimit(unsigned n) {
    init_step();
    unsigned old = g.limit;
    g.limit = n;
    return old;
}

int alert_setWarningLevel(int level) {
    int old = g.level;
    g.level = level;
    return old;
}

void alert_setLocation(const char* file, const uint32_t* line, const char* const* lineStart,
                       const char* const* position) {
    AlertPrinter& pr = alertprint_state();
    pr.file = (file && *file) ? file : nullptr;
    pr.line32 = line;
    pr.line64 = nullptr;
    pr.lineStart = lineStart;
    pr.position = position;
}

void alert_setLocation(const char* file, const int64_t* line, const char* const* lineStart,
                       const char* const* position) {
    alert_setLocation(file, static_cast<const uint32_t*>(nullptr), lineStart, position);
    alertprint_state().line64 = line;
}

int alert_failed() { return g.errors != 0 || (g.warnAsError && g.warnings != 0); }
int alert_stdoutStatus(int status) {
    if (osdep_outFlush(stdout) == 0 || status != 0) return status;
    alert_raise(413 /* "write error on \"%s\"" */, "standard output");
    return 1;
}

unsigned alert_errorCount() { return g.errors; }
unsigned alert_warningCount() { return g.warnings; }

// ---- overrides ------------------------------------------------------------------

void alert_warningState(unsigned number, int operation) {
    auto& stack = overrides();
    switch (operation) {
    case ALERT_OVR_NONE:
    case ALERT_OVR_DISABLE:
    case ALERT_OVR_ERROR_AS_WARN:
    case ALERT_OVR_WARN_AS_ERROR:
    case ALERT_OVR_SUPPRESS:
        stack.back()[number] = operation;
        break;
    case ALERT_OVR_PUSH:
        stack.push_back(stack.back());
        break;
    case ALERT_OVR_POP:
        if (stack.size() > 1) stack.pop_back();
        break;
    case ALERT_OVR_DISABLE_ALL:
        // The catalogue decides which numbers are warnings and messages, so
        // it is loaded first: a disable list given before any report would
        // otherwise be lost.
        init_step();
        if (g.base)
            for (const MessageRecord* r : g.base->records)
                if (r && (r->kind == ALERT_WARNING || r->kind == ALERT_MESSAGE))
                    stack.back()[r->number] = ALERT_OVR_DISABLE;
        break;
    case ALERT_OVR_CLEAR:
        stack.back().clear();
        break;
    default:
        break;
    }
}

int alert_getOverride(unsigned number) {
    if (!g.overrides) return 0;
    const Frame& top = g.overrides->back();
    auto it = top.find(number);
    return it == top.end() ? 0 : it->second;
}

void alert_disableList(const char* text) {
    if (!text || !*text) return;
    if (text[0] == '0') {
        alert_warningState(0, ALERT_OVR_DISABLE_ALL);
        return;
    }
    const char* p = text;
    for (;;) {
        char* end = nullptr;
        unsigned long n = std::strtoul(p, &end, 10);
        bool off = strncasecmp(end, ":off", 4) == 0;
        alert_warningState(unsigned(n), off ? ALERT_OVR_SUPPRESS : ALERT_OVR_DISABLE);
        const char* comma = std::strchr(end, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

void alert_reset() {
    if (g.current != g.base) delete g.current;
    delete g.base;
    delete g.overrides;
    delete g.once;
    g = Engine{};
    alertprint_reset();
}

void alert_setPreHook(alert_prehook_fn hook) { g.preHook = hook; }
alert_prehook_fn alert_getPreHook() { return g.preHook; }

// ---- languages ------------------------------------------------------------------

namespace {
struct Language {
    int id;
    const char* names;
    const char* code;
};
constexpr Language LANGUAGES[] = {
    {7, "German;Deutsch", "de"},
    {9, "English", "en"},
    {12, "French;Francais", "fr"},
    {255, "English", "en"},
};
}  // namespace

int lang_fromName(const char* name) {
    if (!name) return 255;
    std::size_t len = std::strlen(name);
    for (const Language& row : LANGUAGES) {
        if (len == 2 && strcasecmp(name, row.code) == 0) return row.id;
        std::string_view names(row.names);
        while (!names.empty()) {
            auto semi = names.find(';');
            std::string_view one = names.substr(0, semi);
            if (one.size() == len && strncasecmp(one.data(), name, len) == 0) return row.id;
            if (semi == std::string_view::npos) break;
            names.remove_prefix(semi + 1);
        }
    }
    return 255;
}

const char* lang_code(int id) {
    switch (id) {
    case 7:
        return "de";
    case 12:
        return "fr";
    default:
        return "en";
    }
}

int lang_default() { return 9; }
