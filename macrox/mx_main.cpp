// macrox, the C90 preprocessor: command line and options, start-up in its
// fixed order (one named step each), the run, and the exit routine that
// writes the dependency list.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "alert.h"
#include "cmode.h"
#include "getargs.h"
#include "mx_directive.h"
#include "mx_eval.h"
#include "mx_input.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "mx_report.h"
#include "optable.h"
#include "osdep_out.h"
#include "osdep_temp.h"
#include "passopt.h"
#include "qvdebug.h"
#include "reg.h"

const char* component_name = "preprocessor";

namespace {

// The program's own state for one run: what start-up gathers for the later
// steps and for cleanup.
struct MainState {
    bool in_cleanup = false;              // cleanup has begun (a second call only exits)
    bool udf_open = false;                // the --udf page is open
    bool udf_wanted = false;              // --udf was given
    int saved_stdout = -1;                // the standard output as the program found it
    std::string command_file;             // the argument file, when the arguments came from one
    std::vector<std::string> args;        // the argument list
    std::vector<std::string> positional;  // input, then output
    size_t ident_len = 31;                // -N, clamped
    char errbuf[1024];                    // -E<file>: the line buffer of standard error
};
MainState mx_main;

}  // namespace

void cleanup(int status) {
    if (mx_main.in_cleanup) _exit(status);
    mx_main.in_cleanup = true;
    if (mx_run.dep_mode != DEP_NONE) write_dependencies();
    out_flush();
    const bool failed = out_failed() || osdep_outFlush(stdout) != 0;
    if (failed && status == 0) {
        alert_typedf("E", "error writing the output: %s", strerror(errno));
        status = 1;
    }
    // an output that did not take the whole text is not left behind
    if (failed && !mx_run.output.empty()) osdep_outRemove(mx_run.output.c_str());
    close(1);
    qvdebug_finish();
    osdep_cleanup();
    _exit(status);
}

namespace {

int open_or_fail(const std::string& path, int flags, const char* kind) {
    int fd = osdep_outOpenFd(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, kind, path.c_str());
    return fd;
}

void redirect(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

bool dump_mode() { return mx_run.macro_dump && mx_run.dep_mode == DEP_NONE; }

// Nested calls recurse through argument collection up to the depth guard's
// 1000 levels; the main stack may grow to this size to hold them whatever
// the build.
void allow_deep_stack() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return;
    const rlim_t want = 64u << 20;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
        rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= want) ? want : rl.rlim_max;
        setrlimit(RLIMIT_STACK, &rl);
    }
}

// 1. The standard output is kept; message formats, report location, path variant.
void keep_stdout_and_set_formats() {
    mx_main.saved_stdout = dup(1);
    alert_setFormats("%f: %l: (%n) %s (error)", "%f: %l: (%n) %s (warning)", "%f: %l: %s");
    alert_setPreHook(set_report_location);
    alert_setSourceContext(print_source_context);
    reg_set_c_stdlib("c90");
}

// 2. The argument list (an @ file or standard input when there is none).
void read_arguments(int argc, char** argv) {
    mx_main.args = getargs_pass(argc, argv, "macrox", &mx_main.command_file);
    passopt_setUsage("Usage: macrox [options] [input [output]]");
}

// ---- options ------------------------------------------------------------------------------
// "-dM" first (before the -D it begins like), the shared pass options, the
// long options of macrox (keywords without regard to case), then the
// letters, without regard to case; any other word with a dash is unknown.
// A handler gets the text after the name.

// The error limit is only recorded here, since dependency mode replaces it
// once all options are read.
void opt_error_limit(MainState&, OptWord& w) {
    mx_run.emax = (unsigned)strtoul(w.value, nullptr, 10);
    mx_run.emax_set = true;
}
// Tracing also copies the command words into the trace.
void opt_trace(MainState& m, OptWord& w) {
    passopt_applyWord(w);
    if (qvdebug_flags()) qvdebug_traceWords(m.command_file.empty() ? nullptr : m.command_file.c_str(), m.args);
}
void opt_udf(MainState& m, OptWord& w) {
    mx_run.udf = w.value;
    m.udf_wanted = true;
}
void opt_disable(MainState&, OptWord& w) { alert_disableList(w.value); }
// An unknown word leaves no mode set; cmode_set says so on standard error,
// never in the preprocessed text.
void opt_cmode(MainState&, OptWord& w) { cmode_set(w.value); }
void opt_dep_nosys(MainState&, OptWord&) { mx_run.dep_nosys = true; }
void opt_include(MainState&, OptWord& w) { mx_reader.ahead += "#include <" + std::string(w.value) + ">\n"; }
void opt_macro_dump(MainState&, OptWord&) { mx_run.macro_dump = true; }

void opt_keep_comments(MainState&, OptWord&) { mx_run.keep_comments = true; }
void opt_define(MainState&, OptWord& w) { define_option(w.value); }

void opt_message_format(MainState& m, OptWord& w) {
    const std::string val = w.value;
    if (val.empty()) return;
    if (val.size() == 1 && isdigit((unsigned char)val[0])) {
        alert_setUseFormats(val[0] - '0');
    } else if (FILE* f = freopen(val.c_str(), "a", stderr)) {
        setvbuf(f, m.errbuf, _IOLBF, sizeof m.errbuf);
    }
}

void opt_primary_name(MainState&, OptWord& w) {
    if (!*w.value) return;
    mx_run.primary_name = w.value;
    mx_run.primary_name_set = true;
}
void opt_print_includes(MainState&, OptWord&) { mx_dirs.print_includes = true; }
void opt_include_dir(MainState&, OptWord& w) {
    if (mx_dirs.include_dirs.size() >= 255) alert_fatal(147 /* "too many #include directories specified" */);
    mx_dirs.include_dirs.push_back(w.value);
}

void opt_dependency(MainState&, OptWord& w) {
    const char* val = w.value;
    if (!*val) alert_fatal(1448 /* "no dependency file type specified with -L option" */);
    if (mx_run.dep_mode != DEP_NONE) {
        alert_raise(1447 /* "extra -L option (-L%s) ignored" */, val);
    } else if (strcasecmp(val, "gcc") == 0) {
        mx_run.dep_mode = DEP_GCC;
    } else if (strcasecmp(val, "list") == 0) {
        mx_run.dep_mode = DEP_LIST;
    } else {
        alert_fatal(1449 /* "unknown dependency file type (%s)" */, val);
    }
}

void opt_ident_length(MainState& m, OptWord& w) {
    const char* val = w.value;
    size_t i = 0;
    unsigned long n = 0;
    while (isdigit((unsigned char)val[i]) && n < 100000) n = n * 10 + (val[i++] - '0');
    if (i > 0) m.ident_len = n < 31 ? 31 : n > 255 ? 255 : n;
}

void opt_sizes(MainState&, OptWord& w) { eval_size_option(std::string("-S") + w.value); }
void opt_undefine(MainState&, OptWord& w) {
    if (!undefine_option(w.value)) alert_raise(177 /* "symbol \"%s\" in -U option was never defined" */, w.value);
}
void opt_print_search(MainState&, OptWord&) { mx_run.print_search = true; }

void opt_warning_level(MainState&, OptWord& w) {
    const char* p = w.value;
    char* end = nullptr;
    long lv = strtol(p, &end, 10);
    if (end != p && (isdigit((unsigned char)*p) || (*p == '-' && isdigit((unsigned char)p[1]))))
        alert_setWarningLevel((int)lv);
    if (strchr(p, '!')) alert_setWarnAsError(1);
}

void opt_unknown(MainState&, OptWord& w) { alert_raise(168 /* "unknown option \"%s\"" */, w.word); }

constexpr OptRow<MainState> kRows[] = {
    {"-dM", OPTK_EXACT, 0, opt_macro_dump},
    passopt_row<MainState>(PASSOPT_EDF),
    passopt_row<MainState>(PASSOPT_EMAX, OPTF_NOCASE, opt_error_limit),
    passopt_row<MainState>(PASSOPT_MSGDISABLE),
    passopt_row<MainState>(PASSOPT_VER),
    passopt_row<MainState>(PASSOPT_QVDEBUG, OPTF_NOCASE, opt_trace),
    passopt_row<MainState>(PASSOPT_VERSION),
    passopt_row<MainState>(PASSOPT_HELP),
    {"--udf=", OPTK_PREFIX, OPTF_NOCASE, opt_udf},
    {"--disl=", OPTK_PREFIX, OPTF_NOCASE, opt_disable},
    {"--cmode=", OPTK_PREFIX, OPTF_NOCASE, opt_cmode},
    {"--dep_nosys", OPTK_EXACT, OPTF_NOCASE, opt_dep_nosys},
    {"--include=", OPTK_PREFIX, OPTF_NOCASE, opt_include},
    {"-C", OPTK_EXACT, OPTF_NOCASE, opt_keep_comments},  // with a value: unknown
    {"-D", OPTK_PREFIX, OPTF_NOCASE, opt_define},
    {"-E", OPTK_PREFIX, OPTF_NOCASE, opt_message_format},
    {"-F", OPTK_PREFIX, OPTF_NOCASE, opt_primary_name},
    {"-H", OPTK_PREFIX, OPTF_NOCASE, opt_print_includes},
    {"-I", OPTK_PREFIX, OPTF_NOCASE, opt_include_dir},
    {"-L", OPTK_PREFIX, OPTF_NOCASE, opt_dependency},
    {"-N", OPTK_PREFIX, OPTF_NOCASE, opt_ident_length},
    {"-S", OPTK_PREFIX, OPTF_NOCASE, opt_sizes},
    {"-U", OPTK_PREFIX, OPTF_NOCASE, opt_undefine},
    {"-V", OPTK_PREFIX, OPTF_NOCASE, opt_print_search},
    {"-W", OPTK_PREFIX, OPTF_NOCASE, opt_warning_level},
    {"-", OPTK_PREFIX, 0, opt_unknown},
};

// 4. The options in order, then the settings they imply.
void read_options() {
    cmode_set("obc");
    for (const std::string& a : mx_main.args) {
        if (a.empty() || a[0] != '-' || a == "-")
            mx_main.positional.push_back(a);
        else
            optable_take(mx_main, kRows, a.c_str());
    }
    uint32_t mode = cmode_get();
    reader_set_quenra((mode & CMODE_QUENRA) != 0);
    mx_dirs.trelvo = (mode & CMODE_TRELVO) != 0;
    mx_table.plx = (mode & CMODE_PLX) != 0;
    if (mx_main.positional.size() > 2) {
        alert_raise(110 /* "too many file arguments; usage: macrox [input [output]]" */);
        cleanup(1);
    }
    if (mx_main.positional.size() > 0) mx_run.input = mx_main.positional[0];
    if (mx_main.positional.size() > 1) mx_run.output = mx_main.positional[1];
    mx_alloc_token(mx_main.ident_len);
    if (mx_main.udf_wanted) {
        mx_main.udf_open = html_open(mx_run.udf, mx_main.args);
        if (mx_main.udf_open) mx_table.row_hook = html_macro_row;
    }
}

// 5. Macro dump mode: the text goes to a temporary file.
void divert_text_of_macro_dump() {
    if (!dump_mode()) return;
    char* tmp = osdep_tempFile();
    if (!tmp) alert_fatal(2082 /* "can't create temporary file" */);
    int fd = open_or_fail(tmp, O_WRONLY | O_CREAT | O_TRUNC, "temp");
    redirect(fd, 1);
    free(tmp);
}

// The output may not be the input or the argument file: it would be
// emptied before it was read.
void refuse_output_on_input() {
    const std::vector<std::string> inputs{mx_run.input, mx_main.command_file};
    const int i = mx_run.output.empty() ? -1 : osdep_outputClash(mx_run.output.c_str(), inputs);
    if (i >= 0)
        alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), mx_run.output.c_str());
}

// 6. The output (kept for the end in macro dump mode), then the input.
int open_output_and_input() {
    refuse_output_on_input();
    if (!mx_run.output.empty() && mx_run.output != "-" && !dump_mode()) {
        int fd = open_or_fail(mx_run.output, O_WRONLY | O_CREAT | O_TRUNC, "output");
        redirect(fd, 1);
    }
    int in_fd = 0;
    if (!mx_run.input.empty() && mx_run.input != "-") {
        in_fd = open_source(mx_run.input);
        if (in_fd < 0) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", mx_run.input.c_str());
    }
    return in_fd;
}

// 7. The error limit and the messages of dependency mode; the -V list.
void set_message_limits() {
    if (mx_run.dep_mode != DEP_NONE) {
        alert_setErrorLimit(1);
        alert_warningState(0, ALERT_OVR_DISABLE_ALL);
        for (unsigned n : {109u, 110u, 140u, 141u, 146u, 147u, 168u, 1447u, 1448u, 1449u})
            alert_warningState(n, ALERT_OVR_NONE);
        return;
    }
    alert_setErrorLimit(mx_run.emax);
    if (mx_run.print_search) {
        fprintf(stderr, "#include \"...\" search starts here:\n#include <...> search starts here:\n");
        for (const std::string& d : mx_dirs.include_dirs) fprintf(stderr, "%s\n", d.c_str());
        fprintf(stderr, "End of search list.\n");
        fflush(stderr);
    }
}

// 8. The primary input as the first file frame.
void push_primary_input(int in_fd) {
    if (!mx_run.primary_name_set) mx_run.primary_name = (mx_run.input == "-") ? "" : mx_run.input;
    InputFrame* prim = push_file(in_fd, narrow_to_wide(mx_run.primary_name));
    prim->is_primary = true;
    mx_reader.primary = prim;
    mx_reader.copy_comments = mx_run.keep_comments;
}

// 9. The page's table of the predefined macros.
void start_macro_page() {
    if (mx_main.udf_open) html_macro_table("symbol_table");
}

// At the end of a macro dump run: the definitions go to the kept output.
void write_macro_dump() {
    if (!dump_mode()) return;
    out_flush();
    fflush(stdout);
    dup2(mx_main.saved_stdout, 1);
    FILE* out = stdout;
    if (!mx_run.output.empty() && mx_run.output != "-") {
        int fd = open_or_fail(mx_run.output, O_WRONLY | O_CREAT | O_TRUNC, "output");
        redirect(fd, 1);
    }
    dump_macros(out);
    fflush(out);
    if (ferror(out)) {
        alert_typedf("E", "error writing the output: %s", strerror(errno));
        cleanup(1);
    }
}

// The end of the run: the status from the message engine.
[[noreturn]] void finish_run() {
    int status = alert_failed() ? 1 : 0;
    if (status == 0) {
        mx_release_all();
        if (mx_main.udf_open) html_close();
    }
    cleanup(status);
    _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    allow_deep_stack();
    keep_stdout_and_set_formats();
    read_arguments(argc, argv);
    // 3. predefined macros, before the options so that -U and -D act on them
    define_predefined();
    read_options();
    divert_text_of_macro_dump();
    int in_fd = open_output_and_input();
    set_message_limits();
    push_primary_input(in_fd);
    start_macro_page();
    // 10. the first line marker and the output loop
    output_loop();
    write_macro_dump();
    finish_run();
}
