// The fixture builder: lays the described object out through libelf.
#include "paelf.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace paelf {

namespace {

// Turns a description of sections, symbols and relocations into a relocatable ELF file through
// libelf, reads that description from text, and packs finished files into an archive with the host
// ar. Section and symbol numbers are computed from the Object alone, before the file exists, so
// the order in which writeObject creates sections and symbols has to match that arithmetic. Layout
// holds the symbol order that writeObject and symbolIndex both use, which keeps relocations
// pointing at the right table entries. It borrows pointers into the Object's symbols, so the
// Object must stay alive and unchanged while a Layout is in use. Failures leave as exceptions, and
// writeObject removes its partial output before passing them on.
struct Layout {
  std::vector<const Symbol *> ordered; // user symbols in table order (after section symbols)
  uint32_t firstUser = 1;              // index of ordered[0]
  uint32_t firstGlobal = 1;            // sh_info of .symtab
};

// ELF wants local symbols ahead of the others, with sh_info one past the last local, so the
// symbols are gathered in two passes that keep their given order. With two sections, one local and
// one global, firstUser is 3, the local gets index 3, and firstGlobal is 4.
Layout layoutOf(const Object &obj) {
  Layout l;
  l.firstUser = 1 + (obj.sectionSymbols ? uint32_t(obj.sections.size()) : 0);
  for (const Symbol &s : obj.symbols)
    if (s.bind == STB_LOCAL)
      l.ordered.push_back(&s);
  l.firstGlobal = l.firstUser + uint32_t(l.ordered.size());
  for (const Symbol &s : obj.symbols)
    if (s.bind != STB_LOCAL)
      l.ordered.push_back(&s);
  return l;
}

// Being noreturn lets sectionIndex and symbolIndex end on this call without a return value.
[[noreturn]] void fail(const std::string &what) {
  throw std::runtime_error("paelf: " + what);
}

// Code -1 asks libelf for the text of its most recent error, so call this before another libelf
// call can replace that error.
[[noreturn]] void failElf(const std::string &what) {
  fail(what + ": " + elf_errmsg(-1));
}

// An unknown section name throws through sectionIndex; only the empty name and "*ABS*" bypass the
// lookup.
uint32_t shndxOf(const Object &obj, const std::string &section) {
  if (section.empty())
    return SHN_UNDEF;
  if (section == "*ABS*")
    return SHN_ABS;
  return sectionIndex(obj, section);
}

} // namespace

// Adds one because index 0 is the null section of ELF. When two sections share a name, the first
// one wins.
uint32_t sectionIndex(const Object &obj, const std::string &name) {
  for (size_t i = 0; i < obj.sections.size(); ++i)
    if (obj.sections[i].name == name)
      return uint32_t(i + 1);
  fail("no section " + name);
}

// Named symbols are searched before section names, so a symbol called ".text" hides the section
// symbol of .text. A "#5" yields 5 without a look at the table. Without section symbols, a
// section's name is not found and throws.
uint32_t symbolIndex(const Object &obj, const std::string &name) {
  if (name.empty())
    return 0;
  if (name[0] == '#')
    return uint32_t(std::stoul(name.substr(1)));
  Layout l = layoutOf(obj);
  for (size_t i = 0; i < l.ordered.size(); ++i)
    if (l.ordered[i]->name == name)
      return l.firstUser + uint32_t(i);
  if (obj.sectionSymbols)
    for (size_t i = 0; i < obj.sections.size(); ++i)
      if (obj.sections[i].name == name)
        return uint32_t(i + 1);
  // Reached from writeObject as well, where the exception also removes the output.
  fail("no symbol " + name);
}

// Splits on whitespace and keeps the low eight bits of each word. A word that does not start as a
// hex number makes std::stoul throw.
std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> out;
  std::istringstream in{std::string(text)};
  std::string w;
  while (in >> w)
    out.push_back(uint8_t(std::stoul(w, nullptr, 16)));
  return out;
}

// Low byte first: 0x940e becomes 0e 94.
std::vector<uint8_t> words(std::initializer_list<uint16_t> ws) {
  std::vector<uint8_t> out;
  for (uint16_t w : ws) {
    out.push_back(uint8_t(w & 0xff));
    out.push_back(uint8_t(w >> 8));
  }
  return out;
}

// Sections are numbered by creation: the user's, then one relocation section per patched section,
// then .symtab, .strtab and .shstrtab. Links between them use numbers worked out beforehand, so a
// section added or moved here must be reflected in symtabIndex and in what is derived from it.
void writeObject(const std::string &path, const Object &obj) {
  // libelf requires this version handshake before elf_begin will work.
  elf_version(EV_CURRENT);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    fail("cannot create " + path);
  Elf *e = elf_begin(fd, ELF_C_WRITE, nullptr);
  if (!e) {
    ::close(fd);
    failElf("elf_begin");
  }
  // Buffers libelf points at until elf_update.
  std::vector<std::vector<uint8_t>> keep;
  // Runs on both the success and the failure path, and ends the libelf handle before closing the
  // descriptor it uses.
  auto cleanup = [&] {
    elf_end(e);
    ::close(fd);
  };
  try {
    // The header comes first because it fixes the ELF class, on which the later section headers
    // and record sizes depend.
    if (!gelf_newehdr(e, obj.elfClass))
      failElf("gelf_newehdr");
    // This is a local copy: the fields set below reach the file only through gelf_update_ehdr near
    // the end.
    GElf_Ehdr eh;
    gelf_getehdr(e, &eh);
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_OSABI] = ELFOSABI_NONE;
    eh.e_type = ET_REL;
    eh.e_machine = obj.machine;
    eh.e_version = EV_CURRENT;
    eh.e_flags = obj.flags;

    // The leading NUL makes offset 0 the empty name, so the first name added gets offset 1.
    std::string shstr(1, '\0');
    auto addName = [&](const std::string &n) {
      uint32_t off = uint32_t(shstr.size());
      shstr += n;
      shstr += '\0';
      return off;
    };
    auto newSection = [&](const std::string &name, uint32_t type, uint64_t flags, uint64_t align,
                          uint64_t entsize, uint32_t link, uint32_t info, std::vector<uint8_t> bytes,
                          Elf_Type dtype, uint64_t nobits) {
      Elf_Scn *scn = elf_newscn(e);
      if (!scn)
        failElf("elf_newscn");
      // Growing keep moves the inner vectors but not their heap buffers, so d_buf pointers given
      // out earlier stay valid.
      keep.push_back(std::move(bytes));
      Elf_Data *d = elf_newdata(scn);
      if (!d)
        failElf("elf_newdata");
      // A NOBITS section takes up size but has no file contents, so it gets a null buffer and its
      // size comes from nobits instead of the bytes.
      d->d_buf = type == SHT_NOBITS ? nullptr : (keep.back().empty() ? nullptr : keep.back().data());
      d->d_size = type == SHT_NOBITS ? nobits : keep.back().size();
      d->d_type = dtype;
      d->d_align = align ? align : 1;
      d->d_version = EV_CURRENT;
      GElf_Shdr sh;
      gelf_getshdr(scn, &sh);
      sh.sh_name = addName(name);
      sh.sh_type = type;
      sh.sh_flags = flags;
      sh.sh_addralign = align;
      sh.sh_entsize = entsize;
      sh.sh_link = link;
      sh.sh_info = info;
      gelf_update_shdr(scn, &sh);
      return scn;
    };

    for (const Section &s : obj.sections)
      newSection(s.name, s.type, s.flags, s.align, 0, 0, 0, s.bytes, ELF_T_BYTE, s.nobitsSize);

    // Relocation sections, one per patched section, in section order.
    std::map<uint32_t, std::vector<const Reloc *>> relocsBySection;
    // The map sorts by section index, while relocations within one section keep the order they
    // were given in.
    for (const Reloc &r : obj.relocs)
      relocsBySection[sectionIndex(obj, r.section)].push_back(&r);
    uint32_t nRel = uint32_t(relocsBySection.size());
    // With two user sections of which one is patched, this is 2 + 1 + 1 = 4, making .strtab 5 and
    // .shstrtab 6.
    uint32_t symtabIndex = uint32_t(obj.sections.size()) + nRel + 1;
    bool is64 = obj.elfClass == ELFCLASS64;
    size_t relSize = obj.rela ? (is64 ? sizeof(Elf64_Rela) : sizeof(Elf32_Rela))
                              : (is64 ? sizeof(Elf64_Rel) : sizeof(Elf32_Rel));
    std::vector<std::pair<Elf_Scn *, std::vector<const Reloc *>>> relScns;
    for (auto &[target, list] : relocsBySection) {
      const std::string &tname = obj.sections[target - 1].name;
      // Only zeroed space of the right size is reserved here; the records are filled in after the
      // symbol table. The link names the symbol table and the info field the section being
      // patched, so .text yields .rela.text or .rel.text.
      Elf_Scn *scn = newSection((obj.rela ? ".rela" : ".rel") + tname,
                                obj.rela ? SHT_RELA : SHT_REL, SHF_INFO_LINK, is64 ? 8 : 4,
                                relSize, symtabIndex, target,
                                std::vector<uint8_t>(relSize * list.size()),
                                obj.rela ? ELF_T_RELA : ELF_T_REL, 0);
      relScns.emplace_back(scn, list);
    }

    // Symbol table and its strings.
    Layout l = layoutOf(obj);
    std::string strtab(1, '\0');
    // Unnamed symbols share offset 0 and add nothing to the table.
    auto addStr = [&](const std::string &n) {
      if (n.empty())
        return uint32_t(0);
      uint32_t off = uint32_t(strtab.size());
      strtab += n;
      strtab += '\0';
      return off;
    };
    size_t symSize = is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
    uint32_t nSyms = l.firstUser + uint32_t(l.ordered.size());
    // The link is the index of .strtab, which is created right after this section.
    Elf_Scn *symscn = newSection(".symtab", SHT_SYMTAB, 0, is64 ? 8 : 4, symSize,
                                 symtabIndex + 1, l.firstGlobal,
                                 std::vector<uint8_t>(symSize * nSyms), ELF_T_SYM, 0);
    Elf_Data *symdata = elf_getdata(symscn, nullptr);
    GElf_Sym zero{};
    gelf_update_sym(symdata, 0, &zero);
    if (obj.sectionSymbols)
      for (size_t i = 0; i < obj.sections.size(); ++i) {
        // Section symbol i + 1 stands for section i + 1, the equality symbolIndex relies on when
        // it resolves a section's name.
        GElf_Sym s{};
        s.st_info = GELF_ST_INFO(STB_LOCAL, STT_SECTION);
        s.st_shndx = uint16_t(i + 1);
        gelf_update_sym(symdata, int(i + 1), &s);
      }
    for (size_t i = 0; i < l.ordered.size(); ++i) {
      const Symbol &u = *l.ordered[i];
      GElf_Sym s{};
      s.st_name = addStr(u.name);
      s.st_value = u.value;
      s.st_size = u.size;
      s.st_info = GELF_ST_INFO(u.bind, u.type);
      s.st_other = u.other;
      s.st_shndx = uint16_t(shndxOf(obj, u.section));
      if (!gelf_update_sym(symdata, int(l.firstUser + i), &s))
        failElf("gelf_update_sym");
    }
    // The string table is copied at this point, so each symbol name must have been added by now.
    newSection(".strtab", SHT_STRTAB, 0, 1, 0, 0, 0,
               std::vector<uint8_t>(strtab.begin(), strtab.end()), ELF_T_BYTE, 0);

    for (auto &[scn, list] : relScns) {
      Elf_Data *d = elf_getdata(scn, nullptr);
      for (size_t i = 0; i < list.size(); ++i) {
        const Reloc &r = *list[i];
        uint32_t sym = symbolIndex(obj, r.symbol);
        // The GElf records are class-neutral; the update call converts them to the 32-bit or
        // 64-bit layout.
        if (obj.rela) {
          GElf_Rela x{};
          x.r_offset = r.offset;
          x.r_info = is64 ? GELF_R_INFO(sym, r.type) : GELF_R_INFO(sym, r.type);
          x.r_addend = r.addend;
          if (!gelf_update_rela(d, int(i), &x))
            failElf("gelf_update_rela");
        } else {
          // A REL record has no addend field, so r.addend is dropped here; an addend has to be
          // present in the bytes of the patched section.
          GElf_Rel x{};
          x.r_offset = r.offset;
          x.r_info = GELF_R_INFO(sym, r.type);
          if (!gelf_update_rel(d, int(i), &x))
            failElf("gelf_update_rel");
        }
      }
    }

    uint32_t shstrIndex = symtabIndex + 2;
    // The argument is copied before newSection appends the name ".shstrtab", so this first copy
    // lacks that last name.
    newSection(".shstrtab", SHT_STRTAB, 0, 1, 0, 0, 0,
               std::vector<uint8_t>(shstr.begin(), shstr.end()), ELF_T_BYTE, 0);
    // The name table was still growing when it was handed over: hand it again.
    Elf_Scn *shscn = elf_getscn(e, shstrIndex);
    Elf_Data *shd = elf_getdata(shscn, nullptr);
    keep.emplace_back(shstr.begin(), shstr.end());
    shd->d_buf = keep.back().data();
    shd->d_size = keep.back().size();
    eh.e_shstrndx = uint16_t(shstrIndex);
    if (!gelf_update_ehdr(e, &eh))
      failElf("gelf_update_ehdr");
    // libelf lays out the file and reads the buffers in keep during this call, so they must live
    // until it returns.
    if (elf_update(e, ELF_C_WRITE) < 0)
      failElf("elf_update");
  } catch (...) {
    // Lookup errors from symbolIndex and sectionIndex arrive here too, not just libelf failures.
    cleanup();
    ::unlink(path.c_str()); // no half-written fixture
    throw;
  }
  cleanup();
}

// The old archive is removed first because "ar rc" updates an existing one and would keep its
// stale members.
void writeArchive(const std::string &path, const std::vector<std::string> &members) {
  ::unlink(path.c_str());
  std::vector<std::string> args{"ar", "rc", path};
  args.insert(args.end(), members.begin(), members.end());
  std::vector<char *> argv;
  // argv points into the strings of args, so args must not change after this loop.
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0)
    fail("fork");
  if (pid == 0) {
    execv("/usr/bin/ar", argv.data());
    // Reached only if execv fails. _exit skips the stdio buffers and exit handlers inherited from
    // the parent, and the nonzero status makes the parent throw.
    _exit(127);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    fail("ar failed for " + path);
}

// ---------------------------------------------------------------- text form

namespace {

// Base 0 follows the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text that is no number
// throws, which is how misspelled type and bind words are rejected.
uint32_t num(const std::string &s) { return uint32_t(std::stoul(s, nullptr, 0)); }

uint32_t sectionType(const std::string &s) {
  static const std::map<std::string, uint32_t> t{{"progbits", SHT_PROGBITS},
                                                 {"nobits", SHT_NOBITS},
                                                 {"note", SHT_NOTE},
                                                 {"strtab", SHT_STRTAB},
                                                 {"symtab", SHT_SYMTAB}};
  auto it = t.find(s);
  return it != t.end() ? it->second : num(s);
}

// Letters combine by OR, so "ax" gives SHF_ALLOC | SHF_EXECINSTR, and "-" alone gives no flags.
uint32_t sectionFlags(const std::string &s) {
  uint32_t f = 0;
  for (char c : s) {
    switch (c) {
    case 'a': f |= SHF_ALLOC; break;
    case 'x': f |= SHF_EXECINSTR; break;
    case 'w': f |= SHF_WRITE; break;
    case '-': break;
    default: fail(std::string("unknown section flag ") + c);
    }
  }
  return f;
}

uint8_t bindOf(const std::string &s) {
  if (s == "local") return STB_LOCAL;
  if (s == "global") return STB_GLOBAL;
  if (s == "weak") return STB_WEAK;
  return uint8_t(num(s));
}

uint8_t typeOf(const std::string &s) {
  if (s == "func") return STT_FUNC;
  if (s == "notype") return STT_NOTYPE;
  if (s == "object") return STT_OBJECT;
  if (s == "section") return STT_SECTION;
  return uint8_t(num(s));
}

// key=value options after the positional words of a line
std::map<std::string, std::string> opts(std::istringstream &in) {
  std::map<std::string, std::string> m;
  std::string w;
  while (in >> w) {
    auto eq = w.find('=');
    if (eq == std::string::npos)
      fail("expected key=value, got " + w);
    // Splits at the first "=", so a value may contain more of them; a repeated key keeps its last
    // value.
    m[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return m;
}

} // namespace

// Names are stored unresolved and looked up only when the object is written, so a symbol or
// relocation may mention a section that is described further down.
Object parseObject(std::istream &in) {
  Object obj;
  std::string line;
  while (std::getline(in, line)) {
    auto hash = line.find('#');
    if (hash != std::string::npos && (hash == 0 || line[hash - 1] == ' '))
      line.erase(hash);
    std::istringstream ls(line);
    std::string kw;
    if (!(ls >> kw))
      continue;
    if (kw == "class") {
      std::string v;
      ls >> v;
      // Any value other than "64" selects the 32-bit class.
      obj.elfClass = v == "64" ? ELFCLASS64 : ELFCLASS32;
    } else if (kw == "machine") {
      std::string v;
      ls >> v;
      obj.machine = uint16_t(num(v));
    } else if (kw == "flags") {
      std::string v;
      ls >> v;
      obj.flags = num(v);
    } else if (kw == "rel") {
      obj.rela = false;
    } else if (kw == "rela") {
      obj.rela = true;
    } else if (kw == "nosectionsyms") {
      obj.sectionSymbols = false;
    } else if (kw == "section") {
      Section s;
      ls >> s.name;
      auto o = opts(ls);
      // An option left out keeps the default set in Section.
      if (o.count("type")) s.type = sectionType(o["type"]);
      if (o.count("flags")) s.flags = sectionFlags(o["flags"]);
      if (o.count("align")) s.align = num(o["align"]);
      // Used only for a nobits section; other types take their size from their bytes.
      if (o.count("size")) s.nobitsSize = num(o["size"]);
      obj.sections.push_back(s);
    } else if (kw == "bytes" || kw == "words") {
      if (obj.sections.empty())
        fail(kw + " before any section");
      std::string w;
      auto &b = obj.sections.back().bytes;
      while (ls >> w) {
        uint32_t v = uint32_t(std::stoul(w, nullptr, 16));
        // Both keywords store the low byte, and "words" adds the high one: "words 940e" appends 0e
        // 94.
        b.push_back(uint8_t(v & 0xff));
        if (kw == "words")
          b.push_back(uint8_t(v >> 8));
      }
    } else if (kw == "symbol") {
      // symbol NAME SECTION VALUE SIZE [bind=] [type=] [other=]
      Symbol s;
      std::string sec, value, size;
      ls >> s.name >> sec >> value >> size;
      s.section = sec == "-" ? "" : sec;
      s.value = num(value);
      s.size = num(size);
      // Reads on from the same stream, so the four positional words must be taken first.
      auto o = opts(ls);
      if (o.count("bind")) s.bind = bindOf(o["bind"]);
      if (o.count("type")) s.type = typeOf(o["type"]);
      if (o.count("other")) s.other = uint8_t(num(o["other"]));
      obj.symbols.push_back(s);
    } else if (kw == "reloc") {
      // reloc SECTION OFFSET TYPE SYMBOL [ADDEND]
      Reloc r;
      std::string off, type, addend;
      ls >> r.section >> off >> type >> r.symbol;
      if (r.symbol == "-")
        r.symbol.clear();
      r.offset = num(off);
      r.type = uint8_t(num(type));
      // The addend is optional and stays 0 when absent. It is parsed as signed with a free base,
      // so "-4" and "0x10" both work.
      if (ls >> addend)
        r.addend = int32_t(std::stol(addend, nullptr, 0));
      obj.relocs.push_back(r);
    } else {
      fail("unknown keyword " + kw);
    }
  }
  return obj;
}

} // namespace paelf
