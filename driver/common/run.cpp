// The driver's main: start-up, option processing, reconciling the option
// words, classification and set-up, then the pipeline and the exit, as a
// list of named steps.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "alert.h"
#include "app.h"
#include "chipinfo.h"
#include "cmdline_argv.h"
#include "compiler_info.h"
#include "drvstate.h"
#include "family.h"
#include "interrupts.h"
#include "main.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "options.h"
#include "pipeline.h"
#include "osdep_path.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"

namespace {
struct Stage {
    std::string name;
    long ms;  // wall-clock milliseconds spent in the stage
};

struct RunState {
    timeval start{};            // wall-clock time at start
    bool std_c99_seen = false;  // "--std=c99" written exactly so on the command line
    std::vector<Stage> stages;  // first-use order
    int current = -1;           // index of the current stage, or -1
    long mark = 0;              // milliseconds since start at the last change
};
RunState run;

long elapsed_ms() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return (now.tv_sec - run.start.tv_sec) * 1000 + (now.tv_usec - run.start.tv_usec) / 1000;
}

void keep_descriptors_and_time() {
    DriverState& d = drv();
    d.saved_stdout = dup(1);
    d.saved_stderr = dup(2);
    gettimeofday(&run.start, nullptr);
}

void set_line_formats() {
    DriverState& d = drv();
    const char* w = std::getenv("OBC_WARN_FORMAT");
    const char* e = std::getenv("OBC_ERR_FORMAT");
    const char* m = std::getenv("OBC_MSG_FORMAT");
    d.warn_format = cache_string(w ? w : "%f: %l: (%n) %s (warning)");
    d.err_format = cache_string(e ? e : "%f: %l: (%n) %s (error)");
    d.msg_format = cache_string(m ? m : "%f: %l: (%n) %s (advisory)");
    if (w || e || m) d.formats_set = 1;
    alert_setFormats(d.err_format, d.warn_format, d.msg_format);
    if (d.formats_set) alert_setUseFormats(1);
}

void prescan(Vector* args) {
    for (uint32_t i = 0; i < vec_size(args); i++) {
        const char* a = static_cast<const char*>(vec_elementAt(args, i));
        if (a[0] != '-' && cache_endsWithNoCase(a, ".lkr")) drv().lkr_named = 1;
        if (std::strcmp(a, "--std=c99") == 0) run.std_c99_seen = true;
    }
}

void apply_defaults() {
    DriverState& d = drv();
    option_desc* t = option_table();
    for (option_desc* r = t; r->priority; r++) option_init_value(r);
    d.output = 1;
    d.dep = 4;
    if (run.std_c99_seen) d.std_ = 2;
    set_option_defaults();
    d.defaults_applied = 1;
    alert_setOutputHook(message_output_hook);
    alert_setErrorLimit(20);
}

void no_arguments() {
    print_banner(nullptr);
    if (isatty(0)) {
        alert_raise(880 /* "invalid number of parameters. Use \"%s --HELP\" for help" */, "QVT");
        driver_exit(1);
    }
    alert_printf("Enter QVT --HELP for help");
}

void reconcile_float_sizes() {
    DriverState& d = drv();
    if (d.std_ == 2 && !(d.runtime & 0x400) && (d.float_ == 1 || d.double_ == 1)) {
        alert_fatal(2047 /* "24-bit floating point types are not supported when compiling in C99" */);
    }
    if (d.float_ == 0x400) d.float_ = d.double_;
    if (d.float_ == 2 || d.float_ == 256) {
        if (d.double_ == 1)
            alert_raise(1371 /* "float type can't be bigger then double type; double has been changed to %d bits" */, 32);
        d.double_ = d.float_;
    } else if (d.float_ == 4 || d.float_ == 512) {
        if (d.double_ != 4 && d.double_ != 512)
            alert_raise(1371 /* "float type can't be bigger then double type; double has been changed to %d bits" */, 64);
        d.double_ = d.float_;
    }
    if (d.ccmode & 0x40) {
        if (d.float_ == 1)
            alert_raise(2034 /* "24-bit floating-point types are not PLX compliant; use 32-bit setting for compliance" */);
        if (d.double_ == 1)
            alert_raise(2034 /* "24-bit floating-point types are not PLX compliant; use 32-bit setting for compliance" */);
    }
}

void reconcile_ccmode_and_opt() {
    DriverState& d = drv();
    if (d.ccmode & 0x6) {
        alert_raiseNoLine(1374 /* "the compiler feature \"%s\" is no longer supported; %s" */,
                          "TOVAN compatibility mode", "reverted to QVT C");
        d.ccmode = 1;
    }
    uint64_t& o = d.opt;
    bool all = false;  // --opt=all goes straight to the stable check
    if ((o & 0x20000) && (o & 0x40000)) {
        if (o == ~uint64_t(0)) {
            o = ~uint64_t(0) & ~uint64_t(0x20000) & ~uint64_t(0x1);
            all = true;
        } else {
            o &= ~uint64_t(0x40000);
        }
    }
    if (!all) {
        if (o == 1) {
            o = 0x10001;
            return;
        }
        if (!(o & 0x1FF00)) o = (o | 0x400100) & ~uint64_t(0x1);
        else if (o & 0x400000) o &= ~uint64_t(0x1);
        else o |= 0x1;
    }
    if (o & 0x100000) {
        o &= ~uint64_t(0x100000);
        alert_raise(1511 /* "stable/invariant mode optimizations are no longer available; option will be ignored" */);
    }
}

void settle_directories() {
    DriverState& d = drv();
    if (!d.output_dir) set_output_dir(".");
    if (!d.obj_dir) d.obj_dir = d.output_dir;
    if (d.get_mode && d.set_mode) alert_fatal(895 /* "can't request and specify options in the one command" */);
    if (d.warn) d.warn_level_text = cache_sprintf("-W%ld", long(int64_t(d.warn)));
}

void classify_inputs() {
    DriverState& d = drv();
    // A compile of several inputs names each output after its input, from
    // the first: the objects of assembler sources are named as they are
    // classified.
    if (d.compile_only && vec_size(d.raw_inputs) >= 2) d.output_named = 0;
    for (uint32_t i = 0; i < vec_size(d.raw_inputs); i++)
        classify_input(static_cast<const char*>(vec_elementAt(d.raw_inputs, i)));
    if (d.scandep) d.dep = 15;
    else if (!(d.dep & 0x6)) d.dep &= ~uint64_t(0x9);
}

void check_memory(int stop) {
    DriverState& d = drv();
    if (stop || d.asm_only || d.compile_only || (d.dep & 1)) return;
    if (!d.data_space || total_free_size(d.data_space) == 0)
        alert_fatal(896 /* "no memory ranges specified for data space" */);
    if (!d.code_space || total_free_size(d.code_space) == 0)
        alert_fatal(897 /* "no memory ranges specified for program space" */);
}

void report_errata() {
    DriverState& d = drv();
    if (d.quiet || !d.chip || !chipinfo_value(d.chip, "ERRATA")) return;
    option_desc* row = option_find_by_id(option_table(), OPT_ERRATA);
    bool first = true;
    for (const option_keyword* k = row->keywords; k->names; k++) {
        if (!(d.errata & k->value) || !k->help) continue;
        if (first) alert_raise(1233 /* "Employing %s errata work-arounds:" */, d.chip->c_name);
        first = false;
        alert_raise(1234 /* " * %s" */, k->help);
    }
}

// The builtin names are registered before the options are applied, so that
// --info lists them even when it ends the run without a chip.
void register_builtins() {
    for (const char* b : {"_nop", "_delay", "_delaywdt", "_delay3", "__va_start", "__va_arg",
                          "__builtin_enum_label", "__builtin_ittype", "__builtin_unique_id",
                          "__builtin_memcpy", "__builtin_software_breakpoint"})
        compiler_info_addBuiltin(b);
}

void register_product_macros() {
    if (drv().runtime & 0x1000)
        for (const char* m : {"_KALT_CODE_", "__QV", "__QVT", "__QV__", "__QVT__", "OMBREL_C", "_HAS_INT24"})
            compiler_info_addMacro(m, nullptr);
}

// Include options for the standard directories, slots 0 to 4.
void make_include_slots() {
    DriverState& d = drv();
    const char* prefix = d.std_ == 2 ? "-isystem" : "-I";
    const char* slots[5] = {"", "", "", "", ""};
    if ((d.runtime & 0x200) && reg_instdir(REG_CINC)) slots[2] = cache_concat(prefix, reg_instdir(REG_CINC));
    if (const char* inc = reg_instdir(REG_INC)) {
        slots[4] = cache_concat(prefix, inc);
        slots[3] = cache_concat(prefix, reg_mkpath(REG_INC, "proc"));
    }
    if (d.dfp_dir) {
        const char* zor = cache_pathJoin(d.dfp_dir, "zor");
        if (!reg_set_path(REG_INC, zor)) alert_fatal(1180 /* "directory \"%s\" does not exist" */, zor);
        slots[1] = cache_concat(prefix, reg_instdir(REG_INC));
        slots[0] = cache_concat(prefix, reg_mkpath(REG_INC, "proc"));
    }
    if (std::strcmp(slots[2], slots[4]) == 0) slots[2] = "";
    if (!d.include_slots) d.include_slots = vec_new();
    for (const char* s : slots) vec_add(d.include_slots, s);
}

void require_inputs(int stop) {
    DriverState& d = drv();
    if (d.input_count || stop || d.set_mode) return;
    if (d.info) {
        compiler_info_write();
        driver_exit(0);
    }
    alert_fatal(939 /* "no file arguments" */);
}

void record_stack_model() {
    DriverState& d = drv();
    if (d.compile_only && d.input_count >= 2) d.output_named = 0;
    if (!d.metadata) return;
    const uint32_t model = d.stack == 1 ? 1 : d.stack == 2 ? 2 : d.stack == 4 ? 3 : 0;
    md_setStkopt(d.metadata, model);
    md_setStkguideopt(d.metadata, uint32_t((d.summary >> 9) & 0x3));
}
}  // namespace

int add_input_argument(const char* text) {
    vec_add(drv().raw_inputs, cache_string(text));
    return 0;
}

int lkr_named_on_command_line() { return int(drv().lkr_named); }

void driver_setup() {
    DriverState& d = drv();
    drv_makeLists();
    chipinfo_setCallbacks(chip_value_hook, chip_range_hook);
    d.metadata = md_new();
    if (!d.metadata_path) d.metadata_path = util_tempWithExt("dat");
    if (!reg_instdir(REG_BASE)) alert_fatal(1228 /* "unable to locate installation directory" */);
    if (d.std_ == 1) d.runtime &= ~uint64_t(0x400);
    d.ini_dir = cache_pathJoin(reg_instdir(REG_DAT), "ini");
    pipeline_makeTempNames();
    MemorySpace code{};
    code.ms_name = cache_string("code");
    code.ms_number = 0;
    code.ms_description = cache_string("Program space");
    code.ms_unit = MEM_UNIT_BYTE;
    d.code_space = add_memory_space(&d.spaces, &code);
    MemorySpace data{};
    data.ms_name = cache_string("data");
    data.ms_number = 1;
    data.ms_description = cache_string("Data space");
    data.ms_unit = MEM_UNIT_BYTE;
    data.ms_flags = 1;  // the drivers' data-space mark
    d.data_space = add_memory_space(&d.spaces, &data);
    add_memory_spaces();
}

void driver_main(int argc, char** argv) {
    DriverState& d = drv();
    keep_descriptors_and_time();
    set_line_formats();
    d.args = cmdline_argv(argc, argv);
    prescan(d.args);
    apply_defaults();
    if (argc == 1) no_arguments();
    options_setDriverSetup(driver_setup);
    drv_makeLists();
    register_builtins();
    const int stop = parse_options(option_table(), argc, argv, add_input_argument, "QVT");
    check_c99_libraries();
    if (d.std_ == 1) {
        reg_set_c_stdlib("c90");
        d.runtime &= ~uint64_t(0x400);
    } else {
        reg_set_c_stdlib((d.runtime & 0x400) ? "c90" : "c99");
    }
    make_include_slots();
    if (d.front_end || (d.output & 0x2000000)) d.legacy_names = 0;
    if (d.echo) {
        std::fprintf(stderr, "Command line:\n");
        for (uint32_t i = 0; i < vec_size(d.args); i++) {
            std::fprintf(stderr, "%s\n", static_cast<const char*>(vec_elementAt(d.args, i)));
            std::fflush(stderr);
        }
    }
    osdep_keepTempFiles(int(d.nodel));
    reconcile_float_sizes();
    reconcile_ccmode_and_opt();
    settle_directories();
    classify_inputs();
    interrupts_setup();
    family_setup();
    check_memory(stop);
    report_errata();
    register_product_macros();
    require_inputs(stop);
    record_stack_model();
    if (stop) driver_exit(0);
    compile_pipeline();
    if (d.time) stage_report();
    driver_exit(driver_status());
}

void stage_timer(const char* name) {
    if (run.current >= 0 && name && run.stages[size_t(run.current)].name == name) return;
    const long now = elapsed_ms();
    if (run.current >= 0) run.stages[size_t(run.current)].ms += now - run.mark;
    run.mark = now;
    run.current = -1;
    if (!name) return;
    for (size_t i = 0; i < run.stages.size(); i++)
        if (run.stages[i].name == name) run.current = int(i);
    if (run.current < 0) {
        run.stages.push_back(Stage{name, 0});
        run.current = int(run.stages.size() - 1);
    }
}

void stage_report() {
    stage_timer(nullptr);
    int width = 5;  // "TOTAL"
    for (const Stage& s : run.stages) width = std::max(width, int(s.name.size()));
    alert_printf("Compilation stage times:");
    for (const Stage& s : run.stages) alert_printf("%-*s%9.2f", width, s.name.c_str(), s.ms / 1000.0);
    alert_printf("%-*s%9.2f secs", width, "TOTAL", elapsed_ms() / 1000.0);
}

void metadata_save() {
    DriverState& d = drv();
    FILE* f = std::fopen(d.metadata_path, "wb");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "metadata", d.metadata_path);
    const bool ok = md_write(d.metadata, f);
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
        alert_fatal(413 /* "write error on \"%s\"" */,
                    cache_sprintf("metadata file (%s): %s", d.metadata_path, md_strerror(md_errorCode(d.metadata))));
}

void metadata_load() {
    DriverState& d = drv();
    FILE* f = std::fopen(d.metadata_path, "rb");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "metadata", d.metadata_path);
    md_destroy(d.metadata);
    d.metadata = md_new();
    const bool ok = md_read(d.metadata, f);
    std::fclose(f);
    if (!ok)
        alert_fatal(414 /* "read error on \"%s\"" */,
                    cache_sprintf("metadata file (%s): %s", d.metadata_path, md_strerror(md_errorCode(d.metadata))));
}

void set_intlevel_stack(unsigned level, unsigned bytes) {
    DriverState& d = drv();
    if (!d.metadata) return;
    if (MdIntLevel* l = md_intLevelAt(d.metadata, level)) md_intLevelSetSwAlloc(d.metadata, l, bytes);
}
