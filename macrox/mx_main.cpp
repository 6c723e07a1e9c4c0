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

bool starts_nocase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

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

// ---- long options ---------------------------------------------------------------------
// The shared pass options come first (passopt); these rows are macrox's own.
// The handler gets the text after the keyword.
struct LongOption {
    const char* keyword;  // compared without regard to case; a trailing '=' takes a value
    void (*handle)(const std::string& value);
};

void opt_udf(const std::string& v) {
    mx_run.udf = v;
    mx_main.udf_wanted = true;
}
void opt_disable(const std::string& v) { alert_disableList(v.c_str()); }
// An unknown word leaves no mode set; cmode_set says so on standard error,
// never in the preprocessed text.
void opt_cmode(const std::string& v) { cmode_set(v.c_str()); }
void opt_dep_nosys(const std::string&) { mx_run.dep_nosys = true; }
void opt_include(const std::string& v) { mx_reader.ahead += "#include <" + v + ">\n"; }

constexpr LongOption long_options[] = {
    {"udf=", opt_udf},         {"disl=", opt_disable}, {"cmode=", opt_cmode}, {"dep_nosys", opt_dep_nosys},
    {"include=", opt_include},
};

// A shared option: the error limit is only recorded here, since dependency
// mode replaces it once all options are read; tracing also copies the
// command words into the trace.
void take_pass_option(const PassOptMatch& m) {
    switch (m.opt) {
    case PASSOPT_EMAX:
        mx_run.emax = (unsigned)strtoul(m.value, nullptr, 10);
        mx_run.emax_set = true;
        return;
    case PASSOPT_QVDEBUG:
        passopt_apply(m);
        if (qvdebug_flags())
            qvdebug_traceWords(mx_main.command_file.empty() ? nullptr : mx_main.command_file.c_str(), mx_main.args);
        return;
    default:
        passopt_apply(m);
    }
}

void read_long_option(const std::string& a) {
    PassOptMatch m = passopt_match(a.c_str());
    if (m.opt != PASSOPT_NONE) {
        take_pass_option(m);
        return;
    }
    std::string body = a.substr(2);
    for (const LongOption& o : long_options) {
        size_t n = strlen(o.keyword);
        bool takes_value = o.keyword[n - 1] == '=';
        if (takes_value ? starts_nocase(body, o.keyword) : strcasecmp(body.c_str(), o.keyword) == 0) {
            o.handle(body.substr(takes_value ? n : body.size()));
            return;
        }
    }
    alert_raise(168 /* "unknown option \"%s\"" */, a.c_str());
}

// ---- one-letter options -------------------------------------------------------------------
void opt_warning_level(const std::string& val) {
    const char* p = val.c_str();
    char* end = nullptr;
    long lv = strtol(p, &end, 10);
    if (end != p && (isdigit((unsigned char)*p) || (*p == '-' && isdigit((unsigned char)p[1]))))
        alert_setWarningLevel((int)lv);
    if (val.find('!') != std::string::npos) alert_setWarnAsError(1);
}

void opt_dependency(const std::string& val) {
    if (val.empty()) alert_fatal(1448 /* "no dependency file type specified with -L option" */);
    if (mx_run.dep_mode != DEP_NONE) {
        alert_raise(1447 /* "extra -L option (-L%s) ignored" */, val.c_str());
    } else if (strcasecmp(val.c_str(), "gcc") == 0) {
        mx_run.dep_mode = DEP_GCC;
    } else if (strcasecmp(val.c_str(), "list") == 0) {
        mx_run.dep_mode = DEP_LIST;
    } else {
        alert_fatal(1449 /* "unknown dependency file type (%s)" */, val.c_str());
    }
}

void opt_ident_length(const std::string& val) {
    size_t i = 0;
    unsigned long n = 0;
    while (i < val.size() && isdigit((unsigned char)val[i]) && n < 100000) n = n * 10 + (val[i++] - '0');
    if (i > 0) mx_main.ident_len = n < 31 ? 31 : n > 255 ? 255 : n;
}

void opt_message_format(const std::string& val) {
    if (val.empty()) return;
    if (val.size() == 1 && isdigit((unsigned char)val[0])) {
        alert_setUseFormats(val[0] - '0');
    } else if (FILE* f = freopen(val.c_str(), "a", stderr)) {
        setvbuf(f, mx_main.errbuf, _IOLBF, sizeof mx_main.errbuf);
    }
}

void read_letter_option(const std::string& a) {
    char letter = (char)toupper((unsigned char)a[1]);
    std::string val = a.substr(2);
    switch (letter) {
    case 'C':
        if (!val.empty()) break;
        mx_run.keep_comments = true;
        return;
    case 'D':
        define_option(val);
        return;
    case 'E':
        opt_message_format(val);
        return;
    case 'F':
        if (!val.empty()) {
            mx_run.primary_name = val;
            mx_run.primary_name_set = true;
        }
        return;
    case 'H':
        mx_dirs.print_includes = true;
        return;
    case 'I':
        if (mx_dirs.include_dirs.size() >= 255) alert_fatal(147 /* "too many #include directories specified" */);
        mx_dirs.include_dirs.push_back(val);
        return;
    case 'L':
        opt_dependency(val);
        return;
    case 'N':
        opt_ident_length(val);
        return;
    case 'S':
        eval_size_option("-S" + val);
        return;
    case 'U':
        if (!undefine_option(val)) alert_raise(177 /* "symbol \"%s\" in -U option was never defined" */, val.c_str());
        return;
    case 'V':
        mx_run.print_search = true;
        return;
    case 'W':
        opt_warning_level(val);
        return;
    default:
        break;
    }
    alert_raise(168 /* "unknown option \"%s\"" */, a.c_str());
}

// 4. The options in order, then the settings they imply.
void read_options() {
    cmode_set("obc");
    for (const std::string& a : mx_main.args) {
        if (a.empty() || a[0] != '-' || a == "-")
            mx_main.positional.push_back(a);
        else if (a == "-dM")
            mx_run.macro_dump = true;
        else if (a.size() > 1 && a[1] == '-')
            read_long_option(a);
        else
            read_letter_option(a);
    }
    uint32_t mode = cmode_get();
    mx_reader.quenra = (mode & CMODE_QUENRA) != 0;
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
