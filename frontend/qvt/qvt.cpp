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
#include "qvdebug.h"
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

Vector* g_forwarded;
Vector* g_extRequests;
const QvtExtension* g_chosen;
const char* g_driver = "zorc";
const char* g_suffix = "";
int g_verbosity = 1;
bool g_chipSeen;
bool g_summaryPending;
const char* g_lastArgFile;
const char* g_refused;  // the argument a command file could not carry
// --pre: the preprocessed text may be the standard output, so messages and
// the echoed command line keep to the standard error stream.
bool g_preprocessOnly;

// The error file: emptied on its first opening unless named with "+",
// appended to on every later one.
const char* g_errName;
bool g_errAppend;
int g_savedStderr = -1;
FILE* g_errStream;
char g_outBuf[1024];
char g_errBuf[1024];

const char* elem(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }

bool begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }
bool equals(const char* text, const char* other) { return strcasecmp(text, other) == 0; }

void forward(const char* arg) { vec_add(g_forwarded, cache_string(arg)); }

std::FILE* echo_stream() { return g_preprocessOnly ? stderr : stdout; }

// "-E" forms: the text after the first two characters decides.
void error_file_option(const char* arg) {
    const char* rest = arg + 2;
    if (!*rest || std::strcmp(rest, "+") == 0) {
        g_errName = nullptr;
        forward("-E");
    } else if (*rest == '+') {
        g_errName = cache_string(rest + 1);
        g_errAppend = true;
        forward(arg);
    } else {
        g_errName = cache_string(rest);
        forward(cache_concat("-E+", rest));
    }
}

void walk(Vector* args) {
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char* arg = elem(args, i);
        if (std::strncmp(arg, "--qvdebug=", 10) == 0) continue;
        if (std::strcmp(arg, "--qvtcc") == 0) qvdebug_setDriverName("qvt-cc");
        if (begins(arg, "--chip=18")) g_driver = "zorc18";
        if (g_summaryPending) {
            g_summaryPending = false;
            if (arg[0] != '-') {
                forward(cache_concat("--summarydir=", arg));
                continue;
            }
        }
        if (begins(arg, "--bins=debug")) {
            g_suffix = "d";
            continue;
        }
        if (begins(arg, "--bins=release")) {
            g_suffix = "";
            continue;
        }
        if (begins(arg, "--chip=")) {
            g_chipSeen = true;
            forward(arg);
            continue;
        }
        if (equals(arg, "-v")) {
            ++g_verbosity;
            forward(arg);
            continue;
        }
        if (equals(arg, "-q") || equals(arg, "--ver")) {
            g_verbosity = 0;
            forward(arg);
            continue;
        }
        if (equals(arg, "--memorysummary")) {
            g_summaryPending = true;
            forward("--summary=+xml");
            continue;
        }
        if (equals(arg, "--plx")) {
            vec_add(g_extRequests, "plx");
            continue;
        }
        if (begins(arg, "--ext=")) {
            vec_add(g_extRequests, cache_string(arg + 6));
            continue;
        }
        if (begins(arg, "--std=")) {
            forward(arg);
            continue;
        }
        if (arg[0] == '@') {
            g_lastArgFile = cache_string(arg + 1);
            forward(arg);
            continue;
        }
        if (begins(arg, "-E")) {
            error_file_option(arg);
            continue;
        }
        if (equals(arg, "--pre")) g_preprocessOnly = true;
        forward(arg);
    }
}

// The driver named in an argument file that could not be expanded: the
// first line holding "--chip=" decides.
void driver_from_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    g_driver = "zorc";
    while (const char* line = cache_readLine(f)) {
        const char* lower = cache_toLower(line);
        if (std::strstr(lower, "--chip=")) {
            if (std::strstr(lower, "--chip=18")) g_driver = "zorc18";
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
    if (!g_chosen) {
        g_chosen = row;
        for (const char* const* o = row->options; *o; ++o) vec_add(forwarded, cache_string(*o));
    } else if (g_chosen != row) {
        alert_fatal(1444 /* "respecified C extension from \"%s\" to \"%s\" " */, g_chosen->name, row->name);
    }
}

void qvt_redirectStderr(int mode) {
    if (mode == 0) {
        if (!g_errStream && g_errName) {
            if (g_errAppend) {
                g_errStream = std::fopen(g_errName, "r+");
                if (g_errStream) std::fseek(g_errStream, 0, SEEK_END);
            }
            if (!g_errStream) g_errStream = std::fopen(g_errName, "w");
            if (!g_errStream) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "error", g_errName);
            g_errAppend = true;
        }
        std::fflush(stderr);
        if (g_savedStderr < 0) g_savedStderr = ::dup(2);
        if (g_errStream) ::dup2(fileno(g_errStream), 2);
        else if (!g_preprocessOnly) ::dup2(1, 2);
        std::fflush(stdout);
        std::setvbuf(stdout, g_outBuf, _IOLBF, sizeof g_outBuf);
        std::setvbuf(stderr, g_errBuf, _IOLBF, sizeof g_errBuf);
    } else if (mode == 1) {
        std::fflush(stderr);
        if (g_savedStderr >= 0) ::dup2(g_savedStderr, 2);
        if (g_errStream) {
            std::fclose(g_errStream);
            g_errStream = nullptr;
        }
    }
}

int qvt_spawn(Vector* argv, int force) {
    QV_ENTER("qvt_spawn", nullptr);
    const char* program = elem(argv, 0);
    std::string text;
    for (uint32_t i = 1; i < vec_size(argv); ++i) {
        if (i > 1) text += ' ';
        text += elem(argv, i);
    }
    std::size_t length = std::strlen(program) + (vec_size(argv) > 1 ? 1 + text.size() : 0);
    Vector* run = argv;
    Vector* made = nullptr;
    if (length > std::size_t(osdep_maxCmdLine()) || force) {
        if (force)
            QV_TRACEF("Forced use of command file");
        else
            QV_TRACEF("Command line length is too long for OS (%u), using command file", unsigned(length));
        CmdfileWritten file = cmdfile_write(argv);
        if (file.failure == CMDFILE_NO_TEMP_NAME) alert_fatal(2082 /* "can't create temporary file" */);
        if (file.failure == CMDFILE_CANNOT_CARRY) {
            // Refused before anything ran: not an exec failure.
            g_refused = file.refused;
            QV_EXIT("qvt_spawn", "Refused argument \"%s\"", file.refused);
            return QVT_SPAWN_REFUSED;
        }
        const char* path = file.path;
        QV_TRACEF("Command file name: \"%s\"", path);
        if (file.failure) {
            QV_EXIT("qvt_spawn", "Could not create command file \"%s\"", path);
            return -1;
        }
        made = vec_new();
        vec_add(made, program);
        const char* at = cache_concat("@", path);
        vec_add(made, at);
        run = made;
        if (g_verbosity) std::fprintf(echo_stream(), "%s %s [ %s ]\n", program, at, text.c_str());
        QV_TRACEF("Executing: %s %s [ %s ]", program, at, text.c_str());
    } else {
        if (g_verbosity) std::fprintf(echo_stream(), "%s %s\n", program, text.c_str());
        QV_TRACEF("Executing: %s %s", program, text.c_str());
    }
    std::vector<char*> args;
    for (uint32_t i = 0; i < vec_size(run); ++i) args.push_back(const_cast<char*>(elem(run, i)));
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    int status = qvdebug_runDebugger(program, args.data(), 0);
    vec_destroy(made);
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
        cmdline_reportFailure(CMDLINE_CANNOT_CARRY, g_refused);
        return 0;
    }
    if (status == -1) alert_fatal(900 /* "exec failed: %s" */, path);
    alert_raise(908, status);
    return 0;
}

int qvt_main(int argc, char** argv) {
    Vector* args = cmdline_argv(argc, argv);
    // an argument file that could not be read whole (917) fails the run
    // before a driver runs on what was cut
    if (alert_failed()) {
        qvdebug_finish();
        return 1;
    }
    g_forwarded = vec_new();
    g_extRequests = vec_new();
    walk(args);
    vec_destroy(args);
    qvt_redirectStderr(0);
    for (uint32_t i = 0; i < vec_size(g_extRequests); ++i) qvt_applyExtension(elem(g_extRequests, i), g_forwarded);
    if (!g_chipSeen && g_lastArgFile) driver_from_file(g_lastArgFile);
    if (!g_chosen) qvt_applyExtension("QVT", g_forwarded);
    // Without trace settings there is nothing to pass on.
    if (char* child = qvdebug_flags() ? qvdebug_childOption(DBC_QVT, "driver") : nullptr) {
        vec_insert(g_forwarded, cache_string(child), 0);
        std::free(child);
    }
    int ok = qvt_runDriver(cache_concat(g_driver, g_suffix), g_forwarded);
    qvdebug_finish();
    std::fflush(stdout);
    std::fflush(stderr);
    return ok ? 0 : 1;
}
