// Multi-call stand-in: plays the program it is named after. Each run is
// appended to the log named by QV_STANDIN_LOG: the name it ran as, its
// arguments, the words of a lone @ command file (read with our own
// argument-file reader), the message formats of its environment and where
// its standard streams point. It fails on request:
//   QV_STANDIN_STDERR=text  writes the text and a line end on standard error
//                           (appended to the file of a -E+name argument, as
//                           a driver does)
//   QV_STANDIN_STATUS=n     exits with n
//   QV_STANDIN_SIGNAL=n     ends itself with signal n
//   QV_STANDIN_SLEEP=n      sleeps n seconds first (an interrupt can land)
//   QV_STANDIN_ONLY=tool    the four above apply to that tool only
// Playing an outside pass of the drivers (clang, cgzor (cgzor.cpp), cgzor18,
// aszor18, mergula, travon) it insists on the calling protocol, one argument "@file", fails
// with status 2 otherwise, and writes the files the driver reads back: the
// canned minimum, or the scenario file QV_STANDIN_SCENARIO/<tool>.<ext>
// when that exists:
//   clang    the p-code file of "-o<file>" (out), once the source passed
//            the check a real front end makes: a source it cannot read is
//            an error naming it, and the host's C compiler (hostcc.h)
//            checks it with the definitions, include directories, standard
//            and warnings given (the target's qualifiers read as nothing);
//            its diagnostics and status are the run's. With -E
//            (preprocessing) the real preprocessor beside it (macrox) runs
//            on the source with the definitions, include directories and
//            forced includes given, -dM for a macro dump and -v for the
//            search list, and its status is the run's
//   cgzor18  the assembly of "-A<file>" (out); the metadata file of
//            "--md=<file>", read and written back (or dat), with the printf
//            attribute of QV_STANDIN_PRINTF=name:bits when set; the function
//            data of "--funcdat=<file>" (fnd)
//   aszor18  the object of "-o<file>" (out): a real object of our format,
//            one psect "text" of class CODE with a global symbol for every
//            label that starts a line of the input, so the linker can
//            link it; with -a the input text itself
//   mergula  the log of "-logfile=<file>" (hxl)
//   travon   the debug file beside the HEX input, named after the format
//            of "-o<format>" (out)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cgzor.h"
#include "getargs.h"
#include "hostcc.h"
#include "standin.h"
#include "objdesc.h"
#include "metadata.h"

const char* component_name = "standin";
void cleanup(int status) { std::exit(status); }

namespace {

const char* const outside_passes[] = {"clang", "cgzor", "cgzor18", "aszor18", "mergula", "travon"};

bool is_outside_pass(const char* tool) {
    for (const char* p : outside_passes)
        if (std::strcmp(p, tool) == 0) return true;
    return false;
}

// What each pass writes when no scenario replaces it.
std::string canned_output(const std::string& tool) {
    if (tool == "clang") return "Version 3.2 OMBREL Software Intermediate Code\n";
    if (tool == "cgzor18") return "\tpsect\ttext,class=CODE,reloc=2\n_main:\n\treturn\n";
    return tool + " output\n";
}

void write_text(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// The code generator reads the driver's metadata file and writes it back,
// as the real one does after adding what it learnt about the program.
void rewrite_metadata(const std::string& path) {
    Metadata* md = md_new();
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        md_read(md, in);
        std::fclose(in);
    }
    md_setGenAttr(md, "any_standin___", 1);
    // The printf features a program uses, as the real one reports them.
    if (const char* p = std::getenv("QV_STANDIN_PRINTF"); p && std::strchr(p, ':'))
        md_setPrintfAttr(md, std::string(p, std::strchr(p, ':')).c_str(),
                         std::strtoull(std::strchr(p, ':') + 1, nullptr, 0));
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        md_write(md, out);
        std::fclose(out);
    }
    md_destroy(md);
}

// The object of an assembly input: its line-starting labels as globals of
// one code psect, two bytes each.
std::vector<uint8_t> assembled_object(const std::string& input) {
    std::string desc = "ident ZOR18 3.11\npsect text GLOBAL\nxpsect text class=CODE\n";
    std::string syms, bytes = " 12 00";
    unsigned offset = 0;
    if (FILE* in = std::fopen(input.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, in)) {
            size_t n = 0;
            while (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_' || line[n] == '?' ||
                   line[n] == '$')
                n++;
            if (n == 0 || line[n] != ':' || std::isdigit(static_cast<unsigned char>(line[0]))) continue;
            syms +=
                (syms.empty() ? "sym " : " ; ") + std::string(line, n) + " " + std::to_string(offset) + " text GLOBAL";
            if (offset) bytes += " 12 00";
            offset += 2;
        }
        std::fclose(in);
    }
    if (!syms.empty()) desc += syms + "\n";
    desc += "text 0 text" + bytes + "\nend\n";
    std::vector<uint8_t> out;
    std::string error;
    objdesc_compile(desc, out, error);
    return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

bool starts(const std::string& w, const char* prefix, std::string* rest) {
    const size_t n = std::strlen(prefix);
    if (w.size() <= n || w.compare(0, n, prefix) != 0) return false;
    *rest = w.substr(n);
    return true;
}

std::string own_dir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, n > 0 ? std::size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// The C99 front end preprocessing (-E): the same work done by macrox, with
// the front end's options turned into macrox's. Its exit status, or -1 when
// macrox is not beside this program.
int clang_preprocess(const std::vector<std::string>& words) {
    std::string macrox = own_dir() + "/macrox";
    if (::access(macrox.c_str(), X_OK) != 0) return -1;
    std::vector<std::string> args = {macrox}, files(2);
    std::set<std::string> defined;  // names the -D options define, in order
    std::string v;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (starts(w, "-D", &v)) defined.insert(v.substr(0, v.find('=')));
        // -U of a name not defined before: clang's own predefined names (the
        // drivers undefine some), or none at all; clang is silent about
        // either, while macrox would warn, so they stay behind
        if (starts(w, "-U", &v) && !defined.erase(v)) continue;
        if (w.rfind("-D", 0) == 0 || w.rfind("-U", 0) == 0 || w.rfind("--include=", 0) == 0 || w == "-dM" || w == "-H")
            args.push_back(w);
        else if (starts(w, "-isystem", &v) || starts(w, "-I", &v))
            args.push_back("-I" + v);
        else if ((w == "-isystem" || w == "-I") && i + 1 < words.size())
            args.push_back("-I" + words[++i]);
        else if (w == "-include" && i + 1 < words.size())
            args.push_back("--include=" + words[++i]);
        else if (w == "-v")
            args.push_back("-V");
        else if (starts(w, "-o", &v))
            files[1] = v;
        else if (!w.empty() && w[0] != '-')
            files[0] = w;
    }
    if (files[0].empty()) return -1;
    args.push_back(files[0]);
    if (!files[1].empty()) args.push_back(files[1]);
    return standin_run(std::move(args));
}

// The C99 front end's check of its source before it writes p-code: 0, or
// the failure's status.
int c99_check(const std::vector<std::string>& words) {
    const HostccCommand command = hostcc_command(words);
    if (command.inputs.empty()) {
        std::fprintf(stderr, "clang: error: no input files\n");
        return 1;
    }
    for (const std::string& source : command.inputs) {
        if (!hostcc_readable("clang", source)) return 1;
        if (int rc = hostcc_check("clang", command, source)) return rc;
    }
    return 0;
}

// The run's status: 0, or the failure of the work it handed on.
int write_outputs(const std::string& tool, const std::vector<std::string>& words) {
    if (tool == "cgzor") {
        cgzor_write_outputs(words);
        return 0;
    }
    const bool preprocess = std::find(words.begin(), words.end(), "-E") != words.end();
    if (tool == "clang" && !preprocess)
        if (int rc = c99_check(words)) return rc;
    if (tool == "clang" && preprocess) {
        std::string out;
        for (const std::string& w : words) starts(w, "-o", &out);
        if (out.empty() || !standin_copyScenario(tool.c_str(), "out", out)) {
            const int rc = clang_preprocess(words);
            if (rc >= 0) return rc;
        }
    }
    std::string v;
    std::string hex;  // the HEX input of the debug converter
    for (const std::string& w : words)
        if (w.size() > 4 && w.compare(w.size() - 4, 4, ".hex") == 0) hex = w;
    for (const std::string& w : words) {
        if (tool == "cgzor18" && starts(w, "--md=", &v)) {
            if (!standin_copyScenario(tool.c_str(), "dat", v)) rewrite_metadata(v);
        } else if (tool == "cgzor18" && starts(w, "--funcdat=", &v)) {
            if (!standin_copyScenario(tool.c_str(), "fnd", v)) write_text(v, "");
        } else if (tool == "cgzor18" && starts(w, "-A", &v)) {
            if (!standin_copyScenario(tool.c_str(), "out", v)) write_text(v, canned_output(tool));
        } else if (tool == "aszor18" && starts(w, "-o", &v)) {
            // With -a the output is assembly text: the input, as it came.
            const bool text = std::find(words.begin(), words.end(), "-a") != words.end();
            if (standin_copyScenario(tool.c_str(), "out", v)) continue;
            if (text && v != words.back()) standin_copyFile(words.back(), v);
            else if (!text) write_bytes(v, assembled_object(words.back()));
        } else if (tool == "clang" && starts(w, "-o", &v)) {
            if (!standin_copyScenario(tool.c_str(), "out", v)) write_text(v, canned_output(tool));
        } else if (tool == "mergula" && starts(w, "-logfile=", &v)) {
            if (!standin_copyScenario(tool.c_str(), "hxl", v)) write_text(v, "");
        } else if (tool == "travon" && starts(w, "-o", &v) && !hex.empty()) {
            const std::string out = hex.substr(0, hex.size() - 3) + v;
            if (!standin_copyScenario(tool.c_str(), "out", out)) write_text(out, canned_output(tool));
        }
    }
    return 0;
}


std::string stream_target(int fd) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return "closed";
    return std::string(buf, std::size_t(n));
}

}  // namespace

int main(int argc, char** argv) {
    const char* tool = std::strrchr(argv[0], '/');
    tool = tool ? tool + 1 : argv[0];
    std::string log = std::string("tool ") + tool + "\n";
    log += "argc " + std::to_string(argc - 1) + "\n";
    std::vector<std::string> seen;  // the arguments, or the command file's words
    for (int i = 1; i < argc; ++i) {
        log += std::string("arg ") + argv[i] + "\n";
        seen.emplace_back(argv[i]);
    }
    if (argc == 2 && argv[1][0] == '@') {
        log += std::string("cmdfile ") + (argv[1] + 1) + "\n";
        if (std::freopen(argv[1] + 1, "r", stdin)) {
            char** words = getargs(nullptr, tool);
            int n = getargs_count();
            seen.clear();
            for (int i = 1; i < n; ++i) {
                log += std::string("word ") + words[i] + "\n";
                seen.emplace_back(words[i]);
            }
        } else {
            log += "cmdfile-unreadable\n";
        }
    }
    for (const char* v : {"OBC_ERR_FORMAT", "OBC_WARN_FORMAT", "OBC_MSG_FORMAT"}) {
        const char* e = std::getenv(v);
        log += std::string("env ") + v + (e ? std::string("=") + e : std::string(" unset")) + "\n";
    }
    const bool pass = is_outside_pass(tool);
    const bool protocol_ok = argc == 2 && argv[1][0] == '@' && log.find("cmdfile-unreadable") == std::string::npos;
    if (pass && !protocol_ok) log += "protocol-error\n";
    log += "stdout " + stream_target(1) + "\n";
    log += "stderr " + stream_target(2) + "\n";
    log += "end\n";
    // The stand-in's own processor time, so that a benchmark can tell the
    // driver's share of a run from its passes'.
    rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    log += "cpu-usec " +
           std::to_string((self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000000L + self.ru_utime.tv_usec +
                          self.ru_stime.tv_usec) +
           "\n";
    if (const char* path = std::getenv("QV_STANDIN_LOG")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fwrite(log.data(), 1, log.size(), f);
            std::fclose(f);
        }
    }
    if (pass && !protocol_ok) {
        std::fprintf(stderr, "%s: expected one argument, @ and a response file\n", tool);
        return 2;
    }
    if (const char* secs = standin_request("QV_STANDIN_SLEEP", tool)) ::sleep(unsigned(std::atoi(secs)));
    if (const char* text = standin_request("QV_STANDIN_STDERR", tool)) {
        FILE* to = stderr;
        for (const std::string& a : seen)
            if (a.size() > 3 && a.compare(0, 3, "-E+") == 0) to = std::fopen(a.c_str() + 3, "a");
        if (to) {
            std::fprintf(to, "%s\n", text);
            std::fflush(to);
        }
    }
    if (const char* sig = standin_request("QV_STANDIN_SIGNAL", tool)) {
        std::signal(std::atoi(sig), SIG_DFL);
        std::raise(std::atoi(sig));
    }
    const char* status = standin_request("QV_STANDIN_STATUS", tool);
    if (status && std::atoi(status) != 0) return std::atoi(status);
    return pass ? write_outputs(tool, seen) : 0;
}
