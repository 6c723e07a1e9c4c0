// Stand-in for the Vexa compiler and archiver (vexa-gcc, vexa-ar), and, in a
// test's private copy of the installation, for any program the front ends
// start (qvt, stowr, zorc, zorc18). Each run is appended to the log named by
// QV_STANDIN_LOG in the multi-call stand-in's layout: "tool", "argc", one
// "arg" line per argument, "cmdfile" and one "word" per word of a lone @
// command file (read with our own argument-file reader), the three message
// formats of the environment, then "end". It also answers what the front
// ends ask of these programs:
//   --target-help   (vexa-gcc) target options, "Known MCU names" and the rest
//   --chipinforaw   (zorc, zorc18) one "NAME:ARCH" line per device INI file of
//                   the installation's zor/dat/ini for that driver's families
//   a compile       (vexa-gcc, any other command) what the compiler is asked
//                   for, as a compiler fails or does it: no input, or an input
//                   it cannot read, is an error naming it; every C source is
//                   checked by the host's C compiler (hostcc.h), whose
//                   diagnostics and status are the run's; then -E writes the
//                   preprocessed source (the host compiler's), -S an assembler
//                   file, -c an object and a link the program (ELF files for
//                   the Vexa machine holding no code), each named by -o or
//                   after the input as a compiler names them; with -### the
//                   compile is shown on standard error and nothing is done
//   an archive      (vexa-ar) an error for a key with no operation letter and
//                   for a member to add that it cannot read
//   a macro dump     (--info=defvals from qvt-cc, or -dM) the predefined
//                    macros and the include search list, as a compiler
//                    preprocessing with -dM -v prints them: <own dir>/../include
//                    and the directory of QV_STANDIN_INCLUDE when set. As a
//                    driver beside the real preprocessor (zor/bin/macrox) it
//                    runs that on the C source with the macros and directories.
// and on request:
//   QV_STANDIN_SAVECMD=path  copies a lone @ command file to path
//   QV_STANDIN_OMIT=name     leaves that macro out of the dump
//   QV_STANDIN_PCODE=1       writes <base>.parq, a p-code file, for -o<base>
//                            (in the directory of --outdir= when base has none)
//   QV_STANDIN_OUTPUT=text   writes the text on standard output
//   QV_STANDIN_STATUS=n      exits with n
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alert.h"
#include "getargs.h"
#include "hostcc.h"
#include "standin.h"

const char* component_name = "standin";
void cleanup(int status) { std::exit(status); }

namespace {

// The Vexa parts this compiler knows; deviceSupport.xml lists the same.
constexpr const char* VEXA_PARTS[] = {"vexa8a16", "vexa16b32", "vexa32c64", "vx8d16"};

void target_help() {
    std::printf("Target specific options:\n");
    std::printf("The following options are specific to the VEXA target:\n");
    std::printf("  -mmcu=MCU                   Select the target MCU.\n");
    std::printf("  -mdevice=DEVICE             Select the device description.\n");
    std::printf("  -mconst-data-in-progmem     Keep constant data in program memory.\n");
    std::printf("Assembler options\n");
    std::printf("  -mno-skip-bug               Do not warn about skipped two-word instructions.\n");
    std::printf("Known MCU names:\n");
    std::printf("  vexa1");
    for (const char* p : VEXA_PARTS) std::printf(" %s", p);
    std::printf("\nLinker options\n  --pmem-wrap-around=SIZE     Wrap around program memory.\n");
}

std::string own_dir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, n > 0 ? std::size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Devices of the installation's INI files: 18-family ones for zorc18,
// the others for zorc.
void chip_info(bool family18) {
    std::string dir = own_dir() + "/../dat/ini";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> lines;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
        std::ifstream in(dir + "/" + name);
        std::string line, device, arch;
        while (std::getline(in, line)) {
            if (device.empty() && line.size() > 2 && line[0] == '[') device = line.substr(1, line.find(']') - 1);
            if (line.rfind("ARCH=", 0) == 0) arch = line.substr(5);
        }
        if (!device.empty() && (arch.rfind("ZOR18", 0) == 0) == family18) lines.push_back(device + ":" + arch);
    }
    ::closedir(d);
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
}

constexpr const char* PREDEFINED[] = {"__QV", "__QVT", "__QV__", "__QVT__"};

// The include directories of the search list.
std::vector<std::string> include_dirs() {
    std::vector<std::string> dirs = {own_dir() + "/../include"};
    if (const char* extra = std::getenv("QV_STANDIN_INCLUDE")) dirs.emplace_back(extra);
    return dirs;
}

bool omitted(const char* macro) {
    const char* omit = std::getenv("QV_STANDIN_OMIT");
    return omit && std::strcmp(omit, macro) == 0;
}

// The dump a compiler gives for -dM -E with -v.
void macro_dump() {
    for (const char* m : PREDEFINED)
        if (!omitted(m)) std::printf("#define %s 1\n", m);
    std::printf("#include \"...\" search starts here:\n#include <...> search starts here:\n");
    for (const std::string& d : include_dirs()) std::printf(" %s\n", d.c_str());
    std::printf("End of search list.\n");
}

// The same through the real preprocessor beside this program: its exit
// status, or -1 when there is none (or no C source).
int macrox_dump(const std::vector<std::string>& words) {
    std::string macrox = own_dir() + "/macrox";
    std::string source;
    for (const std::string& w : words)
        if (w.size() > 2 && w.compare(w.size() - 2, 2, ".c") == 0) source = w;
    if (source.empty() || ::access(macrox.c_str(), X_OK) != 0) return -1;
    std::vector<std::string> args = {macrox, "-dM", "-V"};
    for (const char* m : PREDEFINED)
        if (!omitted(m)) args.push_back(std::string("-D") + m + "=1");
    for (const std::string& d : include_dirs()) args.push_back("-I" + d);
    args.push_back(source);
    return standin_run(std::move(args));
}

// The output name of -o, placed in --outdir's directory when it has none.
void write_pcode(const std::vector<std::string>& words) {
    std::string base, outdir;
    for (const std::string& w : words) {
        if (w.size() > 2 && w.compare(0, 2, "-o") == 0) base = w.substr(2);
        if (w.compare(0, 9, "--outdir=") == 0) outdir = w.substr(9);
    }
    if (base.empty()) return;
    if (base.find('/') == std::string::npos && !outdir.empty()) base = outdir + "/" + base;
    std::ofstream out(base + ".parq", std::ios::binary);
    out << "Version 2.32 OMBREL Software Intermediate Code\n[v _x `i ]\n";
}

// ---- a compile ---------------------------------------------------------------------

// The machine number of the Vexa GNU tools' ELF files.
constexpr uint16_t kVexaMachine = 83;

// An ELF32 little-endian file of the given type (1 relocatable, 2
// executable) for the Vexa machine, with no sections: enough for a reader
// of its header.
bool write_elf(const std::string& path, uint16_t type) {
    unsigned char h[52] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    put16(16, type);
    put16(18, kVexaMachine);
    h[20] = 1;  // e_version
    put16(40, sizeof h);  // e_ehsize
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

std::string stem_of(const std::string& input) {
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The output that -o names (joined or alone), or empty.
std::string output_of(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "-o" && i + 1 < words.size()) out = words[++i];
        else if (words[i].size() > 2 && words[i].compare(0, 2, "-o") == 0) out = words[i].substr(2);
    }
    return out;
}

bool has_word(const std::vector<std::string>& words, const char* w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

int cannot_write(const std::string& path) {
    std::fprintf(stderr, "vexa-gcc: error: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

// One output per input for -E, -S and -c; one program for a link.
int write_compile_outputs(const std::vector<std::string>& words, const HostccCommand& command) {
    const std::string out = output_of(words);
    const bool pre = has_word(words, "-E"), assemble_only = has_word(words, "-S"), object = has_word(words, "-c");
    if (!pre && !assemble_only && !object) {
        const std::string program = out.empty() ? "a.out" : out;
        return write_elf(program, 2) ? 0 : cannot_write(program);
    }
    if (!out.empty() && command.inputs.size() > 1) {
        std::fprintf(stderr, "vexa-gcc: fatal error: cannot specify '-o' with '-c', '-S' or '-E' with multiple files\n");
        return 1;
    }
    for (const std::string& input : command.inputs) {
        if (pre) {
            std::vector<std::string> extra = {"-E", input};
            if (!out.empty()) extra.insert(extra.end(), {"-o", out});
            if (int rc = hostcc_run("vexa-gcc", command, extra)) return rc;
            continue;
        }
        const std::string name = !out.empty() ? out : stem_of(input) + (assemble_only ? ".s" : ".o");
        const bool ok = assemble_only ? write_text(name, "; " + input + "\n\t.text\n") : write_elf(name, 1);
        if (!ok) return cannot_write(name);
    }
    return 0;
}

// A compile: the inputs read, the C sources checked (the compiler's own
// include directories searched after the ones given), the outputs written.
int compile(const std::vector<std::string>& words) {
    HostccCommand command = hostcc_command(words);
    for (const std::string& d : include_dirs()) command.options.push_back("-isystem" + d);
    if (command.inputs.empty()) {
        std::fprintf(stderr, "vexa-gcc: fatal error: no input files\ncompilation terminated.\n");
        return 1;
    }
    for (const std::string& input : command.inputs)
        if (!hostcc_readable("vexa-gcc", input)) return 1;
    for (const std::string& input : command.inputs)
        if (ends_with(input, ".c"))
            if (int rc = hostcc_check("vexa-gcc", command, input)) return rc;
    return write_compile_outputs(words, command);
}

// An archiver command as the archiver fails it: a key word with no operation
// letter, or a member to add that cannot be read, is an error (nothing else
// is done: the archive itself is not kept).
int archive(const std::vector<std::string>& words) {
    if (has_word(words, "--version")) return 0;
    // the key: the first word of letters (a '-' before them) holding an
    // operation; words of modifiers alone (-v) may stand before it
    size_t k = 0;
    std::string key;
    for (; k < words.size() && key.empty(); k++) {
        const std::string w = words[k].substr(words[k].rfind("-", 0) == 0 ? 1 : 0);
        if (words[k].rfind("--", 0) == 0 || w.empty() || w.find_first_not_of("abcdilmNoOPpqrsStTuUvVx") != w.npos) {
            if (words[k][0] != '-') break;
            continue;
        }
        if (w.find_first_of("dmpqrstx") != std::string::npos) key = w;
    }
    k--;
    if (key.empty()) {
        std::fprintf(stderr, "vexa-ar: no operation specified\n");
        return 1;
    }
    if (key.find_first_of("qr") != std::string::npos)
        for (size_t i = k + 2; i < words.size(); ++i)
            if (!hostcc_readable("vexa-ar", words[i])) return 1;
    return 0;
}

// -###: the compile it would run, shown and not run.
void show_compile(const char* tool, const std::vector<std::string>& words) {
    std::string line = std::string(" \"") + tool + "\"";
    for (const std::string& w : words)
        if (w != "-###") line += " \"" + w + "\"";
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The words that ask the compiler about itself rather than to compile.
bool a_query(const std::vector<std::string>& words) {
    for (const char* q : {"--target-help", "--help", "--version", "-dM", "--info=defvals", "-dumpversion"})
        if (has_word(words, q)) return true;
    return false;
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
        if (const char* save = std::getenv("QV_STANDIN_SAVECMD")) {
            std::ifstream in(argv[1] + 1, std::ios::binary);
            std::ofstream out(save, std::ios::binary);
            out << in.rdbuf();
        }
        if (std::freopen(argv[1] + 1, "r", stdin)) {
            char** words = getargs(nullptr, tool);
            int n = getargs_count();
            seen.clear();
            for (int i = 1; i < n; ++i) {
                log += std::string("word ") + words[i] + "\n";
                seen.emplace_back(words[i]);
            }
            // a word the reader had to cut (917) fails the run: nothing is
            // done on what was cut
            if (alert_failed()) return 1;
        } else {
            log += "cmdfile-unreadable\n";
        }
    }
    for (const char* v : {"OBC_ERR_FORMAT", "OBC_WARN_FORMAT", "OBC_MSG_FORMAT"}) {
        const char* e = std::getenv(v);
        log += std::string("env ") + v + (e ? std::string("=") + e : std::string(" unset")) + "\n";
    }
    log += "end\n";
    if (const char* path = std::getenv("QV_STANDIN_LOG")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fwrite(log.data(), 1, log.size(), f);
            std::fclose(f);
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "--target-help") == 0) target_help();
    if (argc == 2 && std::strcmp(argv[1], "--chipinforaw") == 0) chip_info(std::strcmp(tool, "zorc18") == 0);
    if (std::find(seen.begin(), seen.end(), "--info=defvals") != seen.end() ||
        std::find(seen.begin(), seen.end(), "-dM") != seen.end()) {
        int rc = std::strcmp(tool, "vexa-gcc") == 0 ? -1 : macrox_dump(seen);
        if (rc > 0) return rc;
        if (rc < 0) macro_dump();
    }
    if (const char* p = std::getenv("QV_STANDIN_PCODE"); p && std::strcmp(p, "1") == 0) write_pcode(seen);
    if (const char* text = std::getenv("QV_STANDIN_OUTPUT")) std::printf("%s\n", text);
    const char* status = std::getenv("QV_STANDIN_STATUS");
    if (status) return std::atoi(status);
    if (std::strcmp(tool, "vexa-gcc") == 0 && has_word(seen, "-###")) {
        show_compile(tool, seen);
        return 0;
    }
    if (std::strcmp(tool, "vexa-gcc") == 0 && !a_query(seen)) return compile(seen);
    if (std::strcmp(tool, "vexa-ar") == 0 && !has_word(seen, "--help")) return archive(seen);
    return 0;
}
