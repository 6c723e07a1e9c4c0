// The child-process driver runs of the tests; the program hooks, the
// children and the scratch folder come from the shared test support.
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "compiler_info.h"
#include "drvstate.h"
#include "family.h"
#include "memclass.h"
#include "obopt.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"

namespace {
unsigned g_runs = 0;  // numbers the per-run working directories

MemorySpace* make_space(const char* name, uint32_t number, const char* description, uint32_t unit,
                        const char* cls) {
    // Starting from a zeroed record leaves the links and the class list null, which the walk in
    // dump_state needs in order to end.
    MemorySpace rec{};
    rec.ms_name = cache_string(name);
    rec.ms_number = number;
    rec.ms_description = cache_string(description);
    rec.ms_unit = unit;
    (void)cls;
    return add_memory_space(&drv().spaces, &rec);
}

// A list that was never made prints like an empty one, with just its name, so a dump does not
// depend on which lists exist.
void print_list(const char* name, Vector* v) {
    std::printf("list %s:", name);
    for (uint32_t i = 0; v && i < vec_size(v); i++) std::printf(" %s", static_cast<const char*>(vec_elementAt(v, i)));
    std::printf("\n");
}

// Passing a null pointer to %s is undefined in printf, so words that were not set print this text
// instead.
const char* text_or(const char* s) { return s ? s : "(none)"; }
}  // namespace

namespace {
std::string g_data_base = std::string(QV_STAGE) + "/zor";  // where the device data is read
}  // namespace

// Has to run before anything that reads device data, since the ini directory is worked out from
// this path.
void use_staged_data() { reg_set_path(REG_DAT, g_data_base.c_str()); }
void use_data_of(const std::string& base) { g_data_base = base; }

// The order matters: the data path comes first because ini_dir is built from it, the lists and
// memory spaces exist before options are parsed, and the option table gets its initial values
// before the defaults are applied. It changes global state, so it belongs in a child.
int parse_for_test(const std::vector<std::string>& args) {
    use_staged_data();
    DriverState& d = drv();
    drv_makeLists();
    d.ini_dir = cache_pathJoin(reg_instdir(REG_DAT), "ini");
    // The code and data spaces are also kept in the driver state, while the EEPROM space is
    // reachable only through the list of spaces.
    d.code_space = make_space("code", 0, "Program space", MEM_UNIT_BYTE, "CODE");
    d.data_space = make_space("data", 1, "Data space", MEM_UNIT_BYTE, "RAM");
    make_space("eedata", 3, "EEPROM space", MEM_UNIT_BYTE, "EEDATA");
    option_desc* t = option_table();
    // The table has no count; an entry with priority zero ends it.
    for (option_desc* r = t; r->priority; r++) option_init_value(r);
    d.output = 1;
    d.dep = 4;
    // The language standard must be known before the defaults are set, which is earlier than the
    // parser sees the arguments. This early look knows only the exact spelling "--std=c99".
    for (const std::string& a : args)
        if (a == "--std=c99") d.std_ = 2;
    set_option_defaults();
    alert_setErrorLimit(20);
    std::vector<char*> argv{const_cast<char*>("zorc18")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The closing null follows the convention for argv, and the count passed to the parser leaves
    // it out. The pointers refer to the strings in `args`, which outlive the call.
    argv.push_back(nullptr);
    return parse_options(t, int(argv.size() - 1), argv.data(),
                         [](const char* s) { std::printf("source %s\n", s); return 0; }, "QVT");
}

void dump_state() {
    const DriverState& d = drv();
    // dumped() searches from this line on, so its text must stay the same in both places.
    std::printf("--- state\n");
    for (option_desc* r = option_table(); r->priority; r++) {
        if (!r->name) continue;
        // An entry names its word through a pointer to member: 64-bit words print in hex, 32-bit
        // words in decimal, and an entry with neither prints nothing.
        if (r->target.word64) std::printf("%s=0x%llX\n", r->name, (unsigned long long)(d.*(r->target.word64)));
        else if (r->target.word32) std::printf("%s=%u\n", r->name, d.*(r->target.word32));
    }
    std::printf("stack_text=%s\nelf_text=%s\nelf_sub=%u\n", d.stack_text.c_str(), d.elf_text.c_str(), d.elf_suboptions);
    std::printf("ident_len=%u\nverbose=%u\nquiet_word=%u\nget_mode=%u\nset_mode=%u\n", d.ident_len, d.verbose,
                d.quiet, d.get_mode, d.set_mode);
    for (uint32_t p = 0; p < PASS_COUNT; p++)
        if (d.option_files[p]) std::printf("option_file[%u]=%s\n", p, d.option_files[p]);
    std::printf("msgdisable=%s\nfill=%s\nserial=%s\nserial_size=%u\n", text_or(d.msgdisable),
                text_or(d.fill_text), text_or(d.serial_text), d.serial_size);
    std::printf("map=%u:%s\nsym=%u:%s\n", d.map_flag, text_or(d.map_name), d.sym_flag, text_or(d.sym_name));
    std::printf("output_name=%s\noutput_named=%u\nlegacy_names=%u\nfront_end=%u\n", text_or(d.output_name),
                d.output_named, d.legacy_names, d.front_end);
    std::printf("infofile=%s\nmetadata_path=%s\ndebug_macro=%u\n", text_or(d.info_file), text_or(d.metadata_path),
                d.debug_macro);
    print_list("pp", d.pp_options);
    print_list("lkrmac", d.lkrmac);
    print_list("linker", d.linker_options);
    print_list("link_libs", d.link_libs);
    print_list("cg_libs", d.cg_libs);
    print_list("asm", d.asm_options);
    print_list("travon", d.travon_options);
    print_list("macrox", d.macrox_options);
    print_list("clang", d.clang_options);
    print_list("stowr", d.stowr_options);
    for (MemorySpace* s = d.spaces; s; s = s->ms_next)
        for (MemClass* c = s->ms_classes; c; c = c->mc_next) {
            std::printf("class %s@%s:", c->mc_name, s->ms_name);
            // Both range lists go on one line, divided by the word "used", which is printed even
            // when a list is empty.
            for (AddrRange* r = c->mc_ranges; r; r = r->next) std::printf(" %X-%X", r->lo, r->hi);
            std::printf(" used");
            for (AddrRange* r = c->mc_used; r; r = r->next) std::printf(" %X-%X", r->lo, r->hi);
            std::printf("\n");
        }
    std::printf("rom_space=%s\nram_space=%s\n", d.code_space ? d.code_space->ms_name : "(none)",
                d.data_space ? d.data_space->ms_name : "(none)");
}

ChildRun run_options(const DriverRun& run) {
    // The counter goes up in the parent, so each run has a directory of its own and an options
    // file written for one run is not found by the next.
    const std::string dir = scratch_dir() + "/run" + std::to_string(++g_runs);
    ::mkdir(dir.c_str(), 0700);
    if (!run.options_file.empty()) write_temp("run" + std::to_string(g_runs) + "/.QVT_OPTIONS", run.options_file);
    return isolated([&] {
        // The directory and the environment are changed inside the child, which leaves the test
        // process as it was. An inherited QVT_OPTIONS is dropped first, so only a value given by
        // the run itself counts.
        if (::chdir(dir.c_str()) != 0) std::abort();
        ::unsetenv("QVT_OPTIONS");
        for (const auto& [k, v] : run.env) ::setenv(k.c_str(), v.c_str(), 1);
        drv().banner_done = 1;  // the banner has its own tests
        int r = parse_for_test(run.args);
        // When a fatal message ends the child during parsing, neither this line nor the dump
        // appears.
        std::printf("parse=%d\n", r);
        if (run.dump) dump_state();
    });
}

std::string dumped(const std::string& out, const std::string& name) {
    size_t at = out.find("--- state\n");
    if (at == std::string::npos) return "";
    // The newline in front and the equals sign behind make the whole name match: "serial" finds
    // neither "serial_size" nor a name that merely ends in "serial". The newline of the marker
    // line serves the first entry.
    const std::string key = "\n" + name + "=";
    size_t p = out.find(key, at);
    if (p == std::string::npos) return "";
    p += key.size();
    // If no line end follows, the length becomes very large and substr stops at the end of the
    // text.
    return out.substr(p, out.find('\n', p) - p);
}
