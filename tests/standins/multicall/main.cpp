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
// Playing an outside pass of the drivers (clang, cgzor (cgzor.cpp), cgzor18, aszor18, weldor,
// mergula, travon) it insists on the calling protocol, one argument "@file",
// fails with status 2 otherwise, and writes the file named after each "-o"
// and each "-M" (a map): the canned minimum, or the scenario file
// QV_STANDIN_SCENARIO/<tool>.out (or <tool>.map) when that exists; the linker
// also writes the symbol file of "-h+" and the CMF file of "--cmf=" (scenario
// files <tool>.sym and <tool>.cmf); the code
// generator also reads and rewrites the metadata file of "--metadata=" (or
// copies <tool>.dat of the scenario over it).
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgzor.h"
#include "getargs.h"
#include "metadata.h"

const char* component_name = "standin";
void cleanup(int status) { std::exit(status); }

namespace {

const char* const outside_passes[] = {"clang", "cgzor", "cgzor18", "aszor18", "weldor", "mergula", "travon"};

bool is_outside_pass(const char* tool) {
    for (const char* p : outside_passes)
        if (std::strcmp(p, tool) == 0) return true;
    return false;
}

// What each pass writes when no scenario replaces it.
std::string canned_output(const std::string& tool) {
    if (tool == "clang") return "Version 3.2 OMBREL Software Intermediate Code\n";
    if (tool == "cgzor18") return "\tpsect\ttext,class=CODE,reloc=2\n_main:\n\treturn\n";
    if (tool == "aszor18") return std::string("object of the assembler stand-in\n");
    if (tool == "weldor") return "linked by the linker stand-in\n";
    return tool + " output\n";
}

// The linker's symbol file: global symbols, then the sections the drivers skip.
std::string canned_symbols() {
    return "__Ltext 0 text 0\n"
           "__Htext 10 text 0\n"
           "_main 0 text 0\n"
           "__end_of_main A text 0\n"
           "%segments\n"
           "text 0 10\n"
           "%locals\n";
}

// The linker's CMF file: every section, in order.
std::string canned_cmf() {
    return "%CMF\n"
           "%PSECTS\n"
           "$t.obj\n"
           "text CODE 0 0 0 10 1\n"
           "%UNUSED\n"
           "CODE 10-3FFF 1\n"
           "RAM 60-2FF 1\n"
           "%LINETAB\n"
           "%SYMTAB\n"
           "_main 0 0 CODE 0 text t.obj\n"
           "%SPLITSTAB\n"
           "%DABS\n"
           "%SEGMENTS\n"
           "text 0 0 0 10 1\n"
           "%NOTES\n";
}

std::string canned_map() {
    return "Linker command line:\n\n"
           "Memory Summary:\n"
           "    Program space        used     0h (     0) of  4000h bytes   (  0.0%)\n";
}

bool copy_scenario(const std::string& tool, const char* ext, const std::string& to) {
    const char* dir = std::getenv("QV_STANDIN_SCENARIO");
    if (!dir) return false;
    FILE* in = std::fopen((std::string(dir) + "/" + tool + "." + ext).c_str(), "rb");
    if (!in) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    char buf[4096];
    size_t n;
    while (out && (n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
    std::fclose(in);
    if (out) std::fclose(out);
    return true;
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
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        md_write(md, out);
        std::fclose(out);
    }
    md_destroy(md);
}

void write_outputs(const std::string& tool, const std::vector<std::string>& words) {
    if (tool == "cgzor") return cgzor_write_outputs(words);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (tool == "cgzor18" && w.compare(0, 11, "--metadata=") == 0) {
            if (!copy_scenario(tool, "dat", w.substr(11))) rewrite_metadata(w.substr(11));
            continue;
        }
        if (tool == "weldor" && w.compare(0, 3, "-h+") == 0 && w.size() > 3) {
            if (!copy_scenario(tool, "sym", w.substr(3))) write_text(w.substr(3), canned_symbols());
            continue;
        }
        if (tool == "weldor" && w.compare(0, 6, "--cmf=") == 0 && w.size() > 6) {
            if (!copy_scenario(tool, "cmf", w.substr(6))) write_text(w.substr(6), canned_cmf());
            continue;
        }
        if ((w == "-o" && i + 1 < words.size()) || (w.size() > 2 && w.compare(0, 2, "-o") == 0)) {
            const std::string out = w == "-o" ? words[i + 1] : w.substr(2);
            if (!copy_scenario(tool, "out", out)) write_text(out, canned_output(tool));
        } else if (words[i].size() > 2 && words[i].compare(0, 2, "-M") == 0) {
            const std::string map = words[i].substr(2);
            if (!copy_scenario(tool, "map", map)) write_text(map, canned_map());
        }
    }
}

// The failure switches, unless QV_STANDIN_ONLY names another tool.
const char* request(const char* name, const char* tool) {
    const char* only = std::getenv("QV_STANDIN_ONLY");
    if (only && std::strcmp(only, tool) != 0) return nullptr;
    return std::getenv(name);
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
    if (const char* secs = request("QV_STANDIN_SLEEP", tool)) ::sleep(unsigned(std::atoi(secs)));
    if (const char* text = request("QV_STANDIN_STDERR", tool)) {
        FILE* to = stderr;
        for (const std::string& a : seen)
            if (a.size() > 3 && a.compare(0, 3, "-E+") == 0) to = std::fopen(a.c_str() + 3, "a");
        if (to) {
            std::fprintf(to, "%s\n", text);
            std::fflush(to);
        }
    }
    if (const char* sig = request("QV_STANDIN_SIGNAL", tool)) {
        std::signal(std::atoi(sig), SIG_DFL);
        std::raise(std::atoi(sig));
    }
    const char* status = request("QV_STANDIN_STATUS", tool);
    if (status && std::atoi(status) != 0) return std::atoi(status);
    if (pass) write_outputs(tool, seen);
    return 0;
}
