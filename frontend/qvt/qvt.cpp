// qvt: the argument walk, the choice of driver and extension, the error
// file and standard-error redirection, and the run of the driver (with a
// command file when its command line is too long for the host).
#include "qvt.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "cmdfile.h"
#include "cmdline.h"
#include "osdep.h"
#include "osdep_exec.h"
#include "osdep_out.h"
#include "qvdebug.h"
#include "optable.h"
#include "reg.h"
#include "strcache.h"
#include "vector.h"

namespace {

constexpr const char* NO_OPTIONS[] = {nullptr};
constexpr const char* PLX_OPTIONS[] = {"--ccmode=plx", nullptr};
constexpr const char* IAR_OPTIONS[] = {"--ccmode=iar", nullptr};

}  // namespace

const QvtExtension qvt_extensions[] = {
    {1, "QVT", NO_OPTIONS},
    {2, "PLX", PLX_OPTIONS},
    {3, "IAR", IAR_OPTIONS},
    {0, nullptr, nullptr},
};

namespace {

// The state of one run.
struct QvtState {
    Vector* forwarded = nullptr;          // the driver's arguments, in order
    Vector* extRequests = nullptr;        // the --ext= and --plx names, applied after the walk
    const QvtExtension* chosen = nullptr;  // the extension applied, or null
    const char* driver = "zorc";          // zorc18 after --chip=18...
    const char* suffix = "";              // "d" after --bins=debug
    int verbosity = 1;                    // raised by -v, 0 after -q or --ver: the echo of the command
    bool chipSeen = false;                // a --chip= was given
    bool summaryPending = false;          // --memorysummary: the next word may be its directory
    const char* lastArgFile = nullptr;    // the last @file named
    const char* refused = nullptr;        // the argument a command file could not carry
    // --pre: the preprocessed text may be the standard output, so messages and
    // the echoed command line keep to the standard error stream.
    bool preprocessOnly = false;
    // The error file: emptied on its first opening unless named with "+",
    // appended to on every later one.
    const char* errName = nullptr;
    bool errAppend = false;
    int savedStderr = -1;
    FILE* errStream = nullptr;
    char outBuf[1024];
    char errBuf[1024];
};
QvtState g_qvt;

const char* elem(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }

bool begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

void forward(const char* arg) { vec_add(g_qvt.forwarded, cache_string(arg)); }

std::FILE* echo_stream() { return g_qvt.preprocessOnly ? stderr : stdout; }

void opt_from_front_end(QvtState&, OptWord& w) {
    qvdebug_setDriverName("qvt-cc");
    forward(w.word);
}
void opt_bins_debug(QvtState& q, OptWord&) { q.suffix = "d"; }
void opt_bins_release(QvtState& q, OptWord&) { q.suffix = ""; }
void opt_chip(QvtState& q, OptWord& w) {
    if (begins(w.value, "18")) q.driver = "zorc18";
    q.chipSeen = true;
    forward(w.word);
}
void opt_verbose(QvtState& q, OptWord& w) {
    ++q.verbosity;
    forward(w.word);
}
void opt_quiet(QvtState& q, OptWord& w) {
    q.verbosity = 0;
    forward(w.word);
}
void opt_memory_summary(QvtState& q, OptWord&) {
    q.summaryPending = true;
    forward("--summary=+xml");
}
void opt_plx(QvtState& q, OptWord&) { vec_add(q.extRequests, "plx"); }
void opt_ext(QvtState& q, OptWord& w) { vec_add(q.extRequests, cache_string(w.value)); }
void opt_preprocess_only(QvtState& q, OptWord& w) {
    q.preprocessOnly = true;
    forward(w.word);
}
void opt_arg_file(QvtState& q, OptWord& w) {
    q.lastArgFile = cache_string(w.value);
    forward(w.word);
}

// "-E" forms: the text after the first two characters decides.
void opt_error_file(QvtState& q, OptWord& w) {
    const char* rest = w.value;
    if (!*rest || std::strcmp(rest, "+") == 0) {
        q.errName = nullptr;
        forward("-E");
    } else if (*rest == '+') {
        q.errName = cache_string(rest + 1);
        q.errAppend = true;
        forward(w.word);
    } else {
        q.errName = cache_string(rest);
        forward(cache_concat("-E+", rest));
    }
}

// qvt's own words; every other word goes to the driver as it is. The
// --qvdebug= words are dropped (the trace was set up from the raw
// arguments) without ending a pending --memorysummary.
constexpr OptRow<QvtState> kRows[] = {
    {"--qvdebug=", OPTK_PREFIX, OPTF_PASS, nullptr},
    {"--qvtcc", OPTK_EXACT, 0, opt_from_front_end},
    {"--bins=debug", OPTK_PREFIX, OPTF_NOCASE, opt_bins_debug},
    {"--bins=release", OPTK_PREFIX, OPTF_NOCASE, opt_bins_release},
    {"--chip=", OPTK_PREFIX, OPTF_NOCASE, opt_chip},
    {"-v", OPTK_EXACT, OPTF_NOCASE, opt_verbose},
    {"-q", OPTK_EXACT, OPTF_NOCASE, opt_quiet},
    {"--ver", OPTK_EXACT, OPTF_NOCASE, opt_quiet},
    {"--memorysummary", OPTK_EXACT, OPTF_NOCASE, opt_memory_summary},
    {"--plx", OPTK_EXACT, OPTF_NOCASE, opt_plx},
    {"--ext=", OPTK_PREFIX, OPTF_NOCASE, opt_ext},
    {"@", OPTK_PREFIX, 0, opt_arg_file},
    {"-E", OPTK_PREFIX, OPTF_NOCASE, opt_error_file},
    {"--pre", OPTK_EXACT, OPTF_NOCASE, opt_preprocess_only},
};

// The word after --memorysummary is its directory unless it is an option.
bool summary_directory(QvtState& q, const char* arg) {
    if (!q.summaryPending) return false;
    q.summaryPending = false;
    if (arg[0] == '-') return false;
    forward(cache_concat("--summarydir=", arg));
    return true;
}

void walk(Vector* args) {
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = elem(args, i);
        OptWord hit{};
        const OptRow<QvtState>* row = optable_find<QvtState>(kRows, arg, &hit);
        if (row && (row->flags & OPTF_PASS)) continue;
        if (summary_directory(g_qvt, arg)) continue;
        if (row)
            optable_run(g_qvt, *row, hit);
        else
            forward(arg);
    }
}

// The driver named in an argument file that could not be expanded: the
// first line holding "--chip=" decides.
void driver_from_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    g_qvt.driver = "zorc";
    while (const char* line = cache_readLine(f)) {
        const char* lower = cache_toLower(line);
        if (std::strstr(lower, "--chip=")) {
            if (std::strstr(lower, "--chip=18")) g_qvt.driver = "zorc18";
            break;
        }
    }
    std::fclose(f);
}

}  // namespace

void qvt_applyExtension(const char* name, Vector* forwarded) {
    const QvtExtension* row = qvt_extensions;
    while (row->id && strcasecmp(row->name, name ? name : "") != 0) ++row;
    if (!row->id) {
        alert_fatal(1443 /* "unknown --EXT sub-option \"%s\"" */, name ? name : "");
    }
    if (!g_qvt.chosen) {
        g_qvt.chosen = row;
        for (const char* const* o = row->options; *o; ++o) vec_add(forwarded, cache_string(*o));
    } else if (g_qvt.chosen != row) {
        alert_fatal(1444 /* "respecified C extension from \"%s\" to \"%s\" " */, g_qvt.chosen->name, row->name);
    }
}

namespace {
// The error file may not be one of the driver's inputs (its sources and
// argument files): refused before it is opened, so nothing is truncated.
void refuse_error_file_on_input() {
    std::vector<std::string> inputs;
    for (uint32_t i = 0; i < vec_size(g_qvt.forwarded); ++i) {
        const char* w = elem(g_qvt.forwarded, i);
        if (w[0] == '@') inputs.emplace_back(w + 1);
        else if (w[0] != '-') inputs.emplace_back(w);
    }
    const int i = osdep_outputClash(g_qvt.errName, inputs);
    if (i >= 0)
        alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), g_qvt.errName);
}
}  // namespace

void qvt_redirectStderr(int mode) {
    if (mode == 0) {
        if (!g_qvt.errStream && g_qvt.errName) {
            if (g_qvt.forwarded) refuse_error_file_on_input();
            if (g_qvt.errAppend) {
                g_qvt.errStream = std::fopen(g_qvt.errName, "r+");
                if (g_qvt.errStream) std::fseek(g_qvt.errStream, 0, SEEK_END);
            }
            if (!g_qvt.errStream) g_qvt.errStream = std::fopen(g_qvt.errName, "w");
            if (!g_qvt.errStream) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "error", g_qvt.errName);
            g_qvt.errAppend = true;
        }
        std::fflush(stderr);
        if (g_qvt.savedStderr < 0) g_qvt.savedStderr = ::dup(2);
        if (g_qvt.errStream) ::dup2(fileno(g_qvt.errStream), 2);
        else if (!g_qvt.preprocessOnly) ::dup2(1, 2);
        std::fflush(stdout);
        std::setvbuf(stdout, g_qvt.outBuf, _IOLBF, sizeof g_qvt.outBuf);
        std::setvbuf(stderr, g_qvt.errBuf, _IOLBF, sizeof g_qvt.errBuf);
    } else if (mode == 1) {
        std::fflush(stderr);
        if (g_qvt.savedStderr >= 0) ::dup2(g_qvt.savedStderr, 2);
        if (g_qvt.errStream) {
            std::fclose(g_qvt.errStream);
            g_qvt.errStream = nullptr;
        }
    }
}

int qvt_spawn(Vector* argv, int force) {
    QV_ENTER("qvt_spawn", nullptr);
    const char* program = elem(argv, 0);
    std::string text = cmdline_words(argv);
    std::size_t length = std::strlen(program) + (vec_size(argv) > 1 ? 1 + text.size() : 0);
    const char* file = nullptr;
    if (length > std::size_t(osdep_maxCmdLine()) || force) {
        if (force)
            QV_TRACEF("Forced use of command file");
        else
            QV_TRACEF("Command line length is too long for OS (%u), using command file", unsigned(length));
        CmdfileWritten written = cmdfile_write(argv);
        if (written.failure == CMDFILE_NO_TEMP_NAME) alert_fatal(2082 /* "can't create temporary file" */);
        if (written.failure == CMDFILE_CANNOT_CARRY) {
            // Refused before anything ran: not an exec failure.
            g_qvt.refused = written.refused;
            QV_EXIT("qvt_spawn", "Refused argument \"%s\"", written.refused);
            return QVT_SPAWN_REFUSED;
        }
        QV_TRACEF("Command file name: \"%s\"", written.path);
        if (written.failure) {
            QV_EXIT("qvt_spawn", "Could not create command file \"%s\"", written.path);
            return -1;
        }
        file = written.path;
    }
    int status = cmdline_run(argv, file, g_qvt.verbosity ? echo_stream() : nullptr);
    QV_EXIT("qvt_spawn", "Execution returned %d", status);
    return status;
}

int qvt_runDriver(const char* program, Vector* forwarded) {
    const char* path = reg_mkpath(REG_BIN, program);
    // Without an installation there is no driver to run.
    if (!path) alert_fatal(2045 /* "could not find executable \"%s\"" */, program);
    Vector* argv = vec_copy(forwarded);
    vec_insert(argv, path, 0);
    qvt_redirectStderr(1);
    int status = qvt_spawn(argv, 0);
    qvt_redirectStderr(0);
    vec_destroy(argv);
    if (status == 0) return 1;
    if (status == QVT_SPAWN_REFUSED) {
        cmdline_reportFailure(CMDLINE_CANNOT_CARRY, g_qvt.refused);
        return 0;
    }
    if (status == -1) alert_fatal(900 /* "exec failed: %s" */, path);
    alert_raise(908, status);
    return 0;
}

int qvt_main(int argc, char** argv) {
    // an ending signal stops the driver too and removes this run's files
    signals_install();
    Vector* args = cmdline_argv(argc, argv);
    // an argument file that could not be read whole (917) fails the run
    // before a driver runs on what was cut
    if (alert_failed()) {
        qvdebug_finish();
        return 1;
    }
    g_qvt.forwarded = vec_new();
    g_qvt.extRequests = vec_new();
    walk(args);
    vec_destroy(args);
    qvt_redirectStderr(0);
    for (uint32_t i = 0; i < vec_size(g_qvt.extRequests); ++i) qvt_applyExtension(elem(g_qvt.extRequests, i), g_qvt.forwarded);
    if (!g_qvt.chipSeen && g_qvt.lastArgFile) driver_from_file(g_qvt.lastArgFile);
    if (!g_qvt.chosen) qvt_applyExtension("QVT", g_qvt.forwarded);
    // Without trace settings there is nothing to pass on.
    if (char* child = qvdebug_flags() ? qvdebug_childOption(DBC_QVT, "driver") : nullptr) {
        vec_insert(g_qvt.forwarded, cache_string(child), 0);
        std::free(child);
    }
    int ok = qvt_runDriver(cache_concat(g_qvt.driver, g_qvt.suffix), g_qvt.forwarded);
    qvdebug_finish();
    std::fflush(stderr);
    return alert_stdoutStatus(ok ? 0 : 1);
}
