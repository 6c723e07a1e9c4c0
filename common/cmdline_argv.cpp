// Argument expansion shared by the front ends, the drivers and the
// dispatcher: @-files (read with getargs), "--qvdebug" hand-off to the trace
// facility, and the backslash escapes of arguments.
#include "cmdline_argv.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "getargs.h"
#include "osdep_path.h"
#include "qvdebug.h"
#include "strcache.h"
#include "vector.h"

namespace {

// Argument files may name further argument files; a file already being
// expanded further up, or a nesting deeper than this, is kept as an
// ordinary argument instead of being read again.
constexpr std::size_t MAX_DEPTH = 64;

// The expansion of a run's arguments.
struct ArgvState {
    char* progname = nullptr;                    // base name of argv[0], from the first expansion on
    bool traceSeen = false;                      // a "--qvdebug" argument was met
    std::vector<std::pair<dev_t, ino_t>> chain;  // files being expanded, outermost first
};
ArgvState av;

// A backslash before a blank, a quote or a backslash stands for that
// character; any other backslash stays.
std::string unescape(const char* arg) {
    std::string out;
    for (const char* p = arg; *p; ++p) {
        if (*p == '\\' && p[1] && std::strchr(" \"'\\", p[1])) ++p;
        out += *p;
    }
    return out;
}

bool in_chain(const struct stat& st) {
    for (const auto& [dev, ino] : av.chain)
        if (dev == st.st_dev && ino == st.st_ino) return true;
    return false;
}

void expand(int argc, char** argv, cmdline_callback_fn callback, Vector* out);

// Expands "@name" into `out`; false when the argument stays as it is.
bool expand_file(const char* name, cmdline_callback_fn callback, Vector* out) {
    if (!*name || !osdep_exists(name)) return false;
    struct stat st;
    // A directory opens for reading but holds no lines: it would vanish.
    if (::stat(name, &st) != 0 || S_ISDIR(st.st_mode) || in_chain(st) || av.chain.size() >= MAX_DEPTH) return false;
    if (!std::freopen(name, "r", stdin)) return false;
    // getargs refills one shared array: keep a copy of this file's words
    // before expanding them (which may read further files).
    char** words = getargs_file(name, av.progname);
    std::vector<std::string> copy(words, words + getargs_count());
    std::vector<char*> inner;
    for (std::string& w : copy) inner.push_back(w.data());
    inner.push_back(nullptr);
    av.chain.emplace_back(st.st_dev, st.st_ino);
    expand(int(copy.size()), inner.data(), callback, out);
    av.chain.pop_back();
    return true;
}

void expand(int argc, char** argv, cmdline_callback_fn callback, Vector* out) {
    if (argc > 0) {
        if (!av.progname) av.progname = osdep_basenameDup(argv[0]);
        --argc;
        ++argv;
    }
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (callback) callback(arg);
        if (!*arg) continue;
        if (arg[0] == '@') {
            if (!expand_file(arg + 1, callback, out)) vec_add(out, cache_string(arg));
            continue;
        }
        if (std::strncmp(arg, "--qvdebug", 9) == 0) {
            qvdebug_parseOptions(arg);
            av.traceSeen = true;
        }
        vec_add(out, cache_string(unescape(arg).c_str()));
    }
}

}  // namespace

Vector* cmdline_argsFromArgv(int argc, char** argv, cmdline_callback_fn callback) {
    Vector* out = vec_new();
    if (!argv) {
        db_assert("argv != NULL", __FILE__, __LINE__);
        return out;
    }
    expand(argc, argv, callback, out);
    return out;
}

Vector* cmdline_args(int argc, char** argv, cmdline_callback_fn callback) {
    Vector* out = cmdline_argsFromArgv(argc, argv, callback);
    if (qvdebug_flags() && argv) qvdebug_traceArgv(argc, argv);
    return out;
}

Vector* cmdline_argv(int argc, char** argv) { return cmdline_args(argc, argv, nullptr); }

int cmdline_flags() { return av.traceSeen ? 1 : 0; }

const char* cmdline_progname() { return av.progname; }

void cmdline_argvReset() {
    std::free(av.progname);
    av = ArgvState{};
}
