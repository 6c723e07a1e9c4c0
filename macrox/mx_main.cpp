// macrox, the C90 preprocessor: command line and options, start-up in its
// fixed order, the run, and the exit routine that writes the dependency list.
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
#include "osdep_temp.h"
#include "qvdebug.h"
#include "reg.h"

const char* component_name = "preprocessor";

static bool in_cleanup = false;
static bool udf_open = false;

void cleanup(int status) {
    if (in_cleanup) _exit(status);
    in_cleanup = true;
    if (mx_run.dep_mode != DEP_NONE) write_dependencies();
    out_flush();
    fflush(stdout);
    if (out_failed() && status == 0) {
        alert_typedf("E", "error writing the output: %s", strerror(errno));
        status = 1;
    }
    close(1);
    qvdebug_finish();
    osdep_cleanup();
    _exit(status);
}

static bool starts_nocase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

static int open_or_fail(const std::string& path, int flags, const char* kind) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) alert_raise(141, kind, path.c_str());
    return fd;
}

static void redirect(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// Nested calls recurse through argument collection up to the depth guard's
// 1000 levels; the main stack may grow to this size to hold them whatever
// the build.
static void allow_deep_stack() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return;
    const rlim_t want = 64u << 20;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
        rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= want) ? want : rl.rlim_max;
        setrlimit(RLIMIT_STACK, &rl);
    }
}

int main(int argc, char** argv) {
    allow_deep_stack();
    // 1. the standard output is kept; message formats, report location, path variant
    int saved_stdout = dup(1);
    alert_setFormats("%f: %l: (%n) %s (error)", "%f: %l: (%n) %s (warning)", "%f: %l: %s");
    alert_setPreHook(set_report_location);
    alert_setSourceContext(print_source_context);
    reg_set_c_stdlib("c90");

    // 2. the argument list
    std::string command_file;
    std::vector<std::string> args = getargs_pass(argc, argv, "macrox", &command_file);

    // 3. predefined macros, before the options so that -U and -D act on them
    define_predefined();

    // 4. the options
    cmode_set("obc");
    std::vector<std::string> positional;
    size_t ident_len = 31;
    bool udf_wanted = false;
    for (const std::string& a : args) {
        if (a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "-dM") {
            mx_run.macro_dump = true;
            continue;
        }
        if (a.size() > 1 && a[1] == '-') {
            std::string body = a.substr(2);
            if (starts_nocase(body, "edf=")) {
                if (!alert_loadMessageFile(body.c_str() + 4))
                    alert_printf("Could not open error description file %s", body.c_str() + 4);
            } else if (starts_nocase(body, "udf=")) {
                mx_run.udf = body.substr(4);
                udf_wanted = true;
            } else if (starts_nocase(body, "disl=")) {
                alert_disableList(body.c_str() + 5);
            } else if (starts_nocase(body, "msgdisable=")) {
                alert_disableList(body.c_str() + 11);
            } else if (starts_nocase(body, "emax=")) {
                mx_run.emax = (unsigned)strtoul(body.c_str() + 5, nullptr, 10);
                mx_run.emax_set = true;
            } else if (strcasecmp(body.c_str(), "ver") == 0) {
                version_print();
                fflush(stdout);
                _exit(0);
            } else if (starts_nocase(body, "cmode=")) {
                cmode_set(body.c_str() + 6);
            } else if (strcasecmp(body.c_str(), "dep_nosys") == 0) {
                mx_run.dep_nosys = true;
            } else if (starts_nocase(body, "include=")) {
                mx_ahead += "#include <" + body.substr(8) + ">\n";
            } else if (starts_nocase(body, "qvdebug=")) {
                qvdebug_parseOptions(body.c_str() + 8);
                if (qvdebug_flags()) qvdebug_traceWords(command_file.empty() ? nullptr : command_file.c_str(), args);
            } else {
                alert_raise(168, a.c_str());
            }
            continue;
        }
        char letter = (char)toupper((unsigned char)a[1]);
        std::string val = a.substr(2);
        switch (letter) {
        case 'C':
            if (!val.empty()) goto unknown;
            mx_run.keep_comments = true;
            break;
        case 'D':
            define_option(val);
            break;
        case 'E':
            if (val.empty()) break;
            if (val.size() == 1 && isdigit((unsigned char)val[0])) {
                alert_setUseFormats(val[0] - '0');
            } else if (FILE* f = freopen(val.c_str(), "a", stderr)) {
                static char errbuf[1024];
                setvbuf(f, errbuf, _IOLBF, sizeof errbuf);
            }
            break;
        case 'F':
            if (!val.empty()) {
                mx_run.primary_name = val;
                mx_run.primary_name_set = true;
            }
            break;
        case 'H':
            mx_print_includes = true;
            break;
        case 'I':
            if (mx_include_dirs.size() >= 255) alert_raise(147);
            mx_include_dirs.push_back(val);
            break;
        case 'L':
            if (val.empty()) alert_raise(1448);
            if (mx_run.dep_mode != DEP_NONE) {
                alert_raise(1447, val.c_str());
            } else if (strcasecmp(val.c_str(), "gcc") == 0) {
                mx_run.dep_mode = DEP_GCC;
            } else if (strcasecmp(val.c_str(), "list") == 0) {
                mx_run.dep_mode = DEP_LIST;
            } else {
                alert_raise(1449, val.c_str());
            }
            break;
        case 'N': {
            size_t i = 0;
            unsigned long n = 0;
            while (i < val.size() && isdigit((unsigned char)val[i]) && n < 100000) n = n * 10 + (val[i++] - '0');
            if (i > 0) ident_len = n < 31 ? 31 : n > 255 ? 255 : n;
            break;
        }
        case 'S':
            eval_size_option("-S" + val);
            break;
        case 'U':
            if (!undefine_option(val)) alert_raise(177, val.c_str());
            break;
        case 'V':
            mx_run.print_search = true;
            break;
        case 'W': {
            const char* p = val.c_str();
            char* end = nullptr;
            long lv = strtol(p, &end, 10);
            if (end != p && (isdigit((unsigned char)*p) || (*p == '-' && isdigit((unsigned char)p[1]))))
                alert_setWarningLevel((int)lv);
            if (val.find('!') != std::string::npos) alert_setWarnAsError(1);
            break;
        }
        default:
        unknown:
            alert_raise(168, a.c_str());
        }
    }
    uint32_t mode = cmode_get();
    mx_quenra = (mode & 0x8) != 0;
    mx_trelvo = (mode & 0x10) != 0;
    mx_plx = (mode & 0x40) != 0;
    if (positional.size() > 2) {
        alert_raise(110);
        cleanup(1);
    }
    if (positional.size() > 0) mx_run.input = positional[0];
    if (positional.size() > 1) mx_run.output = positional[1];
    mx_alloc_token(ident_len);
    if (udf_wanted) {
        udf_open = html_open(mx_run.udf, args);
        if (udf_open) mx_macro_row = html_macro_row;
    }

    // 5. macro dump mode: the text goes to a temporary file
    bool deps = mx_run.dep_mode != DEP_NONE;
    if (mx_run.macro_dump && !deps) {
        char* tmp = osdep_tempFile();
        if (!tmp) alert_raise(2082);
        int fd = open_or_fail(tmp, O_WRONLY | O_CREAT | O_TRUNC, "temp");
        redirect(fd, 1);
        free(tmp);
    }

    // 6. output and input
    if (!mx_run.output.empty() && mx_run.output != "-" && !(mx_run.macro_dump && !deps)) {
        int fd = open_or_fail(mx_run.output, O_WRONLY | O_CREAT | O_TRUNC, "output");
        redirect(fd, 1);
    }
    int in_fd = 0;
    if (!mx_run.input.empty() && mx_run.input != "-") in_fd = open_or_fail(mx_run.input, O_RDONLY, "input");

    // 7. message settings
    if (deps) {
        alert_setErrorLimit(1);
        alert_warningState(0, ALERT_OVR_DISABLE_ALL);
        for (unsigned n : {109u, 110u, 140u, 141u, 146u, 147u, 168u, 1447u, 1448u, 1449u})
            alert_warningState(n, ALERT_OVR_NONE);
    } else {
        alert_setErrorLimit(mx_run.emax);
        if (mx_run.print_search) {
            fprintf(stderr, "#include \"...\" search starts here:\n#include <...> search starts here:\n");
            for (const std::string& d : mx_include_dirs) fprintf(stderr, "%s\n", d.c_str());
            fprintf(stderr, "End of search list.\n");
            fflush(stderr);
        }
    }

    // 8. the primary input
    if (!mx_run.primary_name_set) mx_run.primary_name = (mx_run.input == "-") ? "" : mx_run.input;
    InputFrame* prim = push_file(in_fd, narrow_to_wide(mx_run.primary_name));
    prim->is_primary = true;
    mx_primary = prim;
    mx_copy_comments = mx_run.keep_comments;

    // 9. the page's table of the predefined macros
    if (udf_open) html_macro_table("symbol_table");

    // 10. the run
    output_loop();

    if (mx_run.macro_dump && !deps) {
        out_flush();
        fflush(stdout);
        dup2(saved_stdout, 1);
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
    int status = alert_failed() ? 1 : 0;
    if (status == 0) {
        mx_release_all();
        if (udf_open) html_close();
    }
    cleanup(status);
    return status;
}
