// The in-place ELF writer: checked by reading the saved object back, with
// readelf and with eu-elflint.
#include "pa/PAElf.h"
#include "pa_test_util.h"
#include "paelf.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <tuple>

using namespace pa;
using patest::ScratchDir;

namespace {

// Every byte of .text is different, so a moved, lost or doubled byte shows up in a comparison. The
// one relocation is against .data, which leaves .text without a relocation section until a test or
// the writer adds one. The flag selects the RELA or REL form.
paelf::Object codeObject(bool rela = true) {
  paelf::Object o;
  o.rela = rela;
  std::vector<uint8_t> code;
  for (int i = 0; i < 10; ++i) { // 20 bytes: bytes 2i, 2i+1 = i, 0x80|i
    code.push_back(uint8_t(i));
    code.push_back(uint8_t(0x80 | i));
  }
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, code});
  o.sections.push_back({".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 1, paelf::hex("00 00")});
  o.symbols.push_back({"f", ".text", 0, 20});
  o.symbols.push_back({"g", "", 0, 0, STB_GLOBAL, STT_NOTYPE});
  o.relocs.push_back({".data", 0, 4, "f", 6});
  return o;
}

// A name that cannot be read becomes "?", so a test fails on a plain mismatch instead of on an
// empty optional.
std::string sectionName(Elf *e, uint32_t index) {
  Elf32_Shdr *h = elf32_getshdr(elf_getscn(e, index));
  return std::string(GetSectionNameInternal(e, h->sh_name).value_or("?"));
}

// Opens the saved file afresh, so it sees what reached the disk and not the writer's memory. The
// bytes are copied out because libelf's buffer does not outlive the reader. A section read from a
// file arrives as one block, padding included.
std::vector<uint8_t> sectionBytes(const std::string &path, uint32_t index) {
  ElfFile f(path.c_str(), 1);
  SectionRef s = GetSection(f.current, index);
  Elf_Data *d = GetData(s.section);
  const uint8_t *p = static_cast<const uint8_t *>(d->d_buf);
  return std::vector<uint8_t>(p, p + d->d_size);
}

// The -W option keeps each entry on one line, which the substring searches in the tests rely on. A
// failing exit status is recorded, but the text is still returned for the caller's own checks.
std::string readelf(const std::string &path) {
  auto r = patest::runTool({"/usr/bin/readelf", "-S", "-s", "-r", "-W", path});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// eu-elflint knows neither this machine's flags nor its relocation types;
// everything else it says is a fault of ours.
void expectLintClean(const std::string &path) {
  // The exit status is not looked at, since the tolerated messages may affect it as well. Each
  // output line is judged by itself, and one unknown line is enough to fail the test.
  auto r = patest::runTool({"/usr/bin/eu-elflint", "--strict", path});
  std::istringstream in(r.out);
  std::string line;
  std::regex tolerated("unknown machine|relocation \\d+: invalid type|machine flags|e_flags|"
                       "No errors|^$");
  while (std::getline(in, line))
    EXPECT_TRUE(std::regex_search(line, tolerated)) << "eu-elflint: " << line;
}

} // namespace

TEST(ElfWriter, RelaSectionCreatedThenAppended) {
  ScratchDir dir;
  std::string path = dir / "w.o";
  paelf::Object o = codeObject();
  paelf::writeObject(path, o);
  uint32_t g = paelf::symbolIndex(o, "g");
  {
    ElfWriter w(path.c_str());
    // .text has no relocation section yet, so this call creates one, and the next call must find
    // it again before anything has been saved. Two sections, or one of 12 bytes, would show that
    // it did not.
    w.CreateRelocInternal(18, SecOff{1, 4}, g, 0);
    w.CreateRelocInternal(3, SecOff{1, 8}, g, -2);
    w.Save();
  }
  ElfFile f(path.c_str(), 1);
  size_t n = NumSections(f.current.elf);
  // A new section takes the next free number, so it is the last one in the table and the existing
  // indices stay valid.
  uint32_t relaText = uint32_t(n - 1);
  SectionRef s = GetSection(f.current, relaText);
  EXPECT_EQ(sectionName(f.current.elf, relaText), ".rela.text");
  EXPECT_EQ(s.header->sh_type, uint32_t(SHT_RELA));
  // This flag says that sh_info holds a section index, here that of the patched section .text.
  EXPECT_EQ(s.header->sh_flags, uint32_t(SHF_INFO_LINK));
  EXPECT_EQ(s.header->sh_entsize, 12u);
  EXPECT_EQ(s.header->sh_addralign, 4u);
  EXPECT_EQ(s.header->sh_info, 1u);
  EXPECT_EQ(s.header->sh_size, 24u);
  auto symtab = FindSymbolTable(f.current);
  EXPECT_EQ(s.header->sh_link, symtab->index);
  std::string out = readelf(path);
  EXPECT_NE(out.find("Relocation section '.rela.text'"), std::string::npos) << out;
  char want[64];
  // r_info holds the symbol index above the low 8 bits and the type within them. Symbol 4 with
  // type 18, for example, prints as 00000412.
  snprintf(want, sizeof want, "00000004  %08x", g << 8 | 18);
  EXPECT_NE(out.find(want), std::string::npos) << out;
  snprintf(want, sizeof want, "00000008  %08x", g << 8 | 3);
  EXPECT_NE(out.find(want), std::string::npos) << out;
  expectLintClean(path);
}

TEST(ElfWriter, RelFormAndExistingSectionOfAnyName) {
  ScratchDir dir;
  std::string path = dir / "r.o";
  paelf::Object o = codeObject(false);
  o.relocs.push_back({".text", 0, 18, "g"});
  paelf::writeObject(path, o);
  uint32_t relText = paelf::sectionIndex(o, ".data") + 1; // the builder puts .rel.text first
  {
    ElfWriter w(path.c_str());
    // Leaving out the addend selects the REL form. The existing section for the same target is
    // extended, from one 8-byte entry to two.
    w.CreateRelocInternal(18, SecOff{1, 10}, paelf::symbolIndex(o, "g")); // into .rel.text
    w.CreateRelocInternal(4, SecOff{2, 1}, paelf::symbolIndex(o, "f"));   // .rel.data exists too
    w.Save();
  }
  ElfFile f(path.c_str(), 1);
  EXPECT_EQ(NumSections(f.current.elf), 1 + 2 + 2 + 3u); // nothing new
  SectionRef s = GetSection(f.current, relText);
  EXPECT_EQ(s.header->sh_size, 16u);
  RelocationIterator it(f.current.elf);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (bool ok = it.First(); ok; ok = it.Next())
    got.emplace_back(it.record.targetSection, it.record.offset);
  // The walk goes section by section, so the new entries appear behind the older entry of their
  // own target and not together at the end.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 10}, {2, 0}, {2, 1}}));

  // a REL section created new is .rel<name> with 8-byte entries
  paelf::Object p = codeObject(false);
  // Now there is no relocation section left to extend, so the writer has to create one in the form
  // that the call without an addend asks for.
  p.relocs.clear();
  paelf::writeObject(dir / "p.o", p);
  {
    ElfWriter w((dir / "p.o").c_str());
    w.CreateRelocInternal(18, SecOff{1, 2}, 1);
    w.Save();
  }
  ElfFile q((dir / "p.o").c_str(), 1);
  uint32_t last = uint32_t(NumSections(q.current.elf) - 1);
  EXPECT_EQ(sectionName(q.current.elf, last), ".rel.text");
  EXPECT_EQ(GetSection(q.current, last).header->sh_entsize, 8u);
  expectLintClean(dir / "p.o");
}

TEST(ElfWriter, SymbolsCreatedAndUpdated) {
  ScratchDir dir;
  std::string path = dir / "s.o";
  paelf::Object o = codeObject();
  paelf::writeObject(path, o);
  uint32_t before = 1 + 2 + 2; // null, two section symbols, f and g
  uint32_t fIdx = paelf::symbolIndex(o, "f");
  {
    ElfWriter w(path.c_str());
    // The return value is the new symbol's index, which follows the five existing ones. 0x12 packs
    // the binding into the high four bits and the type into the low four: 1 is STB_GLOBAL, 2 is
    // STT_FUNC.
    EXPECT_EQ(w.CreateSymbol("__pa__0_0", 1, 6, 0x12), before);
    // Section 0 is SHN_UNDEF, so this makes an undefined symbol. 0x10 is global with no type.
    EXPECT_EQ(w.CreateSymbol("__pa__0_1", 0, 0, 0x10), before + 1);
    // The offset half of SecOff is a symbol index here, not a byte position, and the section half
    // is 0. Two separate updates of one symbol must both last, so the second may not restore the
    // old value.
    w.UpdateSymbol(SecOff{0, fIdx}, ElfWriter::SetValue(2));
    w.UpdateSymbol(SecOff{0, fIdx}, ElfWriter::SetSize(14));
    w.Save();
  }
  ElfFile f(path.c_str(), 1);
  auto t = FindSymbolTable(f.current);
  ASSERT_EQ(t->count, before + 2);
  GElf_Sym s = GetSymbol(*t, before);
  EXPECT_EQ(GetSymbolName(f.current, *t, s), "__pa__0_0");
  EXPECT_EQ(s.st_info, 0x12);
  EXPECT_EQ(s.st_size, 6u);
  EXPECT_EQ(s.st_shndx, 1);
  // CreateSymbol is given no value, so the symbol stands at the start of its section.
  EXPECT_EQ(s.st_value, 0u);
  GElf_Sym u = GetSymbol(*t, before + 1);
  EXPECT_EQ(GetSymbolName(f.current, *t, u), "__pa__0_1");
  EXPECT_EQ(u.st_shndx, SHN_UNDEF);
  GElf_Sym fs = GetSymbol(*t, fIdx);
  EXPECT_EQ(fs.st_value, 2u);
  EXPECT_EQ(fs.st_size, 14u);
  std::string out = readelf(path);
  EXPECT_NE(out.find("FUNC    GLOBAL DEFAULT    1 __pa__0_0"), std::string::npos) << out;
  EXPECT_NE(out.find("NOTYPE  GLOBAL DEFAULT  UND __pa__0_1"), std::string::npos) << out;
  expectLintClean(path);
}

TEST(ElfWriter, NewSectionsAndAppendedData) {
  ScratchDir dir;
  std::string path = dir / "n.o";
  paelf::writeObject(path, codeObject());
  std::vector<uint8_t> body = paelf::hex("08 95 01 02");
  std::vector<uint8_t> more = paelf::hex("aa bb cc");
  uint32_t idx = 0, off = 0;
  {
    ElfWriter w(path.c_str());
    idx = w.CreateSection(".__pa__1_0", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 4, 1, 2, 0, 0,
                          body.data(), ELF_T_BYTE);
    // The result is the place of the new bytes within the section: 4, right behind the first four.
    // That is already a multiple of the alignment of 2, so no padding comes between.
    off = w.AppendData(idx, more.data(), 3);
    uint32_t found = 0;
    // The search must also see a section that was created in this session and has not been saved.
    EXPECT_TRUE(w.FindFirstSection(w.ByNameTypeFlags(".__pa__1_0", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR), found));
    EXPECT_EQ(found, idx);
    // Flags have to match exactly, so 0 does not stand for "whatever flags". When nothing matches,
    // the output variable keeps its earlier value, and a caller must go by the returned bool.
    uint32_t untouched = 12345;
    EXPECT_FALSE(w.FindFirstSection(w.ByNameTypeFlags(".__pa__1_0", SHT_PROGBITS, 0), untouched));
    EXPECT_EQ(untouched, 12345u);
    w.Save();
  }
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(sectionBytes(path, idx), paelf::hex("08 95 01 02 aa bb cc"));
  std::string out = readelf(path);
  EXPECT_NE(out.find(".__pa__1_0"), std::string::npos) << out;
  expectLintClean(path);
}

// Accepted replacements close the gap they leave. Four bytes at 8 replaced by two turn 20 bytes
// into 18, and the old byte 12 moves to 10. The refusals mark the limits: 18 + 4 = 22 runs past
// 20, and offset 21 is refused even with both lengths 0.
TEST(ElfWriter, ReplaceDataShrinksTheSection) {
  struct Case {
    const char *what;
    uint32_t off, oldLen, newLen;
    const char *error; // null: accepted
  };
  const Case cases[] = {
      {"shrink 4 to 2 at 8", 8, 4, 2, nullptr},
      {"equal lengths overwrite", 8, 4, 4, nullptr},
      {"range ending at the last byte", 16, 4, 2, nullptr},
      {"whole section", 0, 20, 2, nullptr},
      {"empty replacement", 4, 2, 0, nullptr},
      {"range past the end", 18, 4, 2, "Cannot replace contents past section length"},
      {"offset past the end", 21, 0, 0, "Cannot replace contents past section length"},
      {"longer replacement", 8, 2, 4, "Replacement cannot be longer than original sequence"},
  };
  const std::vector<uint8_t> call = paelf::hex("0e 94 00 00");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir / "d.o";
    paelf::Object o = codeObject();
    paelf::writeObject(path, o);
    std::vector<uint8_t> old = o.sections[0].bytes;
    std::string before = patest::readFile(path);
    try {
      ElfWriter w(path.c_str());
      // ReplaceData takes the new length before the old one, the reverse of the order in the case
      // table.
      w.ReplaceData(SecOff{1, c.off}, call.data(), c.newLen, c.oldLen);
      // f covers the whole of .text, so its size has to shrink with the section: 20 - (4 - 2) = 18
      // in the first case. A symbol reaching past the end of its section would not pass the lint.
      w.UpdateSymbol(SecOff{0, paelf::symbolIndex(o, "f")},
                     ElfWriter::SetSize(20 - (c.oldLen - c.newLen)));
      w.Save();
      // Getting this far means that the replacement was accepted, which is wrong for a case that
      // names an error.
      ASSERT_EQ(c.error, nullptr);
    } catch (const PAException &e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(e.function(), "ReplaceData");
      // The writer was destroyed without Save(), so the file must be byte for byte what it was.
      EXPECT_EQ(patest::readFile(path), before); // nothing saved
      continue;
    }
    // The expected bytes are the old head, the new bytes and the old tail. Refused cases have left
    // through continue by now, so these iterators stay within the old contents.
    std::vector<uint8_t> want(old.begin(), old.begin() + c.off);
    want.insert(want.end(), call.begin(), call.begin() + c.newLen);
    want.insert(want.end(), old.begin() + c.off + c.oldLen, old.end());
    EXPECT_EQ(sectionBytes(path, 1), want);
    expectLintClean(path);
  }
}

TEST(ElfWriter, RelocationEntriesChanged) {
  ScratchDir dir;
  std::string path = dir / "e.o";
  paelf::Object o = codeObject();
  o.relocs.push_back({".text", 6, 18, "g", 0});
  paelf::writeObject(path, o);
  uint32_t relaText = 1 + 2; // .rela.text follows .text and .data
  uint32_t relaData = relaText + 1;
  {
    ElfWriter w(path.c_str());
    // Entry 0 is changed twice, first its offset from 6 to 0 and then its type. The second change
    // must not undo the first.
    w.SetRelocOffset(SecOff{relaText, 0}, 0);
    w.SetRelocType(SecOff{relaText, 0}, 0);
    w.SetRelocAddend(SecOff{relaData, 0}, 2);
    w.Save();
  }
  ElfFile f(path.c_str(), 1);
  RelocationIterator it(f.current.elf);
  ASSERT_TRUE(it.First());
  EXPECT_EQ(it.record.offset, 0u);
  EXPECT_EQ(it.record.type, 0u);
  EXPECT_EQ(it.record.symbol, paelf::symbolIndex(o, "g")); // type changed, symbol kept
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.record.addend, 2u);
  EXPECT_EQ(it.record.symbol, paelf::symbolIndex(o, "f"));
  // Changing entries in place neither adds nor removes any: the same two are still there.
  EXPECT_FALSE(it.Next());
}

TEST(ElfWriter, RefusedOperations) {
  ScratchDir dir;
  std::string path = dir / "x.o";
  paelf::Object o = codeObject(false);
  paelf::writeObject(path, o);
  // Behind .text and .data, the first relocation section is number 3. It is in the REL form, so an
  // entry has no addend to set, while its offset and type could be changed. The other two cases
  // point at .text, which holds no relocations.
  uint32_t relData = 3;
  ElfWriter w(path.c_str());
  struct Case {
    const char *message, *function;
    std::function<void()> op;
  };
  const Case cases[] = {
      {"address is not in a reloca section", "SetRelocAddend",
       [&] { w.SetRelocAddend(SecOff{relData, 0}, 1); }},
      {"address is not in a reloc section", "SetRelocOffset",
       [&] { w.SetRelocOffset(SecOff{1, 0}, 1); }},
      {"address is not in a reloc section", "SetRelocType",
       [&] { w.SetRelocType(SecOff{1, 0}, 1); }},
  };
  for (const Case &c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.message;
    } catch (const PAException &e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.function(), c.function);
      EXPECT_EQ(e.file(), "src/pa/PAElf");
    }
  }
  try {
    // Section 99 does not exist, so the failure comes from libelf and arrives as ElfErrorExn with
    // libelf's own error number.
    w.SetRelocType(SecOff{99, 0}, 1);
    ADD_FAILURE();
  } catch (const ElfErrorExn &e) {
    EXPECT_STREQ(e.what(), "elf_getscn");
    EXPECT_NE(e.elfError, 0u);
    // elf_errno() returns the pending error and clears it. A 0 here shows that building the
    // exception has already fetched it, so it cannot be mistaken later for the failure of another
    // call.
    EXPECT_EQ(elf_errno(), 0); // taken over by the exception
  }
}

TEST(ElfWriter, NoSymbolTable) {
  ScratchDir dir;
  std::string path = dir / "nosym.o";
  paelf::Object o = codeObject();
  paelf::writeObject(path, o);
  // turn the symbol table into a plain string table by its header's type
  std::string bytes = patest::readFile(path);
  Elf32_Ehdr eh;
  memcpy(&eh, bytes.data(), sizeof eh);
  // Starts at 1 because header 0 is the reserved null section.
  for (unsigned i = 1; i < eh.e_shnum; ++i) {
    Elf32_Shdr h;
    memcpy(&h, bytes.data() + eh.e_shoff + i * eh.e_shentsize, sizeof h);
    if (h.sh_type == SHT_SYMTAB) {
      h.sh_type = SHT_PROGBITS;
      memcpy(bytes.data() + eh.e_shoff + i * eh.e_shentsize, &h, sizeof h);
    }
  }
  patest::writeFile(path, bytes);
  // Opening the writer succeeds without a symbol table. The lack is reported by the first
  // operation that needs one.
  ElfWriter w(path.c_str());
  // A relocation needs the table too, although it is given a bare symbol index: a new relocation
  // section has to link to the symbol table.
  for (auto op : {std::function<void()>([&] { w.CreateSymbol("x", 1, 0, 0x12); }),
                  std::function<void()>([&] { w.UpdateSymbol(SecOff{0, 1}, ElfWriter::SetValue(0)); }),
                  std::function<void()>([&] { w.CreateRelocInternal(1, SecOff{1, 0}, 1, 0); })}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const PAException &e) {
      EXPECT_STREQ(e.what(), "Unable to find symtab section");
    }
  }
}

// Text, and an archive (which cannot take a section of its own), are refused
// before anything is written; the archive stays as it was.
TEST(ElfWriter, NotAnObject) {
  ScratchDir dir;
  patest::writeFile(dir / "t.o", "text\n");
  paelf::writeObject(dir / "m.o", codeObject());
  // The archive is named like an object, so it can be refused by its content alone and not by its
  // suffix.
  paelf::writeArchive(dir / "a.o", {dir / "m.o"});
  std::string before = patest::readFile(dir / "a.o");
  for (const char *name : {"t.o", "a.o"}) {
    SCOPED_TRACE(name);
    try {
      ElfWriter w((dir / name).c_str());
      ADD_FAILURE();
    } catch (const ElfErrorExn &e) {
      EXPECT_STREQ(e.what(), "Not an ELF file");
      EXPECT_EQ(e.function(), "ElfWriter");
    }
  }
  EXPECT_EQ(patest::readFile(dir / "a.o"), before);
}

// Hundreds of symbols and relocations, dozens of sections: every record lands
// where the offset returned for it says, however the writer gathers them.
TEST(ElfWriter, ManyAppendsKeepEveryRecord) {
  ScratchDir dir;
  std::string path = dir / "many.o";
  paelf::Object o = codeObject();
  paelf::writeObject(path, o);
  using Entry = std::tuple<uint32_t, uint32_t, uint32_t>; // offset, symbol, addend
  // Grows in step with the calls to the writer. The key is the section being patched, as in the
  // targetSection that the reader reports, and not the relocation section that holds the entry.
  std::map<uint32_t, std::vector<Entry>> want;             // by patched section
  want[2].push_back({0, paelf::symbolIndex(o, "f"), 6});
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<std::pair<uint32_t, uint32_t>> created; // section, symbol
  const int count = 40;
  for (int i = 0; i < count; ++i)
    bodies.push_back({uint8_t(i), 0x95, uint8_t(i), 0x08});
  {
    ElfWriter w(path.c_str());
    for (int i = 0; i < count; ++i) {
      std::string name = "__pa__2_" + std::to_string(i);
      // Relocation sections are created between these, so the section numbers do not rise by one
      // per round. The returned index has to be used instead of one computed from i.
      uint32_t sec = w.CreateSection(("." + name).c_str(), SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 4, 1,
                                     2, 0, 0, bodies[i].data(), ELF_T_BYTE);
      uint32_t sym = w.CreateSymbol(name.c_str(), uint16_t(sec), 4, 0x12);
      created.emplace_back(sec, sym);
      for (uint32_t k = 0; k < 5; ++k) {
        // Each round comes back to the relocations of .text after touching other sections, 200
        // entries in the end. The addend i * 10 + k differs for every entry, from 0 to 394, so a
        // lost or swapped one is noticed.
        w.CreateRelocInternal(18, SecOff{1, 2 * k}, sym, int32_t(i * 10 + k));
        want[1].push_back({2 * k, sym, i * 10 + k});
      }
      w.CreateRelocInternal(4, SecOff{sec, 2}, sym, -1);
      // The addend of -1 as the reader reports it, unsigned.
      want[sec].push_back({2, sym, 0xFFFFFFFFu});
    }
    uint32_t found = 0;
    ASSERT_TRUE(w.FindFirstSection(
        w.ByNameTypeFlags(".__pa__2_" + std::to_string(count - 1), SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR),
        found));
    EXPECT_EQ(found, created.back().first);
    w.Save();
  }
  ElfFile f(path.c_str(), 1);
  auto t = FindSymbolTable(f.current);
  ASSERT_TRUE(t);
  for (int i = 0; i < count; ++i) {
    auto [sec, sym] = created[i];
    ASSERT_LT(sym, t->count);
    GElf_Sym s = GetSymbol(*t, sym);
    EXPECT_EQ(GetSymbolName(f.current, *t, s), "__pa__2_" + std::to_string(i));
    EXPECT_EQ(s.st_shndx, sec);
    EXPECT_EQ(sectionName(f.current.elf, sec), ".__pa__2_" + std::to_string(i));
    EXPECT_EQ(sectionBytes(path, sec), bodies[i]);
  }
  std::map<uint32_t, std::vector<Entry>> got;
  RelocationIterator it(f.current.elf);
  for (bool ok = it.First(); ok; ok = it.Next())
    got[it.record.targetSection].push_back({it.record.offset, it.record.symbol, it.record.addend});
  // The entries are vectors, so their order within a section counts as well as their contents.
  EXPECT_EQ(got, want);
  expectLintClean(path);
}

// libelf aligns every data block to its d_align; appends that do not fill
// the alignment keep that layout, with its zero padding.
TEST(ElfWriter, AppendsKeepTheLayoutOfOneBlockEach) {
  ScratchDir dir;
  std::string path = dir / "a.o";
  paelf::writeObject(path, codeObject());
  std::vector<uint8_t> first = paelf::hex("01 02");
  const std::vector<std::vector<uint8_t>> appended = {
      paelf::hex("aa bb cc"),    paelf::hex("dd"), paelf::hex("11 22 33 44"),
      paelf::hex("55 66 77 88"), paelf::hex("99"), paelf::hex("ee")};
  uint32_t idx = 0;
  {
    ElfWriter w(path.c_str());
    idx = w.CreateSection(".aligned", SHT_PROGBITS, SHF_ALLOC, 2, 1, 4, 0, 0, first.data(), ELF_T_BYTE);
    std::vector<uint32_t> offsets;
    for (const auto &a : appended)
      offsets.push_back(w.AppendData(idx, const_cast<uint8_t *>(a.data()), uint32_t(a.size())));
    // Each offset is where the bytes really land, after the padding.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{4, 8, 12, 16, 20, 24}));
    w.Save();
  }
  EXPECT_EQ(sectionBytes(path, idx), paelf::hex("01 02 00 00 aa bb cc 00 dd 00 00 00 11 22 33 44 "
                                                "55 66 77 88 99 00 00 00 ee"));
  expectLintClean(path);
}

// Replacements at rising offsets, at falling ones, in two sections by turns,
// and between operations that read the same section: the bytes are those of
// applying each replacement on its own.
TEST(ElfWriter, ReplacementsMatchOneAtATime) {
  // Each case runs its operations on the writer and on plain byte vectors side by side, then
  // compares the saved sections with the vectors.
  enum Kind { Replace, Append, SetOffset, Find, Update };
  struct Op {
    Kind kind;
    // In a case's braces the order is kind, section, offset, new length, old length. Operations
    // that ignore these fields leave them out and get section 1.
    uint32_t sec = 1, off = 0, newLen = 0, oldLen = 0;
  };
  struct Case {
    const char *what;
    std::vector<Op> ops;
  };
  // Offsets refer to the section as the earlier replacements left it. In "up to the end" the first
  // step shortens 48 bytes to 46, so 30 + 16 reaches exactly the new end. In "right behind the
  // last" two bytes written at 8 end at 10, where the next replacement starts.
  const Case cases[] = {
      {"rising", {{Replace, 1, 4, 2, 4}, {Replace, 1, 10, 2, 6}, {Replace, 1, 20, 0, 3}, {Replace, 1, 30, 2, 2}}},
      {"falling", {{Replace, 1, 30, 2, 4}, {Replace, 1, 4, 2, 4}, {Replace, 1, 10, 1, 3}}},
      {"same offset twice", {{Replace, 1, 8, 2, 4}, {Replace, 1, 8, 2, 4}, {Replace, 1, 10, 2, 4}}},
      {"right behind the last", {{Replace, 1, 8, 2, 4}, {Replace, 1, 10, 3, 4}, {Replace, 1, 13, 0, 1}}},
      {"up to the end", {{Replace, 1, 2, 2, 4}, {Replace, 1, 30, 2, 16}}},
      {"two sections by turns",
       {{Replace, 1, 4, 2, 4}, {Replace, 2, 1, 1, 3}, {Replace, 1, 10, 2, 4}, {Replace, 2, 4, 0, 2}}},
      {"other operations between",
       {{Replace, 1, 4, 2, 4}, {SetOffset}, {Replace, 1, 12, 2, 4}, {Find}, {Replace, 1, 20, 2, 4}, {Update},
        {Replace, 1, 26, 2, 4}, {Append}, {Replace, 1, 30, 2, 4}, {Replace, 1, 6, 2, 4}}},
      {"a relocation section, then its first entry", {{Replace, 3, 0, 0, 12}, {SetOffset}}},
  };
  const std::vector<uint8_t> call = paelf::hex("c1 c2 c3 c4");
  const std::vector<uint8_t> more = paelf::hex("e1 e2 e3 e4");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir / "r.o";
    paelf::Object o = codeObject();
    o.sections[0].bytes.clear();
    // Each byte equals its own position, so a mismatch tells where a byte came from. The shortest
    // result is 32 bytes, so f with its size of 20 stays inside .text without being updated.
    for (int i = 0; i < 48; ++i)
      o.sections[0].bytes.push_back(uint8_t(i));
    o.sections[1].bytes = paelf::hex("a0 a1 a2 a3 a4 a5 a6 a7 a8 a9");
    o.relocs.push_back({".text", 6, 18, "g", 0});
    o.relocs.push_back({".text", 10, 18, "f", 0});
    paelf::writeObject(path, o);
    uint32_t relaText = 3;
    // Indexed by section number, with an empty slot for the null section. The relocation bytes are
    // read back from the built file, since o holds them as entries and not as bytes.
    std::vector<uint8_t> model[4] = {{}, o.sections[0].bytes, o.sections[1].bytes, sectionBytes(path, relaText)};
    {
      ElfWriter w(path.c_str());
      for (const Op &op : c.ops) {
        std::vector<uint8_t> &m = model[op.sec];
        switch (op.kind) {
        case Replace:
          w.ReplaceData(SecOff{op.sec, op.off}, call.data(), op.newLen, op.oldLen);
          m.erase(m.begin() + op.off, m.begin() + op.off + op.oldLen);
          m.insert(m.begin() + op.off, call.begin(), call.begin() + op.newLen);
          break;
        case Append:
          w.AppendData(1, const_cast<uint8_t *>(more.data()), 4);
          m.insert(m.end(), more.begin(), more.end());
          break;
        case SetOffset:
          // In the last case the first 12-byte entry has just been removed, so this must change
          // the entry that moved up into its place. A writer still holding the old layout would
          // change the wrong bytes.
          w.SetRelocOffset(SecOff{relaText, 0}, 2);
          // The offset is the first field of an entry and is stored with its low byte first, so 2
          // becomes 02 00 00 00.
          model[3][0] = 2, model[3][1] = model[3][2] = model[3][3] = 0; // r_offset of entry 0
          break;
        case Find: {
          uint32_t found = 0;
          EXPECT_TRUE(w.FindFirstSection(w.ByNameTypeFlags(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE), found));
          EXPECT_EQ(found, 2u);
          break;
        }
        case Update:
          // The model has no part for this, as the symbol table is not compared. It is here to
          // come between two replacements.
          w.UpdateSymbol(SecOff{0, paelf::symbolIndex(o, "f")}, ElfWriter::SetSize(7));
          break;
        }
      }
      w.Save();
    }
    EXPECT_EQ(sectionBytes(path, 1), model[1]);
    EXPECT_EQ(sectionBytes(path, 2), model[2]);
    // Compared in every case, so a replacement in .text or .data that disturbs the relocation
    // section is caught too.
    EXPECT_EQ(sectionBytes(path, relaText), model[3]);
    expectLintClean(path);
  }
}
