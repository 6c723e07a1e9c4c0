// The link builders: the two link stages with the generated runtime startup
// module between them, the no-support symbols of the prelink, and the
// output conversions after the link (burnix, the HEX merger, the debug
// converter).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <strings.h>

#include <unistd.h>

#include "alert.h"
#include "app.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "interrupts.h"
#include "main.h"
#include "memclass.h"
#include "obj.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "passes.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"

namespace {

constexpr uint64_t kRuntimeKeep = 0x10, kRuntimeNoStartup = 0x20;

struct LinkState {
    const char* sym = nullptr;     // the linker's symbol file
    const char* cmf = nullptr;     // its CMF file
    const char* map = nullptr;     // its map file
    const char* output = nullptr;  // its absolute object (a driver temporary)
};
LinkState st;

const DriverState& ds() { return drv(); }
const char* at(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }
uint32_t count(Vector* v) { return v ? vec_size(v) : 0; }
const char* legacy(const char* old_ext, const char* new_ext) { return ds().legacy_names ? old_ext : new_ext; }

// The startup module belongs to a C program: it ends in a jump to the C
// runtime's entry. A link with neither code generated from C nor an object
// or library module that defines that entry is an assembly program, which
// brings its own reset vector, and is linked without it.
bool startup_wanted() {
    const DriverState& d = ds();
    if (d.runtime & kRuntimeNoStartup) return false;
    if (count(d.pcode_files)) return true;
    return lookup_symbol("start_initialization")->defined_by != nullptr;
}

void zip(const char* path, const char* what) {
    if (path) qvdebug_zipAdd(path, what);
}

// The symbols of the last symbol file read, in the table's order.
std::vector<LinkSymbol> previous_symbols() {
    std::vector<LinkSymbol> out;
    symt_set_filter(nullptr);
    symt_iterate(0);
    while (const char* name = symt_iterate(1)) out.push_back(LinkSymbol{name, symt_value(name)});
    return out;
}

// The feature text of a support symbol: "_" reads as a blank, "$" takes the
// next character as it is.
std::string feature_text(const char* rest) {
    std::string t;
    for (const char* p = rest; *p; p++) {
        if (*p == '$' && p[1]) t += *++p;
        else t += *p == '_' ? ' ' : *p;
    }
    return t;
}

const char* callgraph_option() {
    switch (ds().callgraph) {
    case 0: return "-cs";
    case 1: return "-cn";
    case 2: return "-cc";
    case 3: return "-cf";
    default: return nullptr;
    }
}

void add_user_linker_options(arglist* a, bool* has_ver) {
    Vector* user = ds().linker_options;
    for (uint32_t i = 0; i < count(user); i++) {
        const char* u = at(user, i);
        if (std::strncmp(u, "-ver", 4) == 0) *has_ver = true;
        const char* eq = std::strchr(u, '=');
        if (!eq) arglist_add(a, u);
        else if (eq[1]) arglist_addWithFlags(a, ARG_CONFIGURABLE, u);
    }
}

const char* version_option() {
    std::string v = std::string("-ver=") + "QVT" + " Compiler#" + "#" + "#V" + version_string();
    for (char& c : v)
        if (c == ' ') c = '^';
    return cache_string(v.c_str());
}

const char* link_library_path(const char* base) {
    const char* name = link_library_name(base);
    const char* stem = osdep_isAbsolute(name) ? name : reg_mkpath(REG_LIB, name);
    if (!stem) stem = name;
    const char* lib = cache_concat(stem, ".lib");
    const char* a = cache_concat(stem, ".a");
    if (ds().legacy_names) return !osdep_exists(lib) && osdep_exists(a) ? a : lib;
    if (osdep_exists(a)) return a;
    return osdep_exists(lib) ? lib : a;
}

// The data space's classes as psect declarations of the startup module.
void write_data_psects(FILE* f) {
    const MemorySpace* data = ds().data_space;
    if (!data || !data->ms_classes) return;
    std::fputs("\n", f);
    for (const MemClass* c = data->ms_classes; c; c = c->mc_next)
        std::fprintf(f, "psect %s,class=%s,space=1\n", cache_toLower(c->mc_name), c->mc_name);
    std::fputs("\n", f);
}

// Writes and assembles the startup module; a module that cannot be made
// ends the run.
const char* make_startup(const char* stem, bool prelink) {
    const DriverState& d = ds();
    const bool keep = (d.runtime & kRuntimeKeep) != 0;
    const char* source = cache_concat(stem, legacy("as", "s"));
    const char* object = cache_concat(stem, legacy("obj", "o"));
    if (prelink && !keep) {
        util_registerTemp(source);
        util_registerTemp(object);
    }
    // A run that starts no pass writes the module for its hooks' sake only.
    FILE* f = std::fopen(d.get_mode ? "/dev/null" : source, "w");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "runtime startup", source);
    write_startup_header(f, prelink);
    write_startup(f, prelink ? 1 : 0);
    if (!prelink && d.pragmaconfig == 1) cfg_make_psects(f);
    write_data_psects(f);
    std::fputs("\n\tend\tstart\n", f);
    if (std::fclose(f) != 0) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "runtime startup", source);
    const uint32_t asmlist = d.asmlist;
    drv().asmlist = keep ? 1 : 0;
    const int ok = run_assembler(stem, source, keep ? ASM_STARTUP : ASM_STARTUP | ASM_STARTUP_TEMP);
    drv().asmlist = asmlist;
    if (!ok) driver_exit(1);
    return object;
}

void report_nosup(const std::string& feature, const std::string& advice) {
    alert_raise(1374 /* "the compiler feature \"%s\" is no longer supported; %s" */, feature.c_str(), advice.c_str());
}

}  // namespace

// Pairs each "nosup@@" symbol of the prelink with the "alt@@" symbol of the
// same key (its value) and reports the features the program used.
void process_nosup_symbols(const std::vector<LinkSymbol>& symbols) {
    static const char kAdvice[] = "consult the documentation for more details";
    std::map<uint64_t, std::string> nosup, alt;  // waiting, by key
    for (const LinkSymbol& s : symbols) {
        if (const char* rest = cache_afterPrefix(s.name, "nosup@@")) {
            const std::string f = feature_text(rest);
            if (s.value == 0) {
                report_nosup(f, kAdvice);
            } else if (auto a = alt.find(s.value); a != alt.end()) {
                report_nosup(f, a->second);
                alt.erase(a);
            } else {
                nosup[s.value] = f;
            }
        } else if (const char* rest = cache_afterPrefix(s.name, "alt@@")) {
            const std::string f = feature_text(rest);
            if (s.value == 0) {
                alert_printf("(process_nosup_syms) alternate support sym without key");
            } else if (auto n = nosup.find(s.value); n != nosup.end()) {
                report_nosup(n->second, f);
                nosup.erase(n);
            } else {
                alt[s.value] = f;
            }
        }
    }
    if (!nosup.empty())
        alert_printf("(process_nosup_syms) keyed no support syms (%u) without alternatives", unsigned(nosup.size()));
    if (!alt.empty()) alert_printf("(process_nosup_syms) orphaned alternative support syms (%u)", unsigned(alt.size()));
}

void link_setNames(const char* sym, const char* cmf, const char* map) {
    st.sym = sym;
    st.cmf = cmf;
    st.map = map;
}
const char* link_symbolFile() { return st.sym; }
const char* link_cmfFile() { return st.cmf; }
const char* link_mapFile() { return st.map; }
const char* link_outputFile() {
    if (!st.output) st.output = util_tempFile();
    return st.output;
}

void write_startup_header(FILE* f, bool prelink) {
    std::fprintf(f, "\n\t; %s V%s\n\t; %s\n", "QVT", version_string(), maker_notice());
    std::fprintf(f, "\n\t; Auto-generated runtime startup code for %s stage.\n\n\t;\n\t; Compiler options:\n\t;\n\t;",
                 prelink ? "prelink" : "final link");
    Vector* args = ds().args;
    size_t width = 0;
    for (uint32_t i = 0; i < count(args); i++) {
        const char* arg = at(args, i);
        const size_t n = std::strlen(arg) + 1;
        width += n;
        if (width >= 71) {
            std::fputs(" \\\n\t;", f);
            width = n;
        }
        std::fprintf(f, " %s", arg);
    }
    std::fputs("\n\t;\n\n\n", f);
}

int build_link_command(int prelink, const char* stem) {
    const DriverState& d = ds();
    stage_timer("Linker");
    symt_reset();
    arglist* a = arglist_new(PASS_LINKER);
    if (prelink) {
        // the symbols of an earlier link are not read; a device named as the
        // symbol file (-G/dev/null) is never removed
        if (osdep_isRegularOrNew(st.sym)) std::remove(st.sym);
    } else {
        read_symbol_file(st.sym);
        const std::vector<LinkSymbol> symbols = previous_symbols();
        process_nosup_symbols(symbols);
        if (d.pragmaconfig == 1) {
            Vector* v = vec_new();
            for (const LinkSymbol& s : symbols) vec_add(v, const_cast<LinkSymbol*>(&s));
            config_from_symbols(v);
            vec_destroy(v);
        }
        Vector* names = vec_new();
        for (const LinkSymbol& s : symbols) vec_add(names, const_cast<char*>(s.name));
        ivt_link_options(a, names);
        vec_destroy(names);
    }
    if (const char* cg = callgraph_option()) arglist_add(a, cg);
    arglist_addf(a, "-h+%s", st.sym);
    arglist_addf(a, "--cmf=%s", st.cmf);
    arglist_add(a, "-z");
    if (prelink) {
        arglist_add(a, "-w9");
        arglist_add(a, "--disl=596:off");
        if (!d.debug_macro) arglist_add(a, "--norlf");
    }
    if (d.chip) arglist_addf(a, "-Q%s", d.chip->c_name);
    arglist_addf(a, "-o%s", link_outputFile());
    bool user_ver = false;
    add_user_linker_options(a, &user_ver);
    arglist_addf(a, "-M%s", st.map);
    if (d.formats_set) arglist_add(a, "-E1");
    if (!user_ver) arglist_add(a, version_option());
    // 32-bit floating point: word 2, or 0x100 (the same size by another name).
    if (d.float_ == 2 || d.double_ == 2 || d.float_ == 0x100 || d.double_ == 0x100) arglist_add(a, "--acfsm=1493");
    absolute_psect_options(a);
    add_class_options(d.code_space, a);
    if (d.data_space != d.code_space) add_class_options(d.data_space, a);
    const char* startup = nullptr;
    if (!startup_wanted()) {
        final_link_options(a);
    } else {
        startup = make_startup(stem, prelink != 0);
        stage_timer("Linker");
        if (prelink) linker_class_options(a);
        else final_link_options(a);
    }
    if (d.runtime && startup) arglist_add(a, startup);
    for (uint32_t i = 0; i < count(d.link_objects); i++) arglist_add(a, at(d.link_objects, i));
    Vector* extra = extra_link_objects();
    for (uint32_t i = 0; i < count(extra); i++) arglist_add(a, at(extra, i));
    if (extra) vec_destroy(extra);
    for (uint32_t i = 0; i < count(d.link_libs); i++) arglist_add(a, link_library_path(at(d.link_libs, i)));
    Vector* trailing = trailing_link_libraries();
    for (uint32_t i = 0; i < count(trailing); i++) arglist_add(a, at(trailing, i));
    if (trailing) vec_destroy(trailing);
    cmf_free();
    const int ok = run_pass(a);
    zip(st.cmf, "CMF");
    zip(st.sym, "Symbols");
    zip(st.output, "Linker output");
    zip(st.map, "Map");
    for (uint32_t i = 0; i < count(d.link_objects); i++)
        zip(cache_replaceExt(at(d.link_objects, i), "lst"), "Listing");
    if (!ok || d.get_mode) return ok;
    return cmf_open(st.cmf);
}

// The startup module kept in the work folder has one name for every build
// there: builds that run at the same time in one folder (make -j) take
// their turns from writing it to the end of their link, so that none links
// another's startup module. The lock ends with the run at the latest.
namespace {
struct StartupTurn {
    int fd = -1;
    explicit StartupTurn(const char* stem, bool shared) {
        if (shared) fd = osdep_outLock(stem);
    }
    ~StartupTurn() {
        if (fd >= 0) close(fd);
    }
};
}  // namespace

int link_stage() {
    const DriverState& d = ds();
    const bool kept = d.runtime & kRuntimeKeep;
    const char* stem = kept ? src_output_name("startup", "") : util_tempWithExt("");
    StartupTurn turn(stem, kept && !d.get_mode);
    if (startup_wanted() && !build_link_command(1, stem)) return 0;
    if (!build_link_command(0, stem)) return 0;
    if (d.get_mode) return 1;
    symt_reset();
    if (!read_symbol_file(st.sym)) {
        // A link that leaves no symbol file has not given a program the
        // driver can report on: the run fails.
        FILE* f = std::fopen(st.sym, "r");
        if (f) std::fclose(f);
        else alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "symbol", st.sym);
    }
    return 1;
}

// ---- output conversions -------------------------------------------------------------------

const char* burnix_fill_option(const char* fill_text) {
    std::string t = fill_text;
    t = t.substr(0, t.find('@'));
    const char* p = t.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end != p && *end == '\0' && errno == 0 && t[0] != '-' && t[0] != '+') return cache_sprintf("-F0%llXh", v);
    // Not a plain number: burnix judges it (and says so when it is bad).
    return cache_sprintf("-F%s", t.c_str());
}

arglist* burnix_args(const char* file, uint64_t* bit) {
    const DriverState& d = ds();
    arglist* a = arglist_new(PASS_BURNIX);
    switch (*bit) {
    case OUT_UBR: arglist_add(a, "-ub"); break;
    case OUT_TEK: arglist_add(a, "-t"); break;
    case OUT_AAHEX: arglist_add(a, "-ma"); break;
    case OUT_S19: arglist_add(a, "-m"); break;
    case OUT_BIN: arglist_add(a, "-b"); break;
    default:
        arglist_add(a, "-i");
        *bit |= OUT_HEX;
        drv().output |= OUT_HEX;
        break;
    }
    if (d.formats_set) arglist_add(a, "-j");
    if (*bit & 0x80000D) arglist_add(a, "-16,1");
    hex_fill_option(a, uint32_t(*bit));
    arglist_add(a, link_outputFile());
    arglist_add(a, file);
    return a;
}

int run_burnix(const char* file, uint64_t bit) {
    stage_timer("Output file conversion");
    arglist* a = burnix_args(file, &bit);
    const int ok = run_pass(a);
    zip(file, "Image");
    if (ok && (bit & (OUT_HEX | OUT_INHX032))) return run_mergula(file, bit);
    return ok;
}

arglist* mergula_args(const char* file, uint64_t bits) {
    const DriverState& d = ds();
    arglist* a = arglist_new(PASS_MERGULA);
    arglist_add(a, file);
    for (uint32_t i = 0; i < count(d.hex_inputs); i++) arglist_add(a, at(d.hex_inputs, i));
    if (d.formats_set) arglist_add(a, "-E1");
    arglist_addf(a, "-O%s", file);
    arglist_addf(a, "-logfile=%s", out_output_name("hxl"));
    if (bits & OUT_INHX032) arglist_add(a, "-format=INHX032");
    // Byte-addressed program memory counts addresses in bytes, word-addressed in words.
    const bool words = d.code_space && d.code_space->ms_unit == MEM_UNIT_WORD;
    arglist_addf(a, "-addressing=%u", words ? 2u : 1u);
    if (d.serial_text) arglist_addf(a, "-serial=%s", d.serial_text);
    if (d.fill_text && strcasecmp(d.fill_text, "off") != 0) {
        const MemClass* first = d.code_space ? d.code_space->ms_classes : nullptr;
        const AddrRange* r = first ? first->mc_ranges : nullptr;
        uint32_t top = 0;
        for (const AddrRange* x = r; x; x = x->next) top = x->hi > top ? x->hi : top;
        const char* fill = d.fill_text;
        if (const char* u = std::strstr(fill, "@unused"); u && r) {
            arglist_addf(a, "-fill=%s@0x%lX:0x%lX", cache_substring(fill, unsigned(u - fill)), 0ul, (unsigned long)top);
        } else if (!std::strchr(fill, '@')) {
            if (!r)
                alert_fatal(941 /* "bad \"%s\" assignment; USAGE: %s%s" */, "--FILL", "--FILL",
                            "=[wN:]fill_expr[@adress[:end_address]]");
            arglist_addf(a, "-fill=%s@0x%lX:0x%lX", fill, 0ul, (unsigned long)top);
        } else {
            arglist_addf(a, "-fill=%s", fill);
        }
    }
    if (const ChecksumSpec& c = d.checksum; c.text) {
        if (c.code_given)
            arglist_addf(a, "-ck=%lX-%lX@%lX+%lXw%it%s.%ug%ip%lXr%us%u.%u", (unsigned long)c.start,
                         (unsigned long)c.end, (unsigned long)c.dest, (unsigned long)c.offset, c.width,
                         c.code.c_str(), c.code_repeat, int(c.algorithm), (unsigned long)c.polynomial, c.revword,
                         c.skip_count, c.skip_value);
        else
            arglist_addf(a, "-ck=%lX-%lX@%lX+%lXw%ig%ip%lXr%us%u.%u", (unsigned long)c.start, (unsigned long)c.end,
                         (unsigned long)c.dest, (unsigned long)c.offset, c.width, int(c.algorithm),
                         (unsigned long)c.polynomial, c.revword, c.skip_count, c.skip_value);
    }
    hex_finish_options(a);
    return a;
}

int run_mergula(const char* file, uint64_t bits) {
    stage_timer("Output file conversion");
    const int ok = run_pass(mergula_args(file, bits));
    zip(file, "Image");
    zip(out_output_name("hxl"), "HEX log");
    return ok;
}

arglist* travon_args(const char* hex, const char* cmf, uint64_t bit) {
    const DriverState& d = ds();
    const char* name = nullptr;
    bool omf = false;
    arglist* a = arglist_new(PASS_TRAVON);
    switch (bit) {
    case OUT_COD: name = "cod"; arglist_add(a, "-a"); break;
    case OUT_COF: name = "cof"; arglist_add(a, "-a"); break;
    case OUT_KCOF: name = "kcof"; arglist_add(a, "-a"); break;
    case OUT_OMF: name = "omf"; omf = true; arglist_add(a, "-e"); break;
    case OUT_EOMF: name = "eomf"; omf = true; arglist_add(a, "-e"); break;
    case OUT_ELF: name = "elf"; break;
    default: arglist_free(a); return nullptr;
    }
    if (!omf) {
        arglist_add(a, "-m");
        const char* chip = d.chip ? d.chip->c_name : "";
        const char* arch = d.chip && d.chip->c_arch ? d.chip->c_arch->name : "";
        if (bit == OUT_KCOF)
            arglist_addf(a, "-P%s,%s,%s", chip, d.chip && d.chip->c_chip.procid ? d.chip->c_chip.procid : "", arch);
        else
            arglist_addf(a, "-P%s,%s", chip, arch);
        if (d.elf_suboptions & 0x1) {
            arglist_add(a, "--dwarf-use-ranges=auto");
            arglist_add(a, "--dwarf-use-loclists=always");
        }
    }
    std::string code, data;
    for (const MemorySpace* s = d.spaces; s; s = s->ms_next) {
        std::string& list = (s->ms_flags & 0x1) ? data : code;
        if (!list.empty()) list += ',';
        list += std::to_string(s->ms_number);
    }
    arglist_addf(a, "--code-spaces=%s", code.c_str());
    arglist_addf(a, "--data-spaces=%s", data.c_str());
    const bool words = d.code_space && d.code_space->ms_unit == MEM_UNIT_WORD;
    arglist_addf(a, "--code-delta=%u", words ? 2u : 1u);
    arglist_add(a, hex);
    arglist_add(a, cmf);
    arglist_addf(a, "-o%s", name);
    if (d.formats_set) arglist_add(a, "-E1");
    if (omf) arglist_add(a, out_output_name("omf"));
    for (uint32_t i = 0; i < count(d.travon_options); i++) arglist_add(a, at(d.travon_options, i));
    debug_format_options(a, bit);
    return a;
}

int run_travon(const char* hex, const char* cmf, uint64_t bit) {
    arglist* a = travon_args(hex, cmf, bit);
    if (!a) return 1;
    stage_timer("Output file conversion");
    return run_pass(a);
}
