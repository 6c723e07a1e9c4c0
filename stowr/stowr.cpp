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

StowrState stowr;

namespace {

// The temporary path for the signal handler, kept in a plain array.
char signalTempPath[4096];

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

void warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* fmt, ...) {
    if (stowr.noWarnings) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputs(" (warning)\n", stderr);
}

void counted_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void counted_error(const char* fmt, ...) {
    if (stowr.errors < 0xFFFF) stowr.errors++;
    if (stowr.quiet) return;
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
bool option_word(const std::string& w) {
    if (optable_take(stowr, kLongRows, w.c_str()) == OPTR_TAKEN) return true;
    return optable_takeCluster(stowr, kLetterRows, w.c_str(), 1) == OPTR_TAKEN;
}

void parse_arguments(const std::vector<std::string>& args) {
    size_t i = 1;
    for (; i < args.size() && args[i].size() > 0 && args[i][0] == '-'; i++)
        if (!option_word(args[i])) usage();
    if (args.size() - i < 2) usage();
    const std::string& key = args[i++];
    stowr.key = static_cast<char>(tolower(static_cast<unsigned char>(key[0])));
    if (!strchr("rdxmso", stowr.key) || stowr.key == 0)
        fatal_line(6, "Keys: r(eplace), d(elete), (e)x(tract), m(odules), s(ymbols), (re)o(rder)");
    stowr.subkeys = key.substr(1);
    if (!stowr.subkeys.empty()) {
        if (i >= args.size()) usage();
        stowr.symbol = args[i++];
    }
    if (stowr.key == 'm') {
        for (char c : stowr.subkeys) {
            char l = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (l == 'u')
                stowr.flag = true;
            else if (l != 'd')
                fatal_line(6, "Subkeys: d(defined) u(ndefined)");
        }
    }
    if (i >= args.size()) usage();
    stowr.libPath = args[i++];
    for (; i < args.size(); i++) {
        StowrModule m;
        m.arg = args[i];
        m.name = stowr.baseNames && stowr.key == 'r' ? osdep_basename(m.arg.c_str()) : m.arg;
        stowr.modules.push_back(std::move(m));
    }
}

void decide_kind() {
    const std::string& lib = stowr.libPath;
    if (has_ext(lib, ".lpp")) {
        stowr.pcodeLib = true;
    } else if (has_ext(lib, ".a")) {
        bool parq = ends_with_nocase(lib, ".parq");
        for (const StowrModule& m : stowr.modules) parq = parq || ends_with_nocase(m.arg, ".parq");
        stowr.pcodeLib = parq || (fileid_is_library(lib.c_str()) & 2);
    }
}

StowrModule* named(const std::string& name) {
    for (StowrModule& m : stowr.modules)
        if (m.name == name) return &m;
    return nullptr;
}

// ---- reading ------------------------------------------------------------------------------

struct OpenLibrary {
    FILE* dir = nullptr;     // the directory stream
    FILE* bodies = nullptr;  // a second stream for the bodies
    Library lib;
};

void open_library(OpenLibrary* ol, bool mayBeMissing) {
    struct stat st;
    stowr.exists = stat(stowr.libPath.c_str(), &st) == 0;
    stowr.now = static_cast<uint32_t>(time(nullptr));
    if (!stowr.exists && mayBeMissing) return;
    ol->dir = fopen(stowr.libPath.c_str(), "rb");
    ol->bodies = ol->dir ? fopen(stowr.libPath.c_str(), "rb") : nullptr;
    if (!ol->bodies) cant_open(stowr.libPath);
    std::string reason;
    if (!libfmt_read(ol->dir, &ol->lib, &reason)) bad_format(stowr.libPath, reason);
}

// Copies `size` bytes from `in` to the temporary file in blocks of 1024,
// through the shroud when one is given. False when `in` ends first.
bool copy_body(FILE* in, uint64_t size, ShroudStream* shroud) {
    uint8_t buf[1024];
    while (size > 0) {
        size_t want = size < sizeof buf ? static_cast<size_t>(size) : sizeof buf;
        size_t got = fread(buf, 1, want, in);
        if (got != want) return false;
        if (shroud) libfmt_shroud(*shroud, buf, got);
        if (fwrite(buf, 1, got, stowr.temp) != got) write_error("temp");
        size -= got;
    }
    return true;
}

void seek_body(OpenLibrary& ol, const LibEntry& e) {
    uint64_t at = ol.lib.bodyStart + e.offset;
    if (at > static_cast<uint64_t>(INT64_MAX) || fseeko(ol.bodies, static_cast<off_t>(at), SEEK_SET) != 0)
        seek_error(stowr.libPath);
}

void copy_old_body(OpenLibrary& ol, const LibEntry& e) {
    seek_body(ol, e);
    if (!copy_body(ol.bodies, e.size, nullptr)) bad_format(stowr.libPath, "unexpected end of file");
}

// ---- key r: the module files ---------------------------------------------------------

void scan_module(StowrModule& m) {
    FILE* fp = fopen(m.arg.c_str(), "rb");
    if (!fp) cant_open(m.arg);
    ScanStatus st;
    if (ends_with_nocase(m.arg, ".parq")) {
        st = symscan_pcode(fp, &m.scan);
    } else {
        m.isObject = true;
        st = symscan_object(fp, stowr.scanRun, &m.scan);
    }
    fclose(fp);
    if (st == SCAN_TOO_MANY) fatal_line(6, "Too many symbols in %s", m.arg.c_str());
    if (st == SCAN_MALFORMED) bad_format(m.arg, m.scan.reason);
    if (!symscan_definesSomething(m.scan.symbols)) warning("module %s defines no symbols", m.arg.c_str());
}

LibEntry module_entry(const StowrModule& m) {
    LibEntry e;
    e.size = m.scan.size;
    e.time = stowr.now;
    e.name = m.name;
    e.symbols = m.scan.symbols;
    return e;
}

void append_module_body(const StowrModule& m) {
    FILE* fp = fopen(m.arg.c_str(), "rb");
    if (!fp) cant_open(m.arg);
    ShroudStream shroud;
    bool obscure = stowr.pcodeLib && !fileid_is_obj_fp(fp);
    if (fseek(fp, 0, SEEK_SET) != 0) seek_error(m.arg);
    bool ok = copy_body(fp, m.scan.size, obscure ? &shroud : nullptr);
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

void create_temp() {
    std::string pattern = stowr.libPath + ".stXXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    int fd = mkstemp(path.data());
    if (fd < 0) cant_open(pattern);
    stowr.tempPath = path.data();
    if (stowr.tempPath.size() < sizeof signalTempPath)
        memcpy(signalTempPath, stowr.tempPath.c_str(), stowr.tempPath.size() + 1);
    stowr.temp = fdopen(fd, "wb");
    if (!stowr.temp) write_error("temp");
}

void check_limits(const std::vector<Planned>& plan) {
    uint64_t dir = 0;
    for (const Planned& p : plan) dir += libfmt_entrySize(p.entry);
    if (plan.size() > LIB_MAX_MODULES)
        counted_error("too many modules for one library: %zu", plan.size());
    else if (dir > LIB_MAX_DIRECTORY)
        counted_error("library directory too large: %llu bytes", static_cast<unsigned long long>(dir));
}

// The new library keeps the old one's permissions; a new one gets the
// usual ones for a created file.
void set_mode() {
    struct stat st;
    mode_t mode;
    if (stat(stowr.libPath.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fileno(stowr.temp), mode);
}

void write_library(OpenLibrary& ol, const std::vector<Planned>& plan) {
    check_limits(plan);
    if (stowr.errors) stowr_exit(5);
    create_temp();
    std::vector<uint8_t> dir;
    for (const Planned& p : plan) libfmt_putEntry(dir, p.entry);
    std::vector<uint8_t> head;
    libfmt_putHeader(head, static_cast<uint16_t>(dir.size()), static_cast<uint16_t>(plan.size()));
    if (fwrite(head.data(), 1, head.size(), stowr.temp) != head.size() ||
        (!dir.empty() && fwrite(dir.data(), 1, dir.size(), stowr.temp) != dir.size()))
        write_error("temp");
    for (const Planned& p : plan) {
        if (p.old)
            copy_old_body(ol, *p.old);
        else
            append_module_body(*p.module);
    }
    set_mode();
    if (fflush(stowr.temp) != 0 || fsync(fileno(stowr.temp)) != 0) write_error("temp");
    int rc = fclose(stowr.temp);
    stowr.temp = nullptr;
    if (rc != 0) write_error("temp");
    // The old library stays in place until the new one is complete; a
    // device or FIFO named as the library is written, never replaced.
    if (osdep_outReplace(stowr.tempPath.c_str(), stowr.libPath.c_str()) != 0) write_error("output");
    stowr.tempPath.clear();
    signalTempPath[0] = 0;
}

// ---- the keys ----------------------------------------------------------------------------

int key_replace(OpenLibrary& ol) {
    if (!stowr.exists &&
        !(has_ext(stowr.libPath, ".lib") || has_ext(stowr.libPath, ".lpp") || has_ext(stowr.libPath, ".a")))
        warning("library file names should have .lib, .lpp or .a extension: %s", stowr.libPath.c_str());
    std::vector<Planned> plan;
    for (const LibEntry& e : ol.lib.entries) {
        StowrModule* m = named(e.name);
        if (m) {
            if (!m->found) scan_module(*m);
            m->found = true;
            plan.push_back({module_entry(*m), nullptr, m});
        } else {
            plan.push_back({e, &e, nullptr});
        }
    }
    for (StowrModule& m : stowr.modules) {
        if (m.found) continue;
        scan_module(m);
        m.found = true;
        plan.push_back({module_entry(m), nullptr, &m});
    }
    write_library(ol, plan);
    return 0;
}

int key_delete(OpenLibrary& ol) {
    if (stowr.modules.empty()) fatal_line(6, "delete what ?");
    std::vector<Planned> plan;
    for (const LibEntry& e : ol.lib.entries) {
        StowrModule* m = named(e.name);
        if (m)
            m->found = true;
        else
            plan.push_back({e, &e, nullptr});
    }
    for (const StowrModule& m : stowr.modules)
        if (!m.found) counted_error("no such module: %s", m.arg.c_str());
    write_library(ol, plan);
    return 0;
}

int key_reorder(OpenLibrary& ol) {
    std::vector<Planned> plan;
    std::vector<bool> taken(ol.lib.entries.size());
    for (const StowrModule& m : stowr.modules)
        for (size_t k = 0; k < ol.lib.entries.size(); k++)
            if (!taken[k] && ol.lib.entries[k].name == m.name) {
                taken[k] = true;
                plan.push_back({ol.lib.entries[k], &ol.lib.entries[k], nullptr});
                break;
            }
    for (size_t k = 0; k < ol.lib.entries.size(); k++)
        if (!taken[k]) plan.push_back({ol.lib.entries[k], &ol.lib.entries[k], nullptr});
    write_library(ol, plan);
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

void extract_one(OpenLibrary& ol, const LibEntry& e) {
    if (escapes_directory(e.name)) {
        counted_error("module name leaves the directory: %s", e.name.c_str());
        return;
    }
    if (osdep_sameFile(e.name.c_str(), stowr.libPath.c_str())) {
        counted_error("module %s would overwrite the library", e.name.c_str());
        return;
    }
    if (e.name.find('/') != std::string::npos) {
        char* dir = osdep_dirname(e.name.c_str());
        if (dir && *dir) osdep_mkdirs(dir);
        free(dir);
    }
    bool clear = stowr.flag && stowr.pcodeLib && !has_ext(e.name, ".obj") && !has_ext(e.name, ".o");
    seek_body(ol, e);
    // The module is written beside its final name first, so that a short
    // library never leaves a cut file under the module's name.
    stowr.tempPath = e.name + ".stXXXXXX";
    std::vector<char> path(stowr.tempPath.begin(), stowr.tempPath.end());
    path.push_back(0);
    int fd = mkstemp(path.data());
    if (fd < 0) cant_open(e.name);
    stowr.tempPath = path.data();
    if (stowr.tempPath.size() < sizeof signalTempPath)
        memcpy(signalTempPath, stowr.tempPath.c_str(), stowr.tempPath.size() + 1);
    stowr.temp = fdopen(fd, "wb");
    if (!stowr.temp) write_error("output");
    ShroudStream shroud;
    if (!copy_body(ol.bodies, e.size, clear ? &shroud : nullptr)) bad_format(stowr.libPath, "unexpected end of file");
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(stowr.temp), 0666 & ~mask);
    int rc = fclose(stowr.temp);
    stowr.temp = nullptr;
    if (rc != 0 || osdep_outReplace(stowr.tempPath.c_str(), e.name.c_str()) != 0) write_error("output");
    stowr.tempPath.clear();
    signalTempPath[0] = 0;
}

int key_extract(OpenLibrary& ol) {
    if (stowr.modules.empty()) {
        for (const LibEntry& e : ol.lib.entries) extract_one(ol, e);
    } else {
        for (StowrModule& m : stowr.modules) {
            for (const LibEntry& e : ol.lib.entries)
                if (e.name == m.name) {
                    extract_one(ol, e);
                    m.found = true;
                    break;
                }
            if (!m.found) counted_error("no such module: %s", m.arg.c_str());
        }
    }
    return stowr.errors ? 1 : 0;
}

// The entries a listing key visits: the named ones in command-line order, or
// all; `report` counts the names not in the library as errors.
std::vector<const LibEntry*> selected(const OpenLibrary& ol, bool report) {
    std::vector<const LibEntry*> v;
    if (stowr.modules.empty()) {
        for (const LibEntry& e : ol.lib.entries) v.push_back(&e);
        return v;
    }
    for (const StowrModule& m : stowr.modules) {
        const LibEntry* hit = nullptr;
        for (const LibEntry& e : ol.lib.entries)
            if (e.name == m.name) {
                hit = &e;
                break;
            }
        if (hit)
            v.push_back(hit);
        else if (report)
            counted_error("no such module: %s", m.arg.c_str());
    }
    return v;
}

// The symbol of `m d|u symbol` in the entry with a type the subkeys accept.
const LibSymbol* symbol_match(const LibEntry& e) {
    bool wantDefined = stowr.subkeys.find_first_of("dD") != std::string::npos;
    std::string under = "_" + stowr.symbol;
    for (const LibSymbol& s : e.symbols) {
        if (s.name != stowr.symbol && s.name != under) continue;
        if (s.type == LIB_SYM_DEFINED ? wantDefined : stowr.flag) return &s;
    }
    return nullptr;
}

int key_modules(OpenLibrary& ol) {
    uint32_t lastTime = 0;
    for (const LibEntry* e : selected(ol, false)) {
        const LibSymbol* hit = nullptr;
        if (!stowr.subkeys.empty() && !(hit = symbol_match(*e))) continue;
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

int key_symbols(OpenLibrary& ol) {
    unsigned columns = stowr.width >= 68 ? (stowr.width - 32) / 36 : 1;
    for (const LibEntry* e : selected(ol, true)) {
        printf("%s\n", e->name.c_str());
        unsigned col = 0;
        for (size_t k = 0; k < e->symbols.size(); k++) {
            const LibSymbol& s = e->symbols[k];
            std::string item = std::string(1, libfmt_typeLetter(s.type)) + " " + s.name;
            if (col == 0) printf("%16s", "");
            bool last = col + 1 == columns || k + 1 == e->symbols.size();
            if (last)
                printf("%s\n", item.c_str());
            else
                printf("%-34s  ", item.c_str());
            col = last ? 0 : col + 1;
        }
    }
    return stowr.errors ? 1 : 0;
}

}  // namespace

void stowr_reset() {
    stowr = StowrState();
    signalTempPath[0] = 0;
}

void stowr_exit(int status) {
    if (stowr.temp) {
        fclose(stowr.temp);
        stowr.temp = nullptr;
    }
    if (!stowr.tempPath.empty()) {
        if (qvdebug_flags()) qvdebug_zipAddFile(stowr.tempPath.c_str());
        unlink(stowr.tempPath.c_str());
        stowr.tempPath.clear();
    }
    qvdebug_finish();
    fflush(stdout);
    exit(status);
}

int stowr_run(const std::vector<std::string>& args) {
    parse_arguments(args);
    // Updates of one library run one after the other, each from reading the
    // old library to putting the new one in place, so that none is lost.
    if (stowr.key == 'r' || stowr.key == 'd' || stowr.key == 'o') stowr.lockFd = osdep_outLock(stowr.libPath.c_str());
    decide_kind();
    install_signals();
    OpenLibrary ol;
    open_library(&ol, stowr.key == 'r');
    switch (stowr.key) {
    case 'r':
        return key_replace(ol);
    case 'd':
        return key_delete(ol);
    case 'o':
        return key_reorder(ol);
    case 'x':
        return key_extract(ol);
    case 'm':
        return key_modules(ol);
    default:
        return key_symbols(ol);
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
    stowr_exit(stowr_run(args));
}
