// Running the front ends' child program: the choice of a command file, the
// echo of the command, the three fatal lines of the front ends, and the
// front-end main that ties expansion, translation and the run together.
#include "cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "cmdfile.h"
#include "osdep.h"
#include "qvdebug.h"
#include "strcache.h"
#include "vector.h"

namespace {

const char* elem(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }

const char* progname() {
    const char* name = cmdline_progname();
    return name ? name : "";
}

// The module's state for one run.
struct CmdlineState {
    const char* refused;  // argument of the last command file refused, or null
};
// Shared by cmdline_exe, which sets it, and by cmdline_spawn and cmdline_refusedArgument, which
// read it.
CmdlineState g_state;

// The echoed command line goes to standard output, except in a run that only
// preprocesses ("--pre" for the legacy command, "-E" for a GNU compiler):
// there the preprocessed text may be the standard output.
std::FILE* echo_stream(Vector* options) {
    // Element 0 is the program's path, so the search for a preprocess-only option starts at 1.
    for (uint32_t i = 1; i < vec_size(options); ++i) {
        const char* arg = elem(options, i);
        if (std::strcmp(arg, "--pre") == 0 || std::strcmp(arg, "-E") == 0) return stderr;
    }
    return stdout;
}

}  // namespace

int cmdline_exe(Vector* options, unsigned mode, int* exit_code, int echo) {
    if (!options) {
        db_assert("options != NULL", __FILE__, __LINE__);
        return 0;
    }
    if (vec_size(options) == 0) {
        db_assert("vec_size(options) > 0", __FILE__, __LINE__);
        return 0;
    }
    if (!exit_code) {
        db_assert("exit_code != NULL", __FILE__, __LINE__);
        return 0;
    }
    *exit_code = 0;
    // Cleared once the argument checks have passed, so that a refusal left by an earlier run can't
    // be reported for this one.
    g_state.refused = nullptr;
    QV_ENTER("cmdline_exe", nullptr);
    const char* program = elem(options, 0);
    std::string text = cmdline_words(options);

    bool useFile = false;
    switch (mode) {
    case CMDLINE_FILE_NEVER:
        break;
    case CMDLINE_FILE_ALWAYS:
        useFile = true;
        break;
    case CMDLINE_FILE_WHEN_LONG: {
        // Counts the program, one blank and the joined words, without a terminating null: "cc"
        // with "-c a.c" gives 2 + 6 + 1 = 9. A length equal to the limit still goes on the command
        // line.
        std::size_t length = std::strlen(program) + text.size() + 1;
        if (length > std::size_t(osdep_maxCmdLine())) {
            useFile = true;
            QV_TRACEF("Command line length is too long for OS (%u), using command file", unsigned(length));
        }
        break;
    }
    default:
        // For an unknown mode useFile stays false, so if the assertion returns, the words go on
        // the command line.
        db_assert("0", __FILE__, __LINE__);
        break;
    }

    const char* file = nullptr;
    if (useFile) {
        CmdfileWritten written = cmdfile_write(options);
        if (written.failure) {
            // Non-null just for CMDFILE_CANNOT_CARRY. The failure code is returned as it is,
            // because the CMDLINE_ results are defined with the CMDFILE_ values. *exit_code is
            // still 0 here, so a caller must test the return value before it believes the status.
            g_state.refused = written.refused;
            QV_EXIT("cmdline_exe", "%d", written.failure);
            return written.failure;
        }
        file = written.path;
    }
    *exit_code = cmdline_run(options, file, echo ? echo_stream(options) : nullptr);
    QV_TRACEF("Execution returned %d", *exit_code);
    QV_EXIT("cmdline_exe", "%d", 0);
    return 0;
}

// The words are joined without quoting, so the text serves for display and for measuring and can't
// be split back reliably. A null element adds nothing but keeps its separator: "-c", null, "a.c"
// gives "-c  a.c" with two blanks.
std::string cmdline_words(Vector* argv) {
    std::string text;
    for (uint32_t i = 1; i < vec_size(argv); ++i) {
        if (i > 1) text += ' ';
        const char* a = elem(argv, i);
        text += a ? a : "";
    }
    return text;
}

int cmdline_run(Vector* argv, const char* file, std::FILE* echo) {
    const char* program = elem(argv, 0);
    std::string text = cmdline_words(argv);
    Vector* made = nullptr;
    if (file) {
        // With a command file the child gets just two words, the program and "@" plus the file's
        // path. The original words appear only in the echo and the trace, inside the brackets.
        made = vec_new();
        vec_add(made, program);
        const char* at = cache_concat("@", file);
        vec_add(made, at);
        if (echo) std::fprintf(echo, "%s %s [ %s ]\n", program, at, text.c_str());
        QV_TRACEF("Executing: %s %s [ %s ]", program, at, text.c_str());
    } else {
        if (echo) std::fprintf(echo, "%s %s\n", program, text.c_str());
        QV_TRACEF("Executing: %s %s", program, text.c_str());
    }
    Vector* run = made ? made : argv;
    std::vector<char*> words;
    for (uint32_t i = 0; i < vec_size(run); ++i) words.push_back(const_cast<char*>(elem(run, i)));
    // The array follows the argv convention and ends with a null pointer. The casts drop const
    // without copying, so the strings must stay alive until the program has returned.
    words.push_back(nullptr);
    // The echo may still sit in a buffer; written out now, it comes before whatever the program
    // prints.
    std::fflush(stdout);
    std::fflush(stderr);
    int status = qvdebug_runDebugger(program, words.data(), 0);
    // Only the two-word vector made here is released; argv stays with the caller.
    vec_destroy(made);
    return status;
}

const char* cmdline_refusedArgument() { return g_state.refused; }

void cmdline_reset() { g_state = CmdlineState{}; }

// The name comes from cmdline_progname at the time of printing, with "" when there is none. The
// function only prints: turning the failure into exit status 1 is left to cmdline_spawn.
void cmdline_reportFailure(int result, const char* refused) {
    switch (result) {
    case CMDLINE_NO_TEMP_NAME:
        alert_printf("%s: fatal error: Could not create temporary file", progname());
        QV_TRACEF("qvtcc_spawn could not get a temp file name, exiting with status 1");
        break;
    case CMDLINE_CANNOT_CREATE:
        alert_printf("%s: fatal error: Could not open temporary file", progname());
        QV_TRACEF("qvtcc_spawn could not create a temp file, exiting with status 1");
        break;
    case CMDLINE_CANNOT_CARRY:
        // Name the argument: the user must find which word to change.
        alert_printf("%s: fatal error: argument \"%s\" holds a tab or line feed and cannot be written to a "
                     "command file",
                     progname(), refused ? refused : "");
        break;
    default:
        db_assert("0", __FILE__, __LINE__);
        break;
    }
}

// An empty command is treated as the user's mistake and gets its own message, before cmdline_exe
// could raise an assertion for it. A return of 1 is ambiguous: it may be a failure here or the
// program's own status.
int cmdline_spawn(Vector* options, unsigned mode, int echo) {
    if (!options || vec_size(options) == 0) {
        alert_printf("%s: fatal error: no input files\nprogram terminated.", progname());
        QV_TRACEF("no options were found, exiting with status 1");
        return 1;
    }
    int status = 0;
    if (int result = cmdline_exe(options, mode, &status, echo)) {
        cmdline_reportFailure(result, g_state.refused);
        return 1;
    }
    QV_TRACEF("Returning status: %d", status);
    return status;
}

int cmdline_driver(int argc, char** argv, options_process_fn options_process, unsigned mode, const int* verbosity) {
    if (!options_process) {
        db_assert("options_process != NULL", __FILE__, __LINE__);
        return 1;
    }
    if (!argv) {
        db_assert("argv != NULL", __FILE__, __LINE__);
        return 1;
    }
    // The order from here on matters: arguments are expanded before options_process sees them, and
    // the trace is finished on both ways out, after the last trace line.
    signals_install();
    Vector* args = cmdline_argsFromArgv(argc, argv, nullptr);
    if (qvdebug_flags()) {
        qvdebug_traceArgv(argc, argv);
        QV_ENTER("cmdline_driver", nullptr);
    }
    // an argument file that could not be read whole (917) fails the run
    // before anything runs on what was cut
    if (alert_failed()) {
        vec_destroy(args);
        qvdebug_finish();
        return 1;
    }
    Vector* command = options_process(args);
    qvdebug_setDriverName(component_name);
    // Read only now, because options_process may change the variable while it handles the options.
    int echo = verbosity ? *verbosity : 0;
    int status = cmdline_spawn(command, mode, echo);
    // options_process may hand back the vector it was given; the comparison keeps that one from
    // being destroyed twice.
    if (command != args) vec_destroy(command);
    vec_destroy(args);
    QV_TRACEF("Returning status: %d", status);
    qvdebug_finish();
    return status;
}
