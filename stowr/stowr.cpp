// The librarian: options and key, the library kind, and the keys. Changing
// keys build the new library in a temporary file beside the old one and
// rename it into place only when everything succeeded.
#include "stowr.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmode.h"
#include "fileid.h"
#include "getargs.h"
#include "optable.h"
#include "osdep_out.h"
#include "passopt.h"
#include "osdep_path.h"
#include "qvdebug.h"

namespace {

// The temporary path for the signal handler, kept in a plain array.
char signalTempPath[4096];

// The run in progress, for the one caller that cannot be handed it: the
// common library ends a program through cleanup(int) on a fatal message,
// and that exit must still close and remove the run's temporary file. Set
// by stowr_main before the run starts; every other function is handed the
// run it works on.
StowrState* g_running = nullptr;

const char* const kUsage = "Usage: stowr [-w][-pwidth] key [subkeys symbol] file.lib [modules ...]";

// ---- messages and exits --------------------------------------------------------------

[[noreturn]] void fatal_line(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal_line(int status, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    stowr_exit(status);
}

[[noreturn]] void usage() { fatal_line(6, "%s", kUsage); }
[[noreturn]] void cant_open(const std::string& name) { fatal_line(2, "Can't open %s", name.c_str()); }
[[noreturn]] void seek_error(const std::string& name) { fatal_line(3, "Seek error on %s", name.c_str()); }
[[noreturn]] void write_error(const char* which) { fatal_line(6, "Write error on %s file", which); }
[[noreturn]] void bad_format(const std::string& name, const std::string& reason) {
    fatal_line(6, "Bad object code format: %s: %s", name.c_str(), reason.c_str());
}

void warning(const StowrState& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void warning(const StowrState& s, const char* fmt, ...) {
    if (s.noWarnings) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputs(" (warning)\n", stderr);
}

void counted_error(StowrState& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void counted_error(StowrState& s, const char* fmt, ...) {
    if (s.errors < 0xFFFF) s.errors++;
    if (s.quiet) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

void on_signal(int) {
    if (signalTempPath[0]) unlink(signalTempPath);
    _exit(4);
}

void install_signals() {
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // left ignored, as whoever started us wanted
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// ---- command line ------------------------------------------------------------------------

bool ends_with_nocase(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool has_ext(const std::string& s, const char* ext) {
    size_t n = strlen(ext);
    return s.size() >= n && s.compare(s.size() - n, n, ext) == 0;
}

// The words before the key: the long options by their exact spelling, then
// clusters of letters (-wq is -w -q). --qvdebug= was taken up before the
// options (the arguments are traced first); the message options belong to
// other passes and are only let through.
void opt_cmode(StowrState&, OptWord& w) { cmode_set(w.value); }
void opt_no_warnings(StowrState& s, OptWord&) { s.noWarnings = true; }
void opt_quiet(StowrState& s, OptWord&) { s.quiet = s.noWarnings = true; }
void opt_toggle(StowrState& s, OptWord&) { s.flag = !s.flag; }
void opt_base_names(StowrState& s, OptWord&) { s.baseNames = true; }
void opt_width(StowrState& s, OptWord& w) {
    unsigned v = 0;
    for (const char* d = w.value; *d >= '0' && *d <= '9'; d++) v = v * 10 + static_cast<unsigned>(*d - '0');
    s.width = v;
}

constexpr OptRow<StowrState> kLongRows[] = {
    passopt_row<StowrState>(PASSOPT_VER, 0),
    {"--cmode=", OPTK_PREFIX, 0, opt_cmode},
    passopt_row<StowrState>(PASSOPT_QVDEBUG, OPTF_PASS),
    passopt_row<StowrState>(PASSOPT_EDF, OPTF_PASS),
    passopt_row<StowrState>(PASSOPT_EMAX, OPTF_PASS),
    passopt_row<StowrState>(PASSOPT_MSGDISABLE, OPTF_PASS),
};

constexpr OptRow<StowrState> kLetterRows[] = {
    {"w", OPTK_EXACT, OPTF_ENDS, opt_no_warnings},  // ends its word
    {"q", OPTK_EXACT, 0, opt_quiet},
    {"u", OPTK_EXACT, 0, opt_toggle},
    {"i", OPTK_EXACT, 0, opt_base_names},
    {"p", OPTK_EXACT, OPTF_ENDS, opt_width},  // the digits after it, then the end of its word
};

// One "-..." word before the key; false when it is not an option of ours.
bool option_word(StowrState& s, const std::string& w) {
    if (optable_take(s, kLongRows, w.c_str()) == OPTR_TAKEN) return true;
    return optable_takeCluster(s, kLetterRows, w.c_str(), 1) == OPTR_TAKEN;
}

void parse_arguments(StowrState& s, const std::vector<std::string>& args) {
    size_t i = 1;
    for (; i < args.size() && args[i].size() > 0 && args[i][0] == '-'; i++)
        if (!option_word(s, args[i])) usage();
    if (args.size() - i < 2) usage();
    const std::string& key = args[i++];
    s.key = static_cast<char>(tolower(static_cast<unsigned char>(key[0])));
    if (!strchr("rdxmso", s.key) || s.key == 0)
        fatal_line(6, "Keys: r(eplace), d(elete), (e)x(tract), m(odules), s(ymbols), (re)o(rder)");
    s.subkeys = key.substr(1);
    if (!s.subkeys.empty()) {
        if (i >= args.size()) usage();
        s.symbol = args[i++];
    }
    if (s.key == 'm') {
        for (char c : s.subkeys) {
            char l = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (l == 'u')
                s.flag = true;
            else if (l != 'd')
                fatal_line(6, "Subkeys: d(defined) u(ndefined)");
        }
    }
    if (i >= args.size()) usage();
    s.libPath = args[i++];
    for (; i < args.size(); i++) {
        StowrModule m;
        m.arg = args[i];
        m.name = s.baseNames && s.key == 'r' ? osdep_basename(m.arg.c_str()) : m.arg;
        s.modules.push_back(std::move(m));
    }
}

void decide_kind(StowrState& s) {
    const std::string& lib = s.libPath;
    if (has_ext(lib, ".lpp")) {
        s.pcodeLib = true;
    } else if (has_ext(lib, ".a")) {
        bool parq = ends_with_nocase(lib, ".parq");
        for (const StowrModule& m : s.modules) parq = parq || ends_with_nocase(m.arg, ".parq");
        s.pcodeLib = parq || (fileid_is_library(lib.c_str()) & 2);
    }
}

StowrModule* named(StowrState& s, const std::string& name) {
    for (StowrModule& m : s.modules)
        if (m.name == name) return &m;
    return nullptr;
}

// ---- reading ------------------------------------------------------------------------------

struct OpenLibrary {
    FILE* dir = nullptr;     // the directory stream
    FILE* bodies = nullptr;  // a second stream for the bodies
    Library lib;
};

void open_library(StowrState& s, OpenLibrary* ol, bool mayBeMissing) {
    struct stat st;
    s.exists = stat(s.libPath.c_str(), &st) == 0;
    s.now = static_cast<uint32_t>(time(nullptr));
    if (!s.exists && mayBeMissing) return;
    ol->dir = fopen(s.libPath.c_str(), "rb");
    ol->bodies = ol->dir ? fopen(s.libPath.c_str(), "rb") : nullptr;
    if (!ol->bodies) cant_open(s.libPath);
    std::string reason;
    if (!libfmt_read(ol->dir, &ol->lib, &reason)) bad_format(s.libPath, reason);
}

// Copies `size` bytes from `in` to the temporary file in blocks of 1024,
// through the shroud when one is given. False when `in` ends first.
bool copy_body(const StowrState& s, FILE* in, uint64_t size, ShroudStream* shroud) {
    uint8_t buf[1024];
    while (size > 0) {
        size_t want = size < sizeof buf ? static_cast<size_t>(size) : sizeof buf;
        size_t got = fread(buf, 1, want, in);
        if (got != want) return false;
        if (shroud) libfmt_shroud(*shroud, buf, got);
        if (fwrite(buf, 1, got, s.temp) != got) write_error("temp");
        size -= got;
    }
    return true;
}

void seek_body(const StowrState& s, OpenLibrary& ol, const LibEntry& e) {
    uint64_t at = ol.lib.bodyStart + e.offset;
    if (at > static_cast<uint64_t>(INT64_MAX) || fseeko(ol.bodies, static_cast<off_t>(at), SEEK_SET) != 0)
        seek_error(s.libPath);
}

void copy_old_body(const StowrState& s, OpenLibrary& ol, const LibEntry& e) {
    seek_body(s, ol, e);
    if (!copy_body(s, ol.bodies, e.size, nullptr)) bad_format(s.libPath, "unexpected end of file");
}

// ---- key r: the module files ---------------------------------------------------------

void scan_module(StowrState& s, StowrModule& m) {
    FILE* fp = fopen(m.arg.c_str(), "rb");
    if (!fp) cant_open(m.arg);
    ScanStatus st;
    if (ends_with_nocase(m.arg, ".parq")) {
        st = symscan_pcode(fp, &m.scan);
    } else {
        m.isObject = true;
        st = symscan_object(fp, s.scanRun, &m.scan);
    }
    fclose(fp);
    if (st == SCAN_TOO_MANY) fatal_line(6, "Too many symbols in %s", m.arg.c_str());
    if (st == SCAN_MALFORMED) bad_format(m.arg, m.scan.reason);
    if (!symscan_definesSomething(m.scan.symbols)) warning(s, "module %s defines no symbols", m.arg.c_str());
}

LibEntry module_entry(const StowrState& s, const StowrModule& m) {
    LibEntry e;
    e.size = m.scan.size;
    e.time = s.now;
    e.name = m.name;
    e.symbols = m.scan.symbols;
    return e;
}

void append_module_body(const StowrState& s, const StowrModule& m) {
    FILE* fp = fopen(m.arg.c_str(), "rb");
    if (!fp) cant_open(m.arg);
    ShroudStream shroud;
    bool obscure = s.pcodeLib && !fileid_is_obj_fp(fp);
    if (fseek(fp, 0, SEEK_SET) != 0) seek_error(m.arg);
    bool ok = copy_body(s, fp, m.scan.size, obscure ? &shroud : nullptr);
    fclose(fp);
    if (!ok)  // the file changed since it was scanned
        bad_format(m.arg, "unexpected end of file");
}

// ---- writing ---------------------------------------------------------------------------

// What the new library is made of, entry by entry.
struct Planned {
    LibEntry entry;
    const LibEntry* old = nullptr;        // copied from the old library
    const StowrModule* module = nullptr;  // or taken from a module file
};

void create_temp(StowrState& s) {
    std::string pattern = s.libPath + ".stXXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    int fd = mkstemp(path.data());
    if (fd < 0) cant_open(pattern);
    s.tempPath = path.data();
    if (s.tempPath.size() < sizeof signalTempPath)
        memcpy(signalTempPath, s.tempPath.c_str(), s.tempPath.size() + 1);
    s.temp = fdopen(fd, "wb");
    if (!s.temp) write_error("temp");
}

void check_limits(StowrState& s, const std::vector<Planned>& plan) {
    uint64_t dir = 0;
    for (const Planned& p : plan) dir += libfmt_entrySize(p.entry);
    if (plan.size() > LIB_MAX_MODULES)
        counted_error(s, "too many modules for one library: %zu", plan.size());
    else if (dir > LIB_MAX_DIRECTORY)
        counted_error(s, "library directory too large: %llu bytes", static_cast<unsigned long long>(dir));
}

// The new library keeps the old one's permissions; a new one gets the
// usual ones for a created file.
void set_mode(const StowrState& s) {
    struct stat st;
    mode_t mode;
    if (stat(s.libPath.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fileno(s.temp), mode);
}

void write_library(StowrState& s, OpenLibrary& ol, const std::vector<Planned>& plan) {
    check_limits(s, plan);
    if (s.errors) stowr_exit(5);
    create_temp(s);
    std::vector<uint8_t> dir;
    for (const Planned& p : plan) libfmt_putEntry(dir, p.entry);
    std::vector<uint8_t> head;
    libfmt_putHeader(head, static_cast<uint16_t>(dir.size()), static_cast<uint16_t>(plan.size()));
    if (fwrite(head.data(), 1, head.size(), s.temp) != head.size() ||
        (!dir.empty() && fwrite(dir.data(), 1, dir.size(), s.temp) != dir.size()))
        write_error("temp");
    for (const Planned& p : plan) {
        if (p.old)
            copy_old_body(s, ol, *p.old);
        else
            append_module_body(s, *p.module);
    }
    set_mode(s);
    if (fflush(s.temp) != 0 || fsync(fileno(s.temp)) != 0) write_error("temp");
    int rc = fclose(s.temp);
    s.temp = nullptr;
    if (rc != 0) write_error("temp");
    // The old library stays in place until the new one is complete; a
    // device or FIFO named as the library is written, never replaced.
    if (osdep_outReplace(s.tempPath.c_str(), s.libPath.c_str()) != 0) write_error("output");
    s.tempPath.clear();
    signalTempPath[0] = 0;
}

// ---- the keys ----------------------------------------------------------------------------

int key_replace(StowrState& s, OpenLibrary& ol) {
    if (!s.exists &&
        !(has_ext(s.libPath, ".lib") || has_ext(s.libPath, ".lpp") || has_ext(s.libPath, ".a")))
        warning(s, "library file names should have .lib, .lpp or .a extension: %s", s.libPath.c_str());
    std::vector<Planned> plan;
    for (const LibEntry& e : ol.lib.entries) {
        StowrModule* m = named(s, e.name);
        if (m) {
            if (!m->found) scan_module(s, *m);
            m->found = true;
            plan.push_back({module_entry(s, *m), nullptr, m});
        } else {
            plan.push_back({e, &e, nullptr});
        }
    }
    for (StowrModule& m : s.modules) {
        if (m.found) continue;
        scan_module(s, m);
        m.found = true;
        plan.push_back({module_entry(s, m), nullptr, &m});
    }
    write_library(s, ol, plan);
    return 0;
}

int key_delete(StowrState& s, OpenLibrary& ol) {
    if (s.modules.empty()) fatal_line(6, "delete what ?");
    std::vector<Planned> plan;
    for (const LibEntry& e : ol.lib.entries) {
        StowrModule* m = named(s, e.name);
        if (m)
            m->found = true;
        else
            plan.push_back({e, &e, nullptr});
    }
    for (const StowrModule& m : s.modules)
        if (!m.found) counted_error(s, "no such module: %s", m.arg.c_str());
    write_library(s, ol, plan);
    return 0;
}

int key_reorder(StowrState& s, OpenLibrary& ol) {
    std::vector<Planned> plan;
    std::vector<bool> taken(ol.lib.entries.size());
    for (const StowrModule& m : s.modules)
        for (size_t k = 0; k < ol.lib.entries.size(); k++)
            if (!taken[k] && ol.lib.entries[k].name == m.name) {
                taken[k] = true;
                plan.push_back({ol.lib.entries[k], &ol.lib.entries[k], nullptr});
                break;
            }
    for (size_t k = 0; k < ol.lib.entries.size(); k++)
        if (!taken[k]) plan.push_back({ol.lib.entries[k], &ol.lib.entries[k], nullptr});
    write_library(s, ol, plan);
    return 0;
}

// A module name that would place the extracted file outside the current
// directory: absolute, or with a ".." component.
bool escapes_directory(const std::string& name) {
    if (name.empty() || name[0] == '/') return true;
    size_t b = 0;
    while (b <= name.size()) {
        size_t e = name.find('/', b);
        if (e == std::string::npos) e = name.size();
        if (name.compare(b, e - b, "..") == 0 && e - b == 2) return true;
        b = e + 1;
    }
    return false;
}

void extract_one(StowrState& s, OpenLibrary& ol, const LibEntry& e) {
    if (escapes_directory(e.name)) {
        counted_error(s, "module name leaves the directory: %s", e.name.c_str());
        return;
    }
    if (osdep_sameFile(e.name.c_str(), s.libPath.c_str())) {
        counted_error(s, "module %s would overwrite the library", e.name.c_str());
        return;
    }
    if (e.name.find('/') != std::string::npos) {
        char* dir = osdep_dirname(e.name.c_str());
        if (dir && *dir) osdep_mkdirs(dir);
        free(dir);
    }
    bool clear = s.flag && s.pcodeLib && !has_ext(e.name, ".obj") && !has_ext(e.name, ".o");
    seek_body(s, ol, e);
    // The module is written beside its final name first, so that a short
    // library never leaves a cut file under the module's name.
    s.tempPath = e.name + ".stXXXXXX";
    std::vector<char> path(s.tempPath.begin(), s.tempPath.end());
    path.push_back(0);
    int fd = mkstemp(path.data());
    if (fd < 0) cant_open(e.name);
    s.tempPath = path.data();
    if (s.tempPath.size() < sizeof signalTempPath)
        memcpy(signalTempPath, s.tempPath.c_str(), s.tempPath.size() + 1);
    s.temp = fdopen(fd, "wb");
    if (!s.temp) write_error("output");
    ShroudStream shroud;
    if (!copy_body(s, ol.bodies, e.size, clear ? &shroud : nullptr)) bad_format(s.libPath, "unexpected end of file");
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(s.temp), 0666 & ~mask);
    int rc = fclose(s.temp);
    s.temp = nullptr;
    if (rc != 0 || osdep_outReplace(s.tempPath.c_str(), e.name.c_str()) != 0) write_error("output");
    s.tempPath.clear();
    signalTempPath[0] = 0;
}

int key_extract(StowrState& s, OpenLibrary& ol) {
    if (s.modules.empty()) {
        for (const LibEntry& e : ol.lib.entries) extract_one(s, ol, e);
    } else {
        for (StowrModule& m : s.modules) {
            for (const LibEntry& e : ol.lib.entries)
                if (e.name == m.name) {
                    extract_one(s, ol, e);
                    m.found = true;
                    break;
                }
            if (!m.found) counted_error(s, "no such module: %s", m.arg.c_str());
        }
    }
    return s.errors ? 1 : 0;
}

// The entries a listing key visits: the named ones in command-line order, or
// all; `report` counts the names not in the library as errors.
std::vector<const LibEntry*> selected(StowrState& s, const OpenLibrary& ol, bool report) {
    std::vector<const LibEntry*> v;
    if (s.modules.empty()) {
        for (const LibEntry& e : ol.lib.entries) v.push_back(&e);
        return v;
    }
    for (const StowrModule& m : s.modules) {
        const LibEntry* hit = nullptr;
        for (const LibEntry& e : ol.lib.entries)
            if (e.name == m.name) {
                hit = &e;
                break;
            }
        if (hit)
            v.push_back(hit);
        else if (report)
            counted_error(s, "no such module: %s", m.arg.c_str());
    }
    return v;
}

// The symbol of `m d|u symbol` in the entry with a type the subkeys accept.
const LibSymbol* symbol_match(const StowrState& s, const LibEntry& e) {
    bool wantDefined = s.subkeys.find_first_of("dD") != std::string::npos;
    std::string under = "_" + s.symbol;
    for (const LibSymbol& sym : e.symbols) {
        if (sym.name != s.symbol && sym.name != under) continue;
        if (sym.type == LIB_SYM_DEFINED ? wantDefined : s.flag) return &sym;
    }
    return nullptr;
}

int key_modules(StowrState& s, OpenLibrary& ol) {
    uint32_t lastTime = 0;
    for (const LibEntry* e : selected(s, ol, false)) {
        const LibSymbol* hit = nullptr;
        if (!s.subkeys.empty() && !(hit = symbol_match(s, *e))) continue;
        if (e->time != 0 && e->time != lastTime) {
            time_t t = e->time;
            char buf[64];
            fputs(ctime_r(&t, buf), stdout);
            lastTime = e->time;
        }
        printf("%16s%s\n", "", e->name.c_str());
        if (hit) printf("%16s %c\n", "", libfmt_typeLetter(hit->type));
    }
    return 0;
}

int key_symbols(StowrState& s, OpenLibrary& ol) {
    unsigned columns = s.width >= 68 ? (s.width - 32) / 36 : 1;
    for (const LibEntry* e : selected(s, ol, true)) {
        printf("%s\n", e->name.c_str());
        unsigned col = 0;
        for (size_t k = 0; k < e->symbols.size(); k++) {
            const LibSymbol& sym = e->symbols[k];
            std::string item = std::string(1, libfmt_typeLetter(sym.type)) + " " + sym.name;
            if (col == 0) printf("%16s", "");
            bool last = col + 1 == columns || k + 1 == e->symbols.size();
            if (last)
                printf("%s\n", item.c_str());
            else
                printf("%-34s  ", item.c_str());
            col = last ? 0 : col + 1;
        }
    }
    return s.errors ? 1 : 0;
}

}  // namespace

void stowr_exit(int status) {
    if (StowrState* s = g_running) {
        if (s->temp) {
            fclose(s->temp);
            s->temp = nullptr;
        }
        if (!s->tempPath.empty()) {
            if (qvdebug_flags()) qvdebug_zipAddFile(s->tempPath.c_str());
            unlink(s->tempPath.c_str());
            s->tempPath.clear();
        }
    }
    qvdebug_finish();
    // a listing that did not reach its reader fails the run
    if (osdep_outFlush(stdout) != 0 && status == 0) write_error("output");
    exit(status);
}

int stowr_run(StowrState& s, const std::vector<std::string>& args) {
    parse_arguments(s, args);
    // Updates of one library run one after the other, each from reading the
    // old library to putting the new one in place, so that none is lost.
    if (s.key == 'r' || s.key == 'd' || s.key == 'o') s.lockFd = osdep_outLock(s.libPath.c_str());
    decide_kind(s);
    install_signals();
    OpenLibrary ol;
    open_library(s, &ol, s.key == 'r');
    switch (s.key) {
    case 'r':
        return key_replace(s, ol);
    case 'd':
        return key_delete(s, ol);
    case 'o':
        return key_reorder(s, ol);
    case 'x':
        return key_extract(s, ol);
    case 'm':
        return key_modules(s, ol);
    default:
        return key_symbols(s, ol);
    }
}

int stowr_main(int argc, char** argv) {
    std::string commandFile;
    std::vector<std::string> words = getargs_pass(argc, argv, "stowr", &commandFile);
    bool fromStdin = argc == 1 || !commandFile.empty();
    std::vector<std::string> args;
    args.push_back("stowr");
    args.insert(args.end(), words.begin(), words.end());
    if (fromStdin) fclose(stdin);
    for (const std::string& w : args)
        if (w.rfind("--qvdebug=", 0) == 0) {
            qvdebug_parseOptions(w.c_str() + 10);
            if (qvdebug_flags()) qvdebug_traceWords(commandFile.empty() ? nullptr : argv[1], words);
            break;
        }
    StowrState s;
    g_running = &s;
    stowr_exit(stowr_run(s, args));
}
