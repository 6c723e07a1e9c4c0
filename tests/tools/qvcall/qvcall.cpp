// qvcall: runs calls of the common library from the command line, for the
// end-to-end tests and the bundled example.
//
//   qvcall banner                 the version banner
//   qvcall count                  number of messages in the loaded catalogue
//   qvcall catalogue              path of the catalogue loaded by default
//   qvcall argv ARG...            the expanded argument vector, one [arg] a line
//   qvcall getargs [TEXT]         the words of standard input (or of TEXT)
//   qvcall COMMAND ...            one engine command (below)
//   qvcall script                 engine commands, one a line, from standard input
//
// Engine commands: raise N ARG..., raiseonce N ARG..., noline N ARG...,
// typed N TYPE FORMAT ARG..., edf PATH, disable LIST, level N, limit N,
// state N OP, formats 0|1, setformats ERR WARN MSG ("-" for none),
// loc FILE LINE, noloc, counts. A message argument is "i:5", "u:5", "l:5",
// "f:1.5" or "s:text"; an untyped argument is a string.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "alert.h"
#include "cmdline_argv.h"
#include "getargs.h"
#include "vector.h"

const char* component_name = "qvcall";

void cleanup(int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "[cleanup %d]\n", status);
    std::exit(status);
}

namespace {

struct Arg {
    char type;  // 'i', 'u', 'l', 'f', 's'
    long long n;
    double f;
    std::string s;
};

std::vector<Arg> parse_args(const std::vector<std::string>& words, std::size_t from) {
    std::vector<Arg> out;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string& w = words[i];
        Arg a{'s', 0, 0, w};
        if (w.size() >= 2 && w[1] == ':' && std::strchr("iulfs", w[0])) {
            a.type = w[0];
            a.s = w.substr(2);
            a.n = std::strtoll(a.s.c_str(), nullptr, 0);
            a.f = std::strtod(a.s.c_str(), nullptr);
        }
        out.push_back(a);
    }
    return out;
}

// Calls `f` with the arguments converted to their C types (at most four).
template <typename F, typename... A>
int call(F f, const std::vector<Arg>& args, std::size_t i, A... acc) {
    if constexpr (sizeof...(A) >= 4) {
        return f(acc...);
    } else {
        if (i >= args.size()) return f(acc...);
        const Arg& a = args[i];
        switch (a.type) {
        case 'i': return call(f, args, i + 1, acc..., int(a.n));
        case 'u': return call(f, args, i + 1, acc..., unsigned(a.n));
        case 'l': return call(f, args, i + 1, acc..., long(a.n));
        case 'f': return call(f, args, i + 1, acc..., a.f);
        default: return call(f, args, i + 1, acc..., a.s.c_str());
        }
    }
}

// The format comes from the command line: pass it on through the va_list form.
int typed_call(unsigned n, const char* type, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = alert_vtyped(n, type, format, ap);
    va_end(ap);
    return r;
}

uint32_t g_line;
std::string g_file;

const char* or_null(const std::string& s) { return s == "-" ? nullptr : s.c_str(); }

int command(const std::vector<std::string>& w) {
    if (w.empty()) return 0;
    const std::string& c = w[0];
    auto num = [&](std::size_t i) { return i < w.size() ? std::strtol(w[i].c_str(), nullptr, 0) : 0L; };
    auto word = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (c == "raise" || c == "raiseonce" || c == "noline") {
        unsigned n = unsigned(num(1));
        auto args = parse_args(w, 2);
        int r;
        if (c == "raise") r = call([n](auto... a) { return alert_raise(n, a...); }, args, 0);
        else if (c == "raiseonce") r = call([n](auto... a) { return alert_raiseOnce(n, a...); }, args, 0);
        else r = call([n](auto... a) { return alert_raiseNoLine(n, a...); }, args, 0);
        return r;
    }
    if (c == "typed") {
        unsigned n = unsigned(num(1));
        std::string type = word(2), format = word(3);
        auto args = parse_args(w, 4);
        return call([&](auto... a) { return typed_call(n, type.c_str(), format.c_str(), a...); }, args, 0);
    }
    if (c == "edf") return std::printf("edf=%d\n", alert_loadMessageFile(word(1).c_str())), 0;
    if (c == "disable") return alert_disableList(word(1).c_str()), 0;
    if (c == "level") return alert_setWarningLevel(int(num(1))), 0;
    if (c == "limit") return alert_setErrorLimit(unsigned(num(1))), 0;
    if (c == "state") return alert_warningState(unsigned(num(1)), int(num(2))), 0;
    if (c == "formats") return alert_setUseFormats(int(num(1))), 0;
    if (c == "setformats") return alert_setFormats(or_null(word(1)), or_null(word(2)), or_null(word(3))), 0;
    if (c == "loc") {
        g_file = word(1);
        g_line = uint32_t(num(2));
        alert_setLocation(g_file.c_str(), &g_line, nullptr, nullptr);
        return 0;
    }
    if (c == "noloc") return alert_setLocation(nullptr, static_cast<const uint32_t*>(nullptr), nullptr, nullptr), 0;
    if (c == "counts") {
        std::printf("errors=%u warnings=%u failed=%d\n", alert_errorCount(), alert_warningCount(), alert_failed());
        return 0;
    }
    std::fprintf(stderr, "qvcall: unknown command \"%s\"\n", c.c_str());
    std::exit(2);
}

std::vector<std::string> split(const std::string& line) {
    char** words = getargs(line.c_str(), nullptr);
    return std::vector<std::string>(words + 1, words + getargs_count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvcall COMMAND ...\n");
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "banner") {
        version_print();
        return 0;
    }
    if (cmd == "count") {
        alert_init();
        std::printf("%zu\n", alert_tableCount(nullptr));
        return 0;
    }
    if (cmd == "catalogue") {
        alert_init();
        std::printf("%s\n", alert_messageFileName());
        return 0;
    }
    if (cmd == "argv") {
        argv[1] = argv[0];
        Vector* v = cmdline_argv(argc - 1, argv + 1);
        for (uint32_t i = 0; i < vec_size(v); ++i) std::printf("[%s]\n", static_cast<const char*>(vec_elementAt(v, i)));
        std::printf("progname=%s trace=%d\n", cmdline_progname(), cmdline_flags());
        vec_destroy(v);
        return 0;
    }
    if (cmd == "getargs") {
        char** words = getargs(argc > 2 ? argv[2] : nullptr, "qvcall");
        for (int i = 0; i < getargs_count(); ++i) std::printf("[%s]\n", words[i]);
        return 0;
    }
    if (cmd == "script") {
        std::string line;
        while (std::getline(std::cin, line)) command(split(line));
    } else {
        command(std::vector<std::string>(argv + 1, argv + argc));
    }
    return alert_failed() ? 1 : 0;
}
