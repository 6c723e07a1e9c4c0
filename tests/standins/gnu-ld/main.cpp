// vexa-ld: a stand-in for the GNU linker of the Vexa toolchain, for tests of
// vexa-pa. It reads the real input objects and archives it is given (with
// libelf), resolves their global symbols, and answers the options vexa-pa
// relies on: the version probe, the cross-reference table, the output file
// name, the garbage-collected sections and the LTO plugin's claim lines. Its
// link writes an ELF32 executable holding the code of the kept sections.
//
// Environment, for tests:
//   VEXA_LD_LOG=file       append each run's arguments (one line, blank-separated)
//   VEXA_LD_VERSION=text   version text in place of the GNU one
//   VEXA_LD_EXIT=n         end every link (not --version) with status n
//   VEXA_LD_EXIT_FINAL=n   the same, for links without --cref only
//   VEXA_LD_NOISE=n        write n bytes to standard output and to standard error
//   VEXA_LD_LINGER=s       leave a process behind holding standard error for s seconds
//   VEXA_LD_SIGNAL=n       end by signal n at once (after logging)
//
// A plugin (-plugin) claims every input whose name ends with ".lto": the file
// (an ELF object like any other) is copied to NAME.ltrans.o, which takes its
// place; -plugin-opt=-print-claimed-input reports both, -plugin-opt=-nop
// claims nothing, and the copy is removed at the end unless
// -plugin-opt=-keep-output is given.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Loads the inputs in command-line order into one Linker, whose add() settles global names as they
// arrive, so an archive gives only members that define a name still undefined at that point. Once
// no name is left undefined, reachable() follows relocations from the entry's section to find the
// kept sections, and main prints the reports before writeOutput() joins the code. Relocations
// serve only as edges of that graph: section bytes go out unpatched. Errors end the process
// through die().
const char* kProg = "vexa-ld";

struct Section {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    // Stays empty for SHT_NOBITS sections, which have a size but no bytes in the file.
    std::vector<uint8_t> bytes;
    // At least 1 after readObject(), because writeOutput() divides by it.
    uint64_t align = 1;
};

struct Symbol {
    std::string name;
    unsigned bind = 0, type = 0;
    // The raw ELF index: SHN_UNDEF marks a reference, and reserved values from SHN_LORESERVE up
    // name no entry of Object::sections.
    uint32_t shndx = 0;
};

// One edge of the reachability graph: the patched section needs whatever the symbol names. Offset,
// type and addend are dropped, since nothing is patched.
struct Reloc {
    uint32_t target = 0;  // patched section
    uint32_t symbol = 0;
};

// Holds copies of all it needs, so the libelf handle and the descriptor can be closed once it is
// filled. Positions match the ELF indexes, which lets shndx and Reloc::symbol be used directly as
// subscripts.
struct Object {
    std::string display;            // "a.o" or "lib.a(m.o)"
    std::vector<Section> sections;  // by ELF index
    std::vector<Symbol> symbols;    // the symbol table, from index 0
    std::vector<Reloc> relocs;
};

// Copies the file behind fd (from its start) into the output as it stands.
bool copy_into(int fd, const std::string& output) {
    // Without O_CREAT or O_TRUNC: the target must exist already and is written through, which
    // suits a device or FIFO.
    int out = open(output.c_str(), O_WRONLY);
    if (out < 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
    char buf[8192];
    ssize_t n;
    bool ok = true;
    while (ok && (n = read(fd, buf, sizeof buf)) > 0) ok = write(out, buf, size_t(n)) == n;
    // The close comes first so that it happens after a failed write too. A final n of 0 means end
    // of file, while -1 is a read error; a short write has already cleared ok.
    return close(out) == 0 && ok && n == 0;
}

[[noreturn]] void die(const std::string& msg, int status = 1) {
    std::cerr << kProg << ": " << msg << std::endl;
    std::exit(status);
}

// Returns false for anything but a readable 32-bit ELF file, perhaps with o partly filled. The
// caller decides what that means: addFile() dies, addArchive() skips the member.
bool readObject(Elf* e, const std::string& display, Object& o) {
    if (elf_kind(e) != ELF_K_ELF || gelf_getclass(e) != ELFCLASS32) return false;
    o.display = display;
    size_t n = 0, strndx = 0;
    if (elf_getshdrnum(e, &n) != 0 || elf_getshdrstrndx(e, &strndx) != 0) return false;
    o.sections.resize(n);
    // Index 0 is ELF's null section; its default entry stays in place to keep the numbering.
    for (size_t i = 1; i < n; ++i) {
        Elf_Scn* scn = elf_getscn(e, i);
        GElf_Shdr sh;
        if (!scn || !gelf_getshdr(scn, &sh)) return false;
        Section& s = o.sections[i];
        const char* nm = elf_strptr(e, strndx, sh.sh_name);
        s.name = nm ? nm : "";
        s.type = sh.sh_type;
        s.flags = sh.sh_flags;
        // ELF allows 0 for "no constraint"; 1 means the same and can be used as a divisor.
        s.align = sh.sh_addralign ? sh.sh_addralign : 1;
        Elf_Data* d = elf_getdata(scn, nullptr);
        if (sh.sh_type != SHT_NOBITS && d && d->d_buf)
            s.bytes.assign(static_cast<uint8_t*>(d->d_buf), static_cast<uint8_t*>(d->d_buf) + d->d_size);
        // The entry size is tested before it divides. A table of 64 bytes with 16-byte entries
        // gives 4 symbols, the null symbol at index 0 included, so that relocation indexes fit.
        if (sh.sh_type == SHT_SYMTAB && sh.sh_entsize && d) {
            for (size_t k = 0; k < sh.sh_size / sh.sh_entsize; ++k) {
                GElf_Sym sym;
                if (!gelf_getsym(d, int(k), &sym)) return false;
                const char* sn = elf_strptr(e, sh.sh_link, sym.st_name);
                o.symbols.push_back({sn ? sn : "", unsigned(GELF_ST_BIND(sym.st_info)),
                                     unsigned(GELF_ST_TYPE(sym.st_info)), sym.st_shndx});
            }
        }
        // Both relocation forms end in the same record; for REL only r_info is carried over, as
        // the symbol index is all that is read from it.
        if ((sh.sh_type == SHT_REL || sh.sh_type == SHT_RELA) && sh.sh_entsize && d) {
            for (size_t k = 0; k < sh.sh_size / sh.sh_entsize; ++k) {
                GElf_Rela r{};
                if (sh.sh_type == SHT_RELA) {
                    if (!gelf_getrela(d, int(k), &r)) return false;
                } else {
                    GElf_Rel rl;
                    if (!gelf_getrel(d, int(k), &rl)) return false;
                    r.r_info = rl.r_info;
                }
                // For a relocation section, sh_info is the index of the section being patched, not
                // of the relocation section itself.
                o.relocs.push_back({sh.sh_info, uint32_t(GELF_R_SYM(r.r_info))});
            }
        }
    }
    return true;
}

struct Options {
    std::string output = "a.out";
    std::string map;
    std::string entry = "main";
    bool cref = false, printGc = false, printOutput = false, gc = false, verbose = false;
    bool plugin = false, pluginNop = false, keepOutput = false, printClaimed = false;
    std::vector<std::string> inputs;
};

// Exact spellings are tested before the general "-plugin-opt=" prefix, which swallows the
// remaining plugin options. An unknown word starting with '-' is fatal, and other words become
// inputs in their given order, which decides how archives resolve.
Options parseArgs(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following word as the value and moves i onto it, so the loop doesn't read that
        // word again as an option or input.
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) die("option '" + a + "' requires an argument");
            return args[++i];
        };
        if (a == "-o")
            o.output = next();
        else if (a.rfind("--output=", 0) == 0)
            o.output = a.substr(9);
        else if (a == "-Map")
            o.map = next();
        else if (a.rfind("-Map=", 0) == 0)
            o.map = a.substr(5);
        else if (a == "-e")
            o.entry = next();
        else if (a == "--cref")
            o.cref = true;
        else if (a == "--print-gc-sections")
            o.printGc = true;
        else if (a == "--print-output-filename")
            o.printOutput = true;
        else if (a == "--gc-sections" || a == "-gc-sections")
            o.gc = true;
        else if (a == "-v" || a == "--verbose")
            o.verbose = true;
        else if (a == "-plugin") {
            // The plugin's path is consumed and dropped; only the fact that a plugin was named
            // counts.
            next();
            o.plugin = true;
        } else if (a == "-plugin-opt=-nop")
            o.pluginNop = true;
        else if (a == "-plugin-opt=-keep-output")
            o.keepOutput = true;
        else if (a == "-plugin-opt=-print-claimed-input")
            o.printClaimed = true;
        else if (a.rfind("-plugin-opt=", 0) == 0 || a == "--no-demangle" || a == "--kvrl-stack-usage")
            ;
        else if (!a.empty() && a[0] == '-')
            die("unrecognized option '" + a + "'");
        else
            o.inputs.push_back(a);
    }
    return o;
}

std::string versionText() {
    const char* v = std::getenv("VEXA_LD_VERSION");
    return v ? v : "GNU ld (Vexa stand-in) 2.40";
}

// Opens in append mode, so successive runs add up in one log. Words are not quoted: one that
// contains a blank can't be told from two.
void logRun(const std::vector<std::string>& args) {
    const char* log = std::getenv("VEXA_LD_LOG");
    if (!log) return;
    std::ofstream out(log, std::ios::app);
    for (size_t i = 0; i < args.size(); ++i) out << (i ? " " : "") << args[i];
    out << "\n";
}

// Writes whole lines of 100 bytes, so the amount is rounded up: a request for 250 takes three
// rounds and puts 300 bytes on each stream. Text that isn't a number counts as 0 and writes
// nothing.
void noise() {
    const char* n = std::getenv("VEXA_LD_NOISE");
    if (!n) return;
    long total = std::atol(n);
    std::string line(99, 'x');
    line += '\n';
    // alternate the streams, so a reader that drains only one of them stalls
    for (long done = 0; done < total; done += 100) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stdout);
}

void linger() {
    const char* s = std::getenv("VEXA_LD_LINGER");
    if (!s) return;
    // The parent goes on without waiting, so the link can end while the child still sleeps.
    if (fork() == 0) {
        // Only standard error stays held: a reader of standard output still sees its end when the
        // parent exits.
        close(STDOUT_FILENO);
        sleep(unsigned(std::atoi(s)));
        // Skips the exit handlers and stdio flushing, which belong to the parent and would
        // otherwise run a second time on inherited buffers.
        _exit(0);
    }
}

struct Linker {
    // In load order; the indexes in definer and in reachable()'s result refer to this vector, so
    // entries must not be moved or removed.
    std::vector<Object> objects;
    std::map<std::string, size_t> definer;  // global symbol -> object
    // Names referenced but not defined so far; a name is never here and in definer at once.
    std::set<std::string> undefined;

    // Merges one object's global symbols into the tables. Local and nameless symbols stay private
    // to the object. The first definition of a name is the one recorded, and a later weak one
    // leaves it in place.
    void add(Object o) {
        // The position the object will get from the push_back at the end, since definer is filled
        // before that.
        size_t idx = objects.size();
        for (const Symbol& s : o.symbols) {
            if (s.bind == STB_LOCAL || s.name.empty()) continue;
            if (s.shndx != SHN_UNDEF) {
                if (!definer.count(s.name))
                    definer[s.name] = idx;
                else if (s.bind != STB_WEAK)
                    die(o.display + ": multiple definition of `" + s.name + "'");
                // A definition settles references from objects loaded earlier; the branch below
                // does the reverse and skips names that already have one.
                undefined.erase(s.name);
            } else if (!definer.count(s.name)) {
                undefined.insert(s.name);
            }
        }
        objects.push_back(std::move(o));
    }

    // The test for pulling in an archive member: it must define a non-local name that is wanted
    // right now.
    bool definesUndefined(const Object& o) const {
        for (const Symbol& s : o.symbols)
            if (s.bind != STB_LOCAL && s.shndx != SHN_UNDEF && undefined.count(s.name)) return true;
        return false;
    }

    // Reads all members first, then adds those that are needed. What counts is the undefined set
    // at this moment, so an archive placed before the object that needs it contributes nothing for
    // that object.
    void addArchive(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY);
        Elf* ar = fd < 0 ? nullptr : elf_begin(fd, ELF_C_READ, nullptr);
        if (!ar || elf_kind(ar) != ELF_K_AR) die(path + ": file format not recognized");
        std::vector<Object> members;
        Elf* m;
        while ((m = elf_begin(fd, ELF_C_READ, ar)) != nullptr) {
            Elf_Arhdr* h = elf_getarhdr(m);
            Object o;
            // Names beginning with '/' are the archive's own symbol and string tables. Members
            // that readObject() refuses are passed over without a message.
            if (h && h->ar_name[0] != '/' && readObject(m, path + "(" + h->ar_name + ")", o))
                members.push_back(std::move(o));
            // Moves the archive on to its next member; without this the next elf_begin() would
            // return the same one. It needs m, so it comes before elf_end(m).
            elf_next(m);
            elf_end(m);
        }
        elf_end(ar);
        close(fd);
        std::vector<bool> taken(members.size());
        // Repeats until a pass adds nothing, because a member can bring new undefined names. With
        // `a` wanted, member 0 defining b and member 1 defining a but needing b, the first pass
        // takes member 1, the second member 0, and the third ends the loop.
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = 0; i < members.size(); ++i)
                if (!taken[i] && definesUndefined(members[i])) {
                    taken[i] = changed = true;
                    // Copied rather than moved, so members keeps its contents and its match with
                    // taken.
                    add(members[i]);
                }
        }
    }

    // Opens path, while display is the name that reports and messages show for the object.
    void addFile(const std::string& path, const std::string& display) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) die("cannot find " + path + ": No such file or directory");
        Elf* e = elf_begin(fd, ELF_C_READ, nullptr);
        // The content decides, not the file's name. The handle is given up because addArchive()
        // opens the file afresh.
        if (e && elf_kind(e) == ELF_K_AR) {
            elf_end(e);
            close(fd);
            addArchive(path);
            return;
        }
        Object o;
        if (!e || !readObject(e, display, o)) die(path + ": file format not recognized");
        elf_end(e);
        close(fd);
        add(std::move(o));
    }

    // Sections kept by garbage collection: those reached from the entry's section.
    std::vector<std::set<uint32_t>> reachable(const std::string& entry) const {
        // One set per object, parallel to objects, holding ELF section indexes.
        std::vector<std::set<uint32_t>> keep(objects.size());
        auto it = definer.find(entry);
        // Without a definition of the entry nothing is reachable, so under --gc-sections all code
        // is dropped.
        if (it == definer.end()) return keep;
        std::vector<std::pair<size_t, uint32_t>> work;
        for (const Symbol& s : objects[it->second].symbols)
            if (s.name == entry && s.shndx != SHN_UNDEF) work.emplace_back(it->second, s.shndx);
        while (!work.empty()) {
            auto [oi, sec] = work.back();
            work.pop_back();
            // Section 0 and the reserved indexes (absolute or common symbols) are no real
            // sections. A failed insert means the section was visited before, which makes cycles
            // of references end.
            if (sec == 0 || sec >= SHN_LORESERVE || !keep[oi].insert(sec).second) continue;
            const Object& o = objects[oi];
            for (const Reloc& r : o.relocs) {
                if (r.target != sec || r.symbol >= o.symbols.size()) continue;
                const Symbol& s = o.symbols[r.symbol];
                // A local or nameless symbol, such as a section symbol, can only mean its own
                // object. Any other goes through definer, even when this object defines it, so the
                // edge leads to the definition that was recorded.
                if (s.shndx != SHN_UNDEF && (s.bind == STB_LOCAL || s.name.empty()))
                    work.emplace_back(oi, s.shndx);
                else if (auto d = definer.find(s.name); d != definer.end())
                    for (const Symbol& t : objects[d->second].symbols)
                        if (t.name == s.name && t.shndx != SHN_UNDEF) work.emplace_back(d->second, t.shndx);
            }
        }
        return keep;
    }
};

void printCref(const Linker& l) {
    // For each name, the files that refer to it, each listed once even if a file has the symbol
    // twice.
    std::map<std::string, std::vector<std::string>> refs;
    for (const Object& o : l.objects)
        for (const Symbol& s : o.symbols)
            if (s.bind != STB_LOCAL && !s.name.empty() && s.shndx == SHN_UNDEF) {
                auto& v = refs[s.name];
                if (std::find(v.begin(), v.end(), o.display) == v.end()) v.push_back(o.display);
            }
    // Joins defined and referenced names; the set also gives the table its sorted order.
    std::set<std::string> names;
    for (auto& [n, i] : l.definer) names.insert(n);
    for (auto& [n, v] : refs) names.insert(n);
    std::cout << "\nCross Reference Table\n\n";
    std::printf("%-50s%s\n", "Symbol", "File");
    std::fflush(stdout);
    for (const std::string& n : names) {
        std::vector<std::string> files;
        // The defining file leads the list, and referring files follow in load order.
        if (auto d = l.definer.find(n); d != l.definer.end()) files.push_back(l.objects[d->second].display);
        for (const std::string& f : refs[n])
            if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
        bool first = true;
        // The name column is 50 wide: a name of 49 characters still leaves one blank before the
        // file, one of 50 would touch it. Clearing first keeps the name from being printed again.
        if (n.size() >= 50) {  // a long name stands on a line of its own
            std::cout << n << "\n";
            first = false;
        }
        for (const std::string& f : files) {
            std::printf("%-50s%s\n", first ? n.c_str() : "", f.c_str());
            first = false;
        }
        std::fflush(stdout);
    }
}

// Joins the code sections in load order into one .text and wraps it in a minimal ELF file: that
// section and the string table with the section names.
void writeOutput(const Options& opt, const Linker& l, const std::vector<std::set<uint32_t>>& keep) {
    std::vector<uint8_t> text;
    for (size_t oi = 0; oi < l.objects.size(); ++oi) {
        const Object& o = l.objects[oi];
        for (uint32_t i = 1; i < o.sections.size(); ++i) {
            const Section& s = o.sections[i];
            if (s.type != SHT_PROGBITS || !(s.flags & SHF_EXECINSTR) || !(s.flags & SHF_ALLOC)) continue;
            // The keep sets count only under --gc-sections; otherwise all code goes in. The loop
            // below pads to the section's alignment: at size 6 with alignment 4 it adds two zeros,
            // so the section starts at 8.
            if (opt.gc && !keep[oi].count(i)) continue;
            while (text.size() % s.align) text.push_back(0);
            text.insert(text.end(), s.bytes.begin(), s.bytes.end());
        }
    }
    // only an ordinary file is replaced: anything else (a device such as
    // /dev/null, a FIFO, a link) is written through, the file made in a
    // temporary file first (libelf writes by seeking)
    struct stat st {};
    // lstat() does not follow links, so a symbolic link counts as not ordinary. A path that
    // doesn't exist yet counts as ordinary and is created.
    const bool ordinary = lstat(opt.output.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    // Removing the old file first makes a new one, so other hard links to it keep their contents.
    if (ordinary) ::unlink(opt.output.c_str());
    char temp[] = "/tmp/vexa-ldXXXXXX";
    int fd = ordinary ? open(opt.output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0755) : mkstemp(temp);
    if (fd < 0) die("cannot open output file " + opt.output);
    Elf* e = elf_begin(fd, ELF_C_WRITE, nullptr);
    Elf32_Ehdr* eh = elf32_newehdr(e);
    eh->e_ident[EI_DATA] = ELFDATA2LSB;
    eh->e_type = ET_EXEC;
    eh->e_machine = 83;
    eh->e_version = EV_CURRENT;
    Elf_Scn* scn = elf_newscn(e);
    Elf_Data* d = elf_newdata(scn);
    // libelf keeps this pointer and reads the bytes in elf_update(), so text must stay alive and
    // unchanged until then.
    d->d_buf = text.empty() ? nullptr : text.data();
    d->d_size = text.size();
    d->d_type = ELF_T_BYTE;
    d->d_align = 2;
    // Section names are given as offsets into this table: 0 is the empty name, ".text" starts at 1
    // and ".shstrtab" at 7. sizeof counts the closing NUL too, for 17 bytes. A changed name means
    // new sh_name values.
    static char names[] = "\0.text\0.shstrtab";
    Elf32_Shdr* sh = elf32_getshdr(scn);
    sh->sh_name = 1;
    sh->sh_type = SHT_PROGBITS;
    sh->sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    sh->sh_addralign = 2;
    Elf_Scn* strs = elf_newscn(e);
    Elf_Data* sd = elf_newdata(strs);
    sd->d_buf = names;
    sd->d_size = sizeof names;
    sd->d_type = ELF_T_BYTE;
    Elf32_Shdr* ssh = elf32_getshdr(strs);
    ssh->sh_name = 7;
    ssh->sh_type = SHT_STRTAB;
    // Tells readers which section holds the names; it can be set only once that section exists.
    eh->e_shstrndx = uint16_t(elf_ndxscn(strs));
    if (elf_update(e, ELF_C_WRITE) < 0) die(std::string("cannot write ") + opt.output + ": " + elf_errmsg(-1));
    elf_end(e);
    if (!ordinary) {
        // Reads back through fd, which elf_end() leaves open, so this must come before the close.
        // The temporary file is removed before the result is tested, so a failed copy doesn't
        // leave it behind.
        const bool copied = copy_into(fd, opt.output);
        ::unlink(temp);
        if (!copied) die("cannot write " + opt.output);
    }
    close(fd);
    if (!opt.map.empty()) {
        std::ofstream m(opt.map);
        m << "Memory map\n\n.text 0x0 0x" << std::hex << text.size() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Comes before anything that can end the run, so runs that die, are signalled or only ask for
    // the version are logged too.
    logRun(args);
    if (const char* sig = std::getenv("VEXA_LD_SIGNAL")) {
        // An ignored signal stays ignored across exec; the default action is restored so that
        // raise() takes effect.
        signal(std::atoi(sig), SIG_DFL);
        raise(std::atoi(sig));
    }
    // Looked for before parseArgs(), so a version probe succeeds whatever other words come with
    // it.
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        std::cout << versionText() << "\n";
        return 0;
    }
    // libelf requires this call before its other functions; elf_begin() fails without it.
    elf_version(EV_CURRENT);
    Options opt = parseArgs(args);
    if (opt.verbose) std::cout << versionText() << "\n" << std::flush;
    noise();
    linger();
    if (opt.inputs.empty()) die("no input files");
    // as the GNU linker does: an output that is one of the inputs is refused
    struct stat out_st {};
    // Compares device and inode, which also catches links and different spellings of one path. It
    // must come before writeOutput(), which unlinks the old output. A failed stat means there is
    // no output yet to collide with.
    if (stat(opt.output.c_str(), &out_st) == 0)
        for (const std::string& in : opt.inputs) {
            struct stat in_st {};
            if (stat(in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
                die("input file '" + in + "' is the same as output file");
        }

    std::vector<std::string> made;
    Linker l;
    for (const std::string& in : opt.inputs) {
        // A name that is just ".lto" isn't claimed, as something must stand before the suffix.
        bool claim = opt.plugin && !opt.pluginNop && in.size() > 4 && in.compare(in.size() - 4, 4, ".lto") == 0;
        if (!claim) {
            l.addFile(in, in);
            continue;
        }
        std::string copy = in + ".ltrans.o";
        std::ifstream src(in, std::ios::binary);
        if (!src) die("cannot find " + in);
        // The unnamed stream is closed at the end of this statement, so the copy is complete on
        // disk before addFile() reads it.
        std::ofstream(copy, std::ios::binary) << src.rdbuf();
        made.push_back(copy);
        if (opt.printClaimed) {
            std::cerr << "lto-plugin:claimed: " << in << "\n";
            std::cerr << "lto-plugin:added: " << copy << "\n";
        }
        std::cerr << kProg << ": warning: " << in << " was compiled for link-time optimisation\n";
        // The copy's name is also the display name, so the cross-reference table and the removal
        // messages show the .ltrans.o file.
        l.addFile(copy, copy);
    }
    // Checked only after the last input, since a later one may define the name. The loop ends at
    // its first step: die() reports the first name in sorted order.
    for (const std::string& u : l.undefined) die("undefined reference to `" + u + "'");

    std::vector<std::set<uint32_t>> keep = l.reachable(opt.entry);
    if (opt.gc && opt.printGc)
        for (size_t oi = 0; oi < l.objects.size(); ++oi) {
            const Object& o = l.objects[oi];
            for (uint32_t i = 1; i < o.sections.size(); ++i) {
                const Section& s = o.sections[i];
                // Takes in data and zero-filled sections as well as code, unlike writeOutput();
                // sections without SHF_ALLOC, such as debug information, are not reported.
                if ((s.flags & SHF_ALLOC) && !keep[oi].count(i))
                    std::cerr << kProg << ": Removing unused section '" << s.name << "' in file '" << o.display
                              << "'\n";
            }
        }
    if (opt.cref) printCref(l);
    if (opt.printOutput) std::cout << "Linker output filename:" << opt.output << "\n";
    std::cout << std::flush;
    writeOutput(opt, l, keep);
    if (!opt.keepOutput)
        for (const std::string& f : made) ::unlink(f.c_str());
    // The forced status comes after the link is done, so the output and map exist even when the
    // run reports failure. This variable wins over the one below.
    if (const char* x = std::getenv("VEXA_LD_EXIT")) return std::atoi(x);
    if (const char* x = std::getenv("VEXA_LD_EXIT_FINAL"); x && !opt.cref) {
        std::cerr << kProg << ": failing on request\n";
        return std::atoi(x);
    }
    return 0;
}
