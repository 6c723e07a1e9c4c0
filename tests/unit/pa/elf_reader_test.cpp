// The ELF reader over fixture objects and archives made with the host ar.
#include "pa/PAElf.h"
#include "pa_test_util.h"
#include "paelf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <system_error>

using namespace pa;
using patest::ScratchDir;

namespace {

// Four sections with five relocations across them. The reader should yield three of the five: the
// two against .text and the one against .stack.descriptors. None of the last three sections has
// SHF_ALLOC, so the name decides between them.
paelf::Object sampleObject() {
  paelf::Object o;
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2,
                        paelf::words({0x940e, 0x0000, 0x0895, 0x0000, 0x0895})});
  o.sections.push_back({".debug_info", SHT_PROGBITS, 0, 1, paelf::hex("01 02 03 04")});
  o.sections.push_back({".stack.descriptors", SHT_PROGBITS, 0, 1, std::vector<uint8_t>(8)});
  o.sections.push_back({".stack.descriptors.hdr", SHT_PROGBITS, 0, 1, std::vector<uint8_t>(14)});
  o.symbols.push_back({"main", ".text", 0, 6, STB_GLOBAL, STT_FUNC, 4});
  o.symbols.push_back({"helper", ".text", 6, 4, STB_LOCAL, STT_FUNC});
  // With no section named, this becomes an undefined symbol, so the object holds a relocation
  // against something it does not define itself.
  o.symbols.push_back({"ext", "", 0, 0, STB_GLOBAL, STT_NOTYPE});
  o.relocs.push_back({".text", 0, 18, "ext", 0});
  o.relocs.push_back({".text", 4, 3, "helper", -2});
  o.relocs.push_back({".debug_info", 0, 1, "main", 0});        // not SHF_ALLOC: ignored
  o.relocs.push_back({".stack.descriptors", 0, 1, "main", 0}); // by its name: kept
  // Dropped, although its target's name starts with .stack.descriptors: the reader's exception is
  // for that exact name, not for names that begin with it.
  o.relocs.push_back({".stack.descriptors.hdr", 0, 1, "main", 0});
  return o;
}

// Walks the relocations in the iterator's own order and copies the record at each step, because
// the iterator refills the same record as it moves on. A false from First() means there is nothing
// to visit, and the result is empty.
std::vector<RelocationRecord> allRelocs(Elf *e) {
  std::vector<RelocationRecord> out;
  RelocationIterator it(e);
  for (bool ok = it.First(); ok; ok = it.Next())
    out.push_back(it.record);
  return out;
}

} // namespace

TEST(ElfReader, PlainObjectSectionsSymbolsAndRelocations) {
  ScratchDir dir;
  paelf::Object o = sampleObject();
  std::string path = dir / "a.o";
  paelf::writeObject(path, o);

  // The 7 is the caller's own number for the file. The reader does not interpret it and hands it
  // back as fileIndex.
  ElfFile f(path.c_str(), 7);
  ASSERT_NE(f.current.name, nullptr);
  EXPECT_STREQ(f.current.name, path.c_str());
  EXPECT_EQ(f.current.offset, 0u);
  EXPECT_EQ(f.fileIndex, 7u);

  size_t n = NumSections(f.current.elf);
  EXPECT_EQ(n, 1 + 4 + 4 + 3u); // null, four sections, four relocation sections, tables
  SectionRef text = GetSection(f.current, 1);
  EXPECT_EQ(GetSectionNameInternal(f.current.elf, text.header->sh_name), ".text");
  Elf_Data *d = GetData(text.section);
  EXPECT_EQ(d->d_size, 10u);

  auto symtab = FindSymbolTable(f.current);
  ASSERT_TRUE(symtab);
  // Eight symbols: the null one, one per content section, then main, helper and ext.
  ASSERT_EQ(symtab->count, 1 + 4 + 3u);
  // Section symbols take the name of their section; index 0 keeps none.
  EXPECT_EQ(GetSymbolName(f.current, *symtab, GetSymbol(*symtab, 1)), ".text");
  EXPECT_EQ(GetSymbolName(f.current, *symtab, GetSymbol(*symtab, 0)), "");
  // ELF puts local symbols ahead of global ones, so helper comes before main in the table although
  // it was added after it. The index has to be asked for, not counted from o.symbols.
  uint32_t mainIdx = paelf::symbolIndex(o, "main");
  GElf_Sym mainSym = GetSymbol(*symtab, mainIdx);
  EXPECT_EQ(GetSymbolName(f.current, *symtab, mainSym), "main");
  EXPECT_EQ(mainSym.st_other, 4);

  std::vector<RelocationRecord> rs = allRelocs(f.current.elf);
  ASSERT_EQ(rs.size(), 3u);
  // The relocation sections follow the last content section, which is number 4, and .text comes
  // first among them, so its relocations are in section 5.
  uint32_t relText = paelf::sectionIndex(o, ".stack.descriptors.hdr") + 1;
  const RelocationRecord &r0 = rs[0];
  EXPECT_EQ(r0.sectionType, uint32_t(SHT_RELA));
  EXPECT_EQ(r0.targetSection, 1u);
  EXPECT_EQ(r0.entry, 0u);
  EXPECT_EQ(r0.offset, 0u);
  EXPECT_EQ(r0.type, 18u);
  EXPECT_EQ(r0.symbol, paelf::symbolIndex(o, "ext"));
  EXPECT_EQ(r0.relocationSection, relText);
  EXPECT_EQ(r0.symbolTable, symtab->index);
  EXPECT_EQ(rs[1].entry, 1u);
  EXPECT_EQ(rs[1].type, 3u);
  // The record keeps the addend as an unsigned 32-bit value, so -2 reads back as 0xFFFFFFFE.
  EXPECT_EQ(rs[1].addend, uint32_t(-2));
  // Target 3 directly after target 1: the entry for .debug_info, section 2, was stepped over
  // without ending the walk.
  EXPECT_EQ(rs[2].targetSection, uint32_t(paelf::sectionIndex(o, ".stack.descriptors")));

  // A plain object behaves like a container with one member. Stepping past it leaves a null name,
  // the same end mark that an archive walk uses.
  f.NextObject();
  EXPECT_EQ(f.current.name, nullptr);
}

TEST(ElfReader, RelSectionsAndEmptyWalks) {
  ScratchDir dir;
  paelf::Object o;
  o.rela = false;
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words({0, 0})});
  o.symbols.push_back({"f", ".text", 0, 4});
  o.relocs.push_back({".text", 2, 18, "f"});
  paelf::writeObject(dir / "rel.o", o);
  ElfFile f((dir / "rel.o").c_str(), 1);
  auto rs = allRelocs(f.current.elf);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].sectionType, uint32_t(SHT_REL));
  EXPECT_EQ(rs[0].offset, 2u);
  // A REL entry has no addend field, so the record must report 0 and not a value left from
  // elsewhere.
  EXPECT_EQ(rs[0].addend, 0u);

  // Without relocations there is no relocation section at all, so First() itself has to return
  // false.
  o.relocs.clear();
  paelf::writeObject(dir / "none.o", o);
  ElfFile g((dir / "none.o").c_str(), 1);
  EXPECT_TRUE(allRelocs(g.current.elf).empty());
}

// An empty relocation section is passed over; an entry size of 0 is refused.
TEST(ElfReader, EmptyRelocationSectionSkippedZeroEntsizeRefused) {
  ScratchDir dir;
  paelf::Object o = sampleObject();
  std::string path = dir / "e.o";
  paelf::writeObject(path, o);
  uint32_t relText = paelf::sectionIndex(o, ".stack.descriptors.hdr") + 1;
  // Edit the section header in the file's bytes, so that no library tidies it.
  auto patch = [&](auto edit) {
    std::string bytes = patest::readFile(path);
    Elf32_Ehdr eh;
    memcpy(&eh, bytes.data(), sizeof eh);
    Elf32_Shdr h;
    // Section headers form an array at e_shoff with a stride of e_shentsize, so header 5 starts
    // five strides in. The structs are copied in and out with memcpy because the string's bytes
    // need not be aligned for them.
    size_t at = eh.e_shoff + relText * eh.e_shentsize;
    memcpy(&h, bytes.data() + at, sizeof h);
    edit(&h);
    memcpy(bytes.data() + at, &h, sizeof h);
    patest::writeFile(path, bytes);
  };
  // Empties .rela.text, the first relocation section. First() must move on to the next one instead
  // of reporting the end.
  patch([](Elf32_Shdr *h) { h->sh_size = 0; });
  {
    // This reader has a block of its own, so it is gone before the next patch rewrites the file
    // underneath it.
    ElfFile f(path.c_str(), 1);
    auto rs = allRelocs(f.current.elf);
    ASSERT_EQ(rs.size(), 1u); // only the .stack.descriptors entry is left
    EXPECT_EQ(rs[0].type, 1u);
  }
  // Puts back the true size, two RELA entries of 12 bytes, so that the section is no longer
  // skipped as empty and the bad entry size is reached. An entry count worked out from it would
  // divide by zero.
  patch([](Elf32_Shdr *h) {
    h->sh_size = 24;
    h->sh_entsize = 0;
  });
  // Opening stays outside the try: the header is refused when the walk reaches it, not when the
  // file is opened.
  ElfFile f(path.c_str(), 1);
  RelocationIterator it(f.current.elf);
  try {
    it.First();
    FAIL() << "entsize 0 accepted";
  } catch (const ElfErrorExn &e) {
    EXPECT_EQ(e.file(), "src/pa/PAElf");
    EXPECT_EQ(e.function(), "GetNextRelocationSection");
  }
}

TEST(ElfReader, SixtyFourBitObjectYieldsNothing) {
  ScratchDir dir;
  paelf::Object o;
  o.elfClass = ELFCLASS64;
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words({0})});
  paelf::writeObject(dir / "w.o", o);
  // A valid ELF file of the wrong class is no error. The constructor returns normally and the null
  // name tells the caller that there is nothing to read.
  ElfFile f((dir / "w.o").c_str(), 1);
  EXPECT_EQ(f.current.name, nullptr);
}

TEST(ElfReader, ErrorsOfOpening) {
  ScratchDir dir;
  patest::writeFile(dir / "text.o", "this is no object\n");
  try {
    ElfFile f((dir / "text.o").c_str(), 1);
    FAIL();
  } catch (const ElfErrorExn &e) {
    EXPECT_STREQ(e.what(), "Not an ELF file");
    EXPECT_EQ(e.file(), "src/pa/PAElf");
    EXPECT_EQ(e.function(), "ElfFile");
  }
  // A file that cannot be opened is reported as a system error, so callers can tell it from a file
  // with the wrong content, which gives ElfErrorExn.
  EXPECT_THROW(ElfFile((dir / "missing.o").c_str(), 1), std::system_error);

  paelf::Object o = sampleObject();
  paelf::writeObject(dir / "a.o", o);
  ElfFile f((dir / "a.o").c_str(), 1);
  try {
    // Offset and size describe a member's place within an archive, so both calls are refused for a
    // plain object.
    f.currentObjectOffset();
    FAIL();
  } catch (const ElfErrorExn &e) {
    EXPECT_STREQ(e.what(), "Not an archive file");
    EXPECT_EQ(e.function(), "currentObjectOffset");
  }
  EXPECT_THROW(f.currentObjectSize(), ElfErrorExn);
}

// Members of another class and members that are no object at all (the ar
// symbol index, the long-name table, a text file) are passed over; the bytes
// at each member's offset and size are exactly what `ar p` gives.
TEST(ElfReader, ArchiveMembersInOrderWithTheirBytes) {
  ScratchDir dir;
  paelf::Object o = sampleObject();
  paelf::writeObject(dir / "first.o", o);
  // At 27 characters this name does not fit the 16-byte name field of an ar header. It is stored
  // in the long-name table, and the reader has to give back the full name.
  paelf::writeObject(dir / "a_rather_long_member_name.o", o);
  paelf::Object w;
  w.elfClass = ELFCLASS64;
  w.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words({0})});
  paelf::writeObject(dir / "wide.o", w);
  patest::writeFile(dir / "notes.txt", "plain text member\n");
  o.sections[0].bytes.push_back(0x11); // odd size: ar pads the member
  paelf::writeObject(dir / "last.o", o);
  std::string ar = dir / "lib.a";
  paelf::writeArchive(ar, {dir / "first.o", dir / "wide.o", dir / "notes.txt",
                           dir / "a_rather_long_member_name.o", dir / "last.o"});
  // a symbol index, as ranlib writes it
  ASSERT_EQ(patest::runTool({"/usr/bin/ar", "s", ar}).status, 0);

  std::string whole = patest::readFile(ar);
  std::vector<std::string> names;
  ElfFile f(ar.c_str(), 3);
  // The constructor already stands on the first usable member, so the name is tested before
  // NextObject() is called. Calling it first would lose first.o.
  for (; f.current.name; f.NextObject()) {
    names.push_back(f.current.name);
    // The offset counts from the start of the archive file to the member's contents, past its ar
    // header, so it can index the whole file directly.
    std::string bytes = whole.substr(f.currentObjectOffset(), f.currentObjectSize());
    auto p = patest::runTool({"/usr/bin/ar", "p", ar, f.current.name});
    EXPECT_EQ(bytes, p.out) << f.current.name;
    auto symtab = FindSymbolTable(f.current);
    EXPECT_TRUE(symtab);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first.o", "a_rather_long_member_name.o", "last.o"}));

  // An archive with no usable member opens without an exception and is at its end from the start.
  std::string empty = dir / "none.a";
  paelf::writeArchive(empty, {dir / "wide.o", dir / "notes.txt"});
  ElfFile g(empty.c_str(), 1);
  EXPECT_EQ(g.current.name, nullptr);
}

// Names are bounded by their string table: an offset past it, or a text
// without its NUL at the end of the table, is no name.
TEST(ElfReader, NamesBoundedByTheirTable) {
  ScratchDir dir;
  paelf::Object o = sampleObject();
  std::string path = dir / "n.o";
  paelf::writeObject(path, o);
  ElfFile f(path.c_str(), 1);
  size_t strndx = 0;
  elf_getshdrstrndx(f.current.elf, &strndx);
  SectionRef shstr = GetSection(f.current, uint32_t(strndx));
  uint32_t size = shstr.header->sh_size;
  // The valid offsets are 0 to size - 1, so size itself is the first one refused. The result is
  // nullopt, which differs from the empty string that a lone NUL gives.
  EXPECT_EQ(GetSectionNameInternal(f.current.elf, size), std::nullopt);
  EXPECT_EQ(GetSectionNameInternal(f.current.elf, size + 100), std::nullopt);
  EXPECT_EQ(GetSectionNameInternal(f.current.elf, size - 1), ""); // the final NUL
  EXPECT_EQ(GetSectionNameInternal(f.current.elf, 0), "");
}

// A member placed beyond 4 GiB in its archive (a sparse file: a 4 GiB blob
// member first) cannot be named by a 32-bit offset.
TEST(ElfReader, MemberBeyondFourGibibytes) {
  ScratchDir dir;
  paelf::Object o = sampleObject();
  paelf::writeObject(dir / "x.o", o);
  std::string obj = patest::readFile(dir / "x.o");
  // Builds the fixed 60-byte ar header: fields of 16, 12, 6, 6, 8 and 10 characters and a
  // two-character terminator. The buffer has one byte more for the NUL of snprintf, which the
  // returned string leaves out.
  auto header = [](const std::string &name, uint64_t size) {
    char h[61];
    snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10llu`\n", name.c_str(), "0", "0", "0", "644",
             static_cast<unsigned long long>(size));
    return std::string(h, 60);
  };
  // 4294967396 has ten digits and just fills the size field. It is even, so no padding byte is due
  // before the next header.
  const uint64_t blob = (uint64_t(1) << 32) + 100;
  std::string path = dir / "huge.a";
  {
    std::ofstream f(path, std::ios::binary);
    f << "!<arch>\n" << header("blob/", blob);
    // Seeks over the blob without writing it: 8 bytes of archive magic, 60 of header, then the
    // contents. The next header lands at 2^32 + 168 and the object at 2^32 + 228, which cut to 32
    // bits would wrongly read as 228.
    f.seekp(std::streamoff(8 + 60 + blob));
    f << header("x.o/", obj.size()) << obj;
  }
  try {
    // The blob is no object, so the constructor goes on to x.o by itself, and the exception comes
    // from here without a call to NextObject().
    ElfFile f(path.c_str(), 1);
    FAIL() << "opened";
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "elf_getbase offset too large");
  }
}
