// Whole PA-run rewrites of fixture objects, checked with readelf: the new
// sections and symbols, the calls at the right offsets, shifted symbols and
// relocations, neutralised inner relocations and the stack descriptors.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "pa/PAException.h"
#include "pa_model_util.h"
#include "pa_test_util.h"
#include "paelf.h"

using namespace pa;
using patest::Model;
using patest::RunResult;
using patest::ScratchDir;

namespace {

// The six MOV words and LDI all differ, so a sequence built from them has no repeat within itself
// and only its whole copies repeat. paelf::words stores the low byte first, so RET 0x9508 reads
// "08 95" in the expected byte strings.
constexpr uint16_t LDI = 0xE000, MOV0 = 0x2C01, MOV1 = 0x2C12, MOV2 = 0x2C23, MOV3 = 0x2C34, MOV4 = 0x2C45,
                   MOV5 = 0x2C56, RET = 0x9508;

// Six words, 12 bytes, without a return. The outlined function is therefore expected to hold 14
// bytes: these 12 and the 2-byte return added to them.
std::vector<uint8_t> seq() { return paelf::words({LDI, MOV0, MOV1, MOV2, MOV3, MOV4}); }

// f and g: the sequence and a return; h: a move, the sequence, a call to
// ext and a return. The sequence's first instruction is relocated against var.
paelf::Object threeFunctions(uint32_t &textSize) {
  paelf::Object o;
  std::vector<uint8_t> t;
  auto add = [&](const std::vector<uint8_t> &b) { t.insert(t.end(), b.begin(), b.end()); };
  add(seq()), add(paelf::words({RET}));                                    // f: 0..14
  add(seq()), add(paelf::words({RET}));                                    // g: 14..28
  add(paelf::words({MOV5})), add(seq()), add(paelf::words({0x940E, 0, RET}));  // h: 28..48
  textSize = uint32_t(t.size());
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, t});
  o.symbols.push_back({"f", ".text", 0, 14, STB_GLOBAL, STT_FUNC});
  o.symbols.push_back({"g", ".text", 14, 14, STB_GLOBAL, STT_FUNC});
  o.symbols.push_back({"h", ".text", 28, 20, STB_GLOBAL, STT_FUNC});
  o.symbols.push_back({"var", "", 0, 0, STB_GLOBAL, STT_NOTYPE});
  o.symbols.push_back({"ext", "", 0, 0, STB_GLOBAL, STT_NOTYPE});
  // Each copy of the sequence carries the same relocation (type, symbol, addend) on its first
  // instruction, so the three copies still count as equal. The copy in h starts at 28 + 2 = 30,
  // and the call to ext follows it at 30 + 12 = 42.
  o.relocs.push_back({".text", 0, 6, "var", 0});
  o.relocs.push_back({".text", 14, 6, "var", 0});
  o.relocs.push_back({".text", 30, 6, "var", 0});
  o.relocs.push_back({".text", 42, 18, "ext", 0});
  return o;
}

// -W keeps each entry on one line, which the line-by-line regexes below depend on. The status
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::string readelf(const std::string &flag, const std::string &path) {
  patest::ToolResult r = patest::runTool({"/usr/bin/readelf", flag, "-W", path});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

struct Sym {
  uint32_t value, size;
  std::string type, bind, ndx;
};
// Keyed by symbol name, so of several symbols with one name the last listed wins. Lines without a
// name, such as the null symbol's, fail the regex and are dropped.
std::map<std::string, Sym> symbols(const std::string &path) {
  std::map<std::string, Sym> out;
  std::istringstream in(readelf("-s", path));
  std::string line;
  // Captures value (hex), size (decimal), type, binding, section index and name; visibility is
  // matched but not kept. The index stays text because it can be a word such as UND.
  std::regex re(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+)\s*$)");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, re))
      out[m[6]] = {uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2])), m[3], m[4], m[5]};
  return out;
}

struct Sec {
  std::string type;
  uint32_t size;
  std::string flags;
  uint32_t index;
};
// Keyed by section name: a later section with the same name replaces the earlier one, so this map
// cannot show duplicates.
std::map<std::string, Sec> sections(const std::string &path) {
  std::map<std::string, Sec> out;
  std::istringstream in(readelf("-S", path));
  std::string line;
  // Address, file offset and entry size are matched but not captured; the size is hex. The flags
  // group may be empty, so sections without flags are still listed.
  std::regex re(R"(^\s*\[\s*(\d+)\]\s+(\S+)\s+(\w+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Z]*)\s.*$)");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, re))
      out[m[2]] = {m[3], uint32_t(std::stoul(m[4], nullptr, 16)), m[5], uint32_t(std::stoul(m[1]))};
  return out;
}

// Relocation entries per relocation section: (offset, type, symbol name, addend).
struct Rel {
  uint32_t offset, type;
  std::string symbol;
  int64_t addend;
  // Memberwise equality lets whole relocation lists be compared in one EXPECT_EQ, which makes the
  // order of the entries part of the check. The stream operator below makes a mismatch readable.
  bool operator==(const Rel &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Rel &r) {
  return os << "{" << r.offset << "," << r.type << "," << r.symbol << "," << r.addend << "}";
}
std::map<std::string, std::vector<Rel>> relocations(const std::string &path) {
  std::map<std::string, std::vector<Rel>> out;
  std::istringstream in(readelf("-r", path));
  std::string line, current;
  std::regex head(R"(^Relocation section '([^']+)'.*$)");
  // Symbol value, name, sign and addend are optional, so entries without a symbol or without an
  // addend also match. A missing addend becomes 0 and a missing name becomes an empty string.
  std::regex entry(R"(^([0-9a-f]{8})\s+([0-9a-f]{8})\s+\S+\s+([0-9a-f]{8})?\s*(\S+)?\s*([+-])?\s*([0-9a-f]+)?\s*$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, head)) {
      current = m[1];
      // Indexing creates the list at the heading, so a relocation section is present in the result
      // even if no entry line follows.
      out[current];
    } else if (std::regex_match(line, m, entry)) {
      // In 32-bit ELF the low byte of the info word is the relocation type. Taking it from there
      // avoids relying on the type name readelf prints, which depends on the target it knows.
      uint32_t info = uint32_t(std::stoul(m[2], nullptr, 16));
      int64_t addend = m[6].matched ? int64_t(std::stoll(m[6], nullptr, 16)) : 0;
      // The addend is printed as a magnitude after a separate sign, so "- 6" has to be negated
      // here.
      if (m[5] == "-") addend = -addend;
      out[current].push_back({uint32_t(std::stoul(m[1], nullptr, 16)), info & 0xFF, m[4].matched ? m[4].str() : "",
                              addend});
    }
  }
  return out;
}

std::vector<uint8_t> sectionBytes(const std::string &path, const std::string &name) {
  ElfFile f(path.c_str(), 1);
  size_t n = NumSections(f.current.elf);
  // Section 0 is the reserved null entry, so the search starts at 1. The first section with the
  // name wins.
  for (uint32_t i = 1; i < n; ++i) {
    SectionRef s = GetSection(f.current, i);
    if (GetSectionNameInternal(f.current.elf, s.header->sh_name) == name) {
      Elf_Data *d = GetData(s.section);
      const uint8_t *p = static_cast<const uint8_t *>(d->d_buf);
      // The bytes are copied out because the data buffer belongs to the ELF handle held by the
      // local f.
      return std::vector<uint8_t>(p, p + d->d_size);
    }
  }
  // A missing section gives the same empty vector as an empty one; tests that need to tell them
  // apart ask sections() instead.
  return {};
}

}  // namespace

TEST(OutlineRewrite, OneObjectThreeOccurrences) {
  ScratchDir dir;
  uint32_t size;
  paelf::Object o = threeFunctions(size);
  std::string path = dir / "a.o";
  paelf::writeObject(path, o);
  Model m;
  m.load(path);
  RunResult r;
  patest::runOutliner(m, r);
  EXPECT_EQ(r.stats.seqs, 1u);
  EXPECT_EQ(r.stats.occs, 3u);
  // Three copies of 12 bytes make 36. Their replacement costs three 4-byte calls, the 12-byte body
  // and a 2-byte return: 26, leaving a gain of 10.
  EXPECT_EQ(r.stats.gain, 36u - 26u);
  ASSERT_EQ(r.written, std::vector<std::string>{path});

  auto secs = sections(path);
  // This has to stop the test on failure: the lookups below use operator[], which would insert an
  // empty entry for a missing section and report misleading mismatches.
  ASSERT_TRUE(secs.count(".__pa__1_0"));
  EXPECT_EQ(secs[".__pa__1_0"].type, "PROGBITS");
  EXPECT_EQ(secs[".__pa__1_0"].size, 14u);
  EXPECT_EQ(secs[".__pa__1_0"].flags, "AX");
  // Each 12-byte copy becomes a 4-byte call, so .text loses 3 x 8 = 24 bytes. The new function
  // does not count here, as it has a section of its own.
  EXPECT_EQ(secs[".text"].size, size - 24);

  auto syms = symbols(path);
  ASSERT_TRUE(syms.count("__pa__1_0"));
  EXPECT_EQ(syms["__pa__1_0"].type, "FUNC");
  EXPECT_EQ(syms["__pa__1_0"].bind, "GLOBAL");
  EXPECT_EQ(syms["__pa__1_0"].value, 0u);
  EXPECT_EQ(syms["__pa__1_0"].size, 14u);
  EXPECT_EQ(syms["__pa__1_0"].ndx, std::to_string(secs[".__pa__1_0"].index));
  // Every function shrinks by the 8 bytes of its own copy and moves down by 8 for each copy before
  // it: h goes from 28 to 28 - 16 = 12, and its size from 20 to 12.
  EXPECT_EQ(syms["f"].value, 0u);
  EXPECT_EQ(syms["f"].size, 6u);
  EXPECT_EQ(syms["g"].value, 6u);
  EXPECT_EQ(syms["g"].size, 6u);
  EXPECT_EQ(syms["h"].value, 12u);
  EXPECT_EQ(syms["h"].size, 12u);

  auto rels = relocations(path);
  std::vector<Rel> text = rels[".rela.text"];
  // The inner relocations neutralised in place, the call to ext moved, then
  // the three calls.
  std::vector<Rel> expected = {{0, 0, "var", 0},  {0, 0, "var", 0},       {0, 0, "var", 0},
                               {18, 18, "ext", 0}, {0, 18, "__pa__1_0", 0}, {6, 18, "__pa__1_0", 0},
                               {14, 18, "__pa__1_0", 0}};
  EXPECT_EQ(text, expected);
  // The copy of the inner relocation in the outlined function.
  bool found = false;
  // The section is found by substring so that the check does not depend on the prefix of its name;
  // the found flag catches the case where no section matches and the loop checks nothing.
  for (auto &[name, list] : rels)
    if (name.find("__pa__1_0") != std::string::npos) {
      found = true;
      EXPECT_EQ(list, (std::vector<Rel>{{0, 6, "var", 0}}));
    }
  EXPECT_TRUE(found);

  EXPECT_EQ(sectionBytes(path, ".text"), paelf::hex("0e 94 00 00 08 95 0e 94 00 00 08 95 56 2c 0e 94 00 00 0e 94 00 00 08 95"));
  // eu-elflint finds nothing but the relocation types it has no table for.
  patest::ToolResult lint = patest::runTool({"/usr/bin/eu-elflint", "--gnu-ld", path});
  // Only the output text is judged, not the exit status, since the tolerated messages are
  // complaints too.
  std::istringstream lines(lint.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) {
      EXPECT_NE(line.find("invalid type"), std::string::npos) << line;
    }
  std::vector<uint8_t> body = seq();
  body.push_back(0x08), body.push_back(0x95);
  EXPECT_EQ(sectionBytes(path, ".__pa__1_0"), body);
}

TEST(OutlineRewrite, ShortCallsAndRelocationType) {
  ScratchDir dir;
  uint32_t size;
  paelf::Object o = threeFunctions(size);
  std::string path = dir / "a.o";
  paelf::writeObject(path, o);
  Model m({"shortcall"});
  m.load(path);
  RunResult r;
  patest::runOutliner(m, r);
  ASSERT_EQ(r.written.size(), 1u);
  auto rels = relocations(path)[".rela.text"];
  std::vector<Rel> calls;
  // rfind with position 0 is a prefix test. It leaves out the neutralised entries against var and
  // the call to ext, so the offsets below are those of the inserted calls alone.
  for (const Rel &x : rels)
    if (x.symbol.rfind("__pa__", 0) == 0) calls.push_back(x);
  ASSERT_EQ(calls.size(), 3u);
  for (const Rel &c : calls) EXPECT_EQ(c.type, 3u);
  EXPECT_EQ(calls[0].offset, 0u);
  EXPECT_EQ(calls[1].offset, 4u);   // g starts 10 bytes earlier now
  EXPECT_EQ(calls[2].offset, 10u);  // after h's move, two shrinkages of 10
  std::vector<uint8_t> text = sectionBytes(path, ".text");
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], 0x00);
  EXPECT_EQ(text[1], 0xD0);
}

TEST(OutlineRewrite, FunctionCalledFromTwoObjects) {
  ScratchDir dir;
  uint32_t size;
  paelf::Object a = threeFunctions(size), b = threeFunctions(size);
  // Only symbols defined in .text are renamed, so the two objects do not both define f, g and h,
  // while var and ext keep the same names in both.
  for (auto &s : b.symbols)
    if (s.section == ".text") s.name += "_b";
  paelf::writeObject(dir / "a.o", a);
  paelf::writeObject(dir / "b.o", b);
  Model m;
  m.load(dir / "a.o");
  m.load(dir / "b.o");
  RunResult r;
  // The 10 appears as "a" in the names expected below, where the runs given 1 expect "__pa__1_0".
  patest::runOutliner(m, r, 10, true);
  // The inner relocation against var is per object, so each object's copies
  // form a sequence of their own.
  ASSERT_EQ(r.written.size(), 2u);
  auto sa = symbols(dir / "a.o"), sb = symbols(dir / "b.o");
  ASSERT_TRUE(sa.count("__pa__a_0") || sa.count("__pa__a_1"));
  // Which of the two sequences gets number 0 is left open. Name 0 is taken only if a.o defines it;
  // otherwise a.o's own function must be number 1. The count test comes first so that operator[]
  // does not insert an entry.
  std::string mine = sa.count("__pa__a_0") && sa["__pa__a_0"].ndx != "UND" ? "__pa__a_0" : "__pa__a_1";
  EXPECT_EQ(sa[mine].type, "FUNC");
  auto ha = sectionBytes(dir / "a.o", ".stack.descriptors.hdr");
  EXPECT_EQ(ha, paelf::hex("0e 01 00 00 00 00 00 00 00 00 00 00 00 00"));
  std::vector<uint8_t> rec = sectionBytes(dir / "a.o", ".stack.descriptors");
  ASSERT_EQ(rec.size(), 23u);
  // The nine characters of the name fill bytes 4 to 12 of the record. The relocation checked below
  // covers its start, at offset 0, and points to the function.
  EXPECT_EQ(std::string(rec.begin() + 4, rec.begin() + 13), mine);
  auto ra = relocations(dir / "a.o");
  EXPECT_EQ(ra[".rela.stack.descriptors"], (std::vector<Rel>{{0, 1, mine, 0}}));
}

TEST(OutlineRewrite, SharedFunctionGetsUndefinedSymbolInCaller) {
  ScratchDir dir;
  // No relocation inside the sequence, so both objects share one sequence.
  auto object = [](const std::string &suffix, int copies) {
    paelf::Object o;
    std::vector<uint8_t> t;
    for (int i = 0; i < copies; ++i) {
      std::vector<uint8_t> b = paelf::words({MOV5, MOV0, MOV1, MOV2, MOV3, MOV4, RET});
      t.insert(t.end(), b.begin(), b.end());
      o.symbols.push_back({"f" + std::to_string(i) + suffix, ".text", uint32_t(14 * i), 14, STB_GLOBAL, STT_FUNC});
    }
    o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, t});
    return o;
  };
  paelf::writeObject(dir / "a.o", object("a", 2));
  paelf::writeObject(dir / "b.o", object("b", 2));
  Model m;
  m.load(dir / "a.o");
  m.load(dir / "b.o");
  RunResult r;
  patest::runOutliner(m, r, 1, true);
  ASSERT_EQ(r.written.size(), 2u);
  auto sa = symbols(dir / "a.o"), sb = symbols(dir / "b.o");
  EXPECT_EQ(sa["__pa__1_0"].type, "FUNC");
  EXPECT_NE(sa["__pa__1_0"].ndx, "UND");
  EXPECT_EQ(sb["__pa__1_0"].type, "NOTYPE");
  EXPECT_EQ(sb["__pa__1_0"].ndx, "UND");
  EXPECT_EQ(sb["__pa__1_0"].bind, "GLOBAL");
  auto rb = relocations(dir / "b.o")[".rela.text"];
  // Each function in b.o shrinks from 14 to 6 bytes, so the calls sit at 0 and 6. Both refer to
  // the function by name, because its body exists only in a.o.
  EXPECT_EQ(rb, (std::vector<Rel>{{0, 18, "__pa__1_0", 0}, {6, 18, "__pa__1_0", 0}}));
  // Only the defining object describes the function's stack use.
  EXPECT_FALSE(sections(dir / "b.o").count(".stack.descriptors"));
  EXPECT_TRUE(sections(dir / "a.o").count(".stack.descriptors"));
  EXPECT_EQ(sectionBytes(dir / "b.o", ".text"), paelf::hex("0e 94 00 00 08 95 0e 94 00 00 08 95"));
}

TEST(OutlineRewrite, ObjectsWithoutReplacementsAreNotTouched) {
  OutlineWriter w;
  // The path does not exist, so this also shows that an object without replacements need not be
  // readable at all. The second writer has no objects whatsoever.
  w.objectPaths = {"/nonexistent/a.o"};
  EXPECT_TRUE(Write(w, true).empty());
  OutlineWriter none;
  EXPECT_TRUE(Write(none, false).empty());
}

namespace {

// .text of 0x50 bytes of moves in one function; relocations at 0x12 (into
// .text + 0x48), 0x30 and 0x44 (against var). Two 6-byte occurrences at 0x10
// and 0x40 are replaced by 4-byte calls by hand-made edits.
struct HandEdits {
  ScratchDir dir;
  // This initialiser uses dir, and members are initialised in declaration order, so dir has to
  // stay declared before path.
  std::string path = dir / "a.o";
  Model m;
  OutlineEdits edits;
  FixupTable fixups;
  MovedRelocs moved;
  OutlineWriter w;

  explicit HandEdits(std::vector<paelf::Section> extra = {}) {
    paelf::Object o;
    std::vector<uint8_t> moves;
    for (int i = 0; i < 40; ++i) moves.push_back(uint8_t(MOV0)), moves.push_back(uint8_t(MOV0 >> 8));
    o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, moves});
    for (auto &s : extra) o.sections.push_back(s);
    o.symbols.push_back({"f", ".text", 0, 0x50, STB_GLOBAL, STT_FUNC});
    o.symbols.push_back({"var", "", 0, 0, STB_GLOBAL, STT_NOTYPE});
    o.relocs.push_back({".text", 0x12, 6, ".text", 0x48});
    o.relocs.push_back({".text", 0x30, 6, "var", 0});
    o.relocs.push_back({".text", 0x44, 6, "var", 0});
    paelf::writeObject(path, o);
    m.load(path);
    auto e = std::make_unique<InsertionEdit>();
    e->addr = {1, 0, 1, 0};
    e->body = paelf::words({MOV0, MOV0, MOV0, RET});
    for (uint32_t at : {0x10u, 0x40u}) {
      auto r = std::make_unique<ReplacementEdit>();
      r->insertion = e.get();
      r->vma = at;
      r->length = 6;
      r->addr = {1, 0, 1, at};
      // The shift is what earlier replacements in the section have removed: the call at 0x10 saves
      // 6 - 4 = 2 bytes, so the one at 0x40 ends up at 0x3E.
      r->shift = at == 0x40 ? 2 : 0;
      r->callBytes = {0x0E, 0x94, 0x00, 0x00};
      // at + 5 is the last byte of the 6-byte occurrence. This finds the relocation at 0x12 for
      // the first occurrence and the one at 0x44 for the second.
      r->relocs = GetRelocationsInRange(m.tables, r->addr, Address{1, 0, 1, at + 5});
      moved.insert(r->relocs.begin(), r->relocs.end());
      // The raw pointer must be taken before the move below empties r. It stays valid afterwards,
      // because moving a unique_ptr does not move the object it owns; the same holds for
      // r->insertion and e.
      e->calls.push_back(r.get());
      edits.replacements.insert(std::move(r));
    }
    edits.insertions.push_back(std::move(e));
    // Fill needs the complete set of moved relocations, since it marks the target fixups of those
    // as not to be applied. The replacements are applied next, and only then are the adjusted
    // fixups handed to the writer.
    fixups.Fill(m.tables, moved);
    std::vector<const ReplacementEdit *> reps;
    for (const auto &r : edits.replacements) reps.push_back(r.get());
    fixups.ApplyReplacements(reps);
    // These numbers return in the expected relocations: 18 on the inserted calls, 0 on the
    // neutralised entries and 1 on the stack descriptor record.
    w.callRelocType = 18;
    w.noneRelocType = 0;
    w.addressRelocType = 1;
    w.useRela = true;
    w.objectPaths = {path};
    w.codeSectionSeen = 1;
    w.codeSectionFlags = SHF_ALLOC | SHF_EXECINSTR;
    w.codeSectionAlign = 2;
    fillOutlineWriter(w, edits, fixups, 1);
  }
};

}  // namespace

TEST(OutlineWriterEdits, CallsFixupsAndCopiedRelocations) {
  HandEdits h;
  ASSERT_EQ(Write(h.w, false), std::vector<std::string>{h.path});
  EXPECT_EQ(sections(h.path)[".text"].size, 0x4Cu);
  auto rels = relocations(h.path);
  std::vector<Rel> expected = {{0, 0, ".text", 0x48},  // neutralised in place
                               {0x2E, 6, "var", 0},    // moved by the first call's 2 bytes
                               {0, 0, "var", 0},
                               {0x10, 18, "__pa__1_0", 0},
                               {0x3E, 18, "__pa__1_0", 0}};
  // The copied entry sits at 0x12 - 0x10 = 2 in the new function. Its target 0x48 lies behind both
  // occurrences, which lose 2 bytes each, hence 0x44. Only the first occurrence's relocation is
  // copied; one taken from the second would show up at offset 4.
  EXPECT_EQ(rels[".rela.text"], expected);
  // The copy's addend loses what the code before its target lost.
  EXPECT_EQ(rels[".rela.__pa__1_0"], (std::vector<Rel>{{2, 6, ".text", 0x44}}));
  std::vector<uint8_t> text = sectionBytes(h.path, ".text");
  EXPECT_EQ(std::vector<uint8_t>(text.begin() + 0x10, text.begin() + 0x14), paelf::hex("0e 94 00 00"));
  EXPECT_EQ(std::vector<uint8_t>(text.begin() + 0x3E, text.begin() + 0x42), paelf::hex("0e 94 00 00"));
  EXPECT_EQ(symbols(h.path)["f"].size, 0x4Cu);
}

TEST(OutlineWriterEdits, InvalidFixupsAreNotApplied) {
  HandEdits h;
  // With the flag cleared the fixups stay in the writer but have no effect: the relocation keeps
  // its offset 0x30 and f its size 0x50, though the calls are still put in.
  for (auto &f : h.w.fixupGroups[1][0]) f.valid = false;
  Write(h.w, false);
  auto rels = relocations(h.path)[".rela.text"];
  ASSERT_GE(rels.size(), 2u);
  EXPECT_EQ(rels[1], (Rel{0x30, 6, "var", 0}));
  EXPECT_EQ(symbols(h.path)["f"].size, 0x50u);
}

TEST(OutlineWriterEdits, FailuresLeaveTheObjectUnchanged) {
  struct Case {
    const char *error;
    // Two of the cases change h.edits after the constructor has filled the writer. They work
    // because the writer refers to those edit objects, which must therefore outlive the call to
    // Write.
    std::function<void(HandEdits &)> spoil;
  } cases[] = {
      {"Unknown Fixup type", [](HandEdits &h) { h.w.fixupGroups[1][0].front().type = 4; }},
      {"Insertion without replacements.", [](HandEdits &h) { h.edits.insertions[0]->calls.clear(); }},
      {"No ReplacementEdit found in file containing InsertionEdit",
       [](HandEdits &h) {
         for (ReplacementEdit *r : h.edits.insertions[0]->calls) r->addr.file = 2;
       }},
  };
  for (const Case &c : cases) {
    // Each case spoils its edits for good, so it gets a fresh fixture. The file is read before
    // Write so that its whole content can be compared afterwards.
    HandEdits h;
    std::string before = patest::readFile(h.path);
    c.spoil(h);
    std::string error;
    try {
      Write(h.w, false);
    } catch (const PAException &e) {
      error = e.what();
      EXPECT_EQ(e.file(), "src/pa/OutlineWriter");
    }
    // error starts empty, so a Write that throws nothing fails here as well.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(patest::readFile(h.path), before) << c.error;
  }
}

TEST(OutlineWriterEdits, StackDescriptorsAppendOrAdd) {
  {
    // A matching section is extended: the 23-byte record lands behind the 40 old bytes, so its
    // name starts at 40 + 4 = 44 and its relocation is at 40 instead of 0.
    HandEdits h({{".stack.descriptors", SHT_PROGBITS, 0, 1, std::vector<uint8_t>(40, 0xAA)}});
    Write(h.w, true);
    auto secs = sections(h.path);
    EXPECT_EQ(secs[".stack.descriptors"].size, 40u + 23u);
    EXPECT_EQ(secs[".stack.descriptors.hdr"].size, 14u);
    std::vector<uint8_t> d = sectionBytes(h.path, ".stack.descriptors");
    EXPECT_EQ(d[39], 0xAA);
    EXPECT_EQ(std::string(d.begin() + 44, d.begin() + 53), "__pa__1_0");
    EXPECT_EQ(relocations(h.path)[".rela.stack.descriptors"], (std::vector<Rel>{{40, 1, "__pa__1_0", 0}}));
  }
  {
    // Another section of that name with other flags does not match.
    HandEdits h({{".stack.descriptors", SHT_PROGBITS, SHF_ALLOC, 1, std::vector<uint8_t>(40, 0xAA)}});
    Write(h.w, true);
    std::string out = readelf("-S", h.path);
    std::size_t first = out.find(".stack.descriptors "), second = out.find(".stack.descriptors ", first + 1);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
  }
  {
    HandEdits h;
    Write(h.w, false);
    EXPECT_FALSE(sections(h.path).count(".stack.descriptors"));
  }
}

// Three occurrences of a 6-byte sequence: with 4-byte calls nothing pays;
// with the call cost of the short-call options it does, and the cost option
// alone still emits the 4-byte call.
TEST(OutlineRewrite, CallCostOptionDecidesButKeepsLongCalls) {
  // Three copies of 6 bytes are 18. With 4-byte calls the cost is 12 + 6 + 2 = 20, so nothing is
  // outlined; counted with 2-byte calls it is 14, a gain of 4.
  struct Case {
    std::vector<std::string> options;
    bool outlined;
    std::string call;
  } cases[] = {{{}, false, ""}, {{"callcost-shortcall"}, true, "0e 94 00 00"}, {{"shortcall"}, true, "00 d0"}};
  for (const Case &c : cases) {
    ScratchDir dir;
    paelf::Object o;
    std::vector<uint8_t> t;
    for (uint32_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> b = paelf::words({MOV0, MOV1, MOV2, RET});
      t.insert(t.end(), b.begin(), b.end());
      o.symbols.push_back({"f" + std::to_string(i), ".text", 8 * i, 8, STB_GLOBAL, STT_FUNC});
    }
    o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, t});
    std::string path = dir / "a.o";
    paelf::writeObject(path, o);
    Model m(c.options);
    m.load(path);
    RunResult r;
    patest::runOutliner(m, r);
    EXPECT_EQ(!r.written.empty(), c.outlined);
    if (!c.outlined) continue;
    // The gain follows from the assumed call cost, not from the bytes emitted. With
    // callcost-shortcall it is also 4, although each call takes 4 bytes and .text becomes 3 x (4 +
    // 2) = 18 bytes rather than the 12 that shortcall gives.
    EXPECT_EQ(r.stats.gain, 4u);
    std::vector<uint8_t> text = sectionBytes(path, ".text");
    std::vector<uint8_t> call = paelf::hex(c.call);
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + call.size()), call);
    EXPECT_EQ(text.size(), 3 * (call.size() + 2));
  }
}
