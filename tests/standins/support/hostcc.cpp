// The host's C compiler as the judge of a C source (see hostcc.h).
#include "hostcc.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "standin.h"

namespace {

// Turns the words of a C front end's command line into one the host's C compiler takes, and lets
// that compiler judge a source. hostcc_command only sorts words into options and inputs.
// hostcc_check adds -fsyntax-only and one source and goes through hostcc_run, which makes sure the
// compiler can be executed before standin_run starts it. hostcc_readable is not part of that path,
// so a caller that wants its message for an unreadable source calls it first.
constexpr const char* kDefaultHostcc = "/usr/bin/clang-16";

const char* hostcc_path() {
    // An empty QV_STANDIN_HOSTCC counts as unset and gives the default path.
    const char* p = std::getenv("QV_STANDIN_HOSTCC");
    return p && *p ? p : kDefaultHostcc;
}

// A word equal to the prefix matches too; joined_one_of adds a length test where a value has to
// follow.
bool starts(const std::string& w, std::string_view prefix) { return w.compare(0, prefix.size(), prefix) == 0; }

// Options the host compiler takes, alone (their value the next word) or
// with the value joined.
constexpr std::string_view kKept[] = {"-D", "-U", "-I", "-isystem", "-include", "-iquote", "-idirafter"};
// Other options whose value is the next word: dropped with it.
constexpr std::string_view kDroppedWithValue[] = {"-o", "-MF", "-MT", "-MQ", "-x", "-Xlinker", "-Xassembler",
                                                  "-Xpreprocessor", "-L", "-l", "-T"};

// The keywords of C99, which a target qualifier of the same name must not
// turn into an empty macro.
constexpr std::string_view kKeywords[] = {
    "auto",    "break",    "case",     "char",   "const",    "continue", "default",  "do",       "double",
    "else",    "enum",     "extern",   "float",  "for",      "goto",     "if",       "inline",   "int",
    "long",    "register", "restrict", "return", "short",    "signed",   "sizeof",   "static",   "struct",
    "switch",  "typedef",  "union",    "unsigned", "void",   "volatile", "while",    "_Bool",    "_Complex",
    "_Imaginary"};

bool identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "-Q<kind><signature>,<message>,<name>": the qualifier as an empty macro,
// or nothing when its name is a C keyword or no name.
std::string qualifier_macro(const std::string& q) {
    // The name follows the last comma, so commas in the message do no harm: "-Qx,a,b,near" gives
    // "near" and then "-Dnear=".
    const size_t comma = q.rfind(',');
    if (comma == std::string::npos) return {};
    const std::string name = q.substr(comma + 1);
    if (!identifier(name)) return {};
    for (std::string_view k : kKeywords)
        if (name == k) return {};
    // The trailing "=" makes the macro empty; a plain -Dname would define it as 1 and leave that
    // in the declarations.
    return "-D" + name + "=";
}

template <size_t N>
bool one_of(const std::string& w, const std::string_view (&list)[N]) {
    for (std::string_view s : list)
        if (w == s) return true;
    return false;
}

template <size_t N>
bool joined_one_of(const std::string& w, const std::string_view (&list)[N]) {
    for (std::string_view s : list)
        if (w.size() > s.size() && starts(w, s)) return true;
    return false;
}

bool kept_warning(const std::string& w) {
    // -Wl, -Wa, and -Wp, look like warnings but carry words for the linker, assembler and
    // preprocessor.
    if (w == "-w") return true;
    return starts(w, "-W") && !starts(w, "-Wl,") && !starts(w, "-Wa,") && !starts(w, "-Wp,");
}

// Tested before the fork, so that a missing compiler gives a message and status 1 instead of the
// silent 127 of a failed execv.
bool runnable(const char* tool) {
    if (::access(hostcc_path(), X_OK) == 0) return true;
    std::fprintf(stderr,
                 "%s: error: the host's C compiler that checks sources cannot be run: %s "
                 "(QV_STANDIN_HOSTCC names another)\n",
                 tool, hostcc_path());
    return false;
}

}  // namespace

HostccCommand hostcc_command(const std::vector<std::string>& words) {
    HostccCommand c;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool has_next = i + 1 < words.size();
        // The word after -Xclang is consumed even when it is no -Q option, so it can't be taken
        // for an input.
        if (w == "-Xclang" && has_next) {
            const std::string& v = words[++i];
            if (starts(v, "-Q"))
                if (std::string m = qualifier_macro(v); !m.empty()) c.options.push_back(m);
        } else if (one_of(w, kKept) && has_next) {
            c.options.push_back(w);
            c.options.push_back(words[++i]);
        } else if (one_of(w, kDroppedWithValue) && has_next) {
            // Skipping the value matters: in "-o out.p a.c" the word out.p would otherwise become
            // a source.
            ++i;
        } else if (joined_one_of(w, kKept) || starts(w, "-std=") || kept_warning(w)) {
            c.options.push_back(w);
        } else if (starts(w, "--include=")) {
            c.options.push_back("-include");
            c.options.push_back(w.substr(10));
        } else if (!w.empty() && w[0] != '-') {
            // What no branch takes, such as "-O2", "-lm", a lone "-" or a final "-I" without its
            // value, is dropped.
            c.inputs.push_back(w);
        }
    }
    return c;
}

bool hostcc_readable(const char* tool, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: error: %s: %s\n", tool, path.c_str(), std::strerror(errno));
        return false;
    }
    char buf[8192];
    // Opening is not proof enough: on Linux a directory opens for reading and fails only at the
    // first read. A short read ends the loop, and ferror then tells an error from the end of the
    // file.
    while (std::fread(buf, 1, sizeof buf, f) == sizeof buf) {
    }
    const bool bad = std::ferror(f);
    // Saved before fclose, which may change errno.
    const int err = errno;
    std::fclose(f);
    if (bad) std::fprintf(stderr, "%s: error: %s: cannot be read: %s\n", tool, path.c_str(), std::strerror(err));
    return !bad;
}

int hostcc_run(const char* tool, const HostccCommand& command, const std::vector<std::string>& extra) {
    if (!runnable(tool)) return 1;
    std::vector<std::string> args = {hostcc_path()};
    args.insert(args.end(), command.options.begin(), command.options.end());
    // The extra words come last, after the options taken from the command.
    args.insert(args.end(), extra.begin(), extra.end());
    return standin_run(std::move(args));
}

int hostcc_check(const char* tool, const HostccCommand& command, const std::string& source) {
    return hostcc_run(tool, command, {"-fsyntax-only", source});
}
