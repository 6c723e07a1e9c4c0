// The program model on fixture objects: block formation, the control-flow
// graph of a function (splits, tail calls, indirect jumps, skip targets),
// eligibility of instructions, and the iteration over a block's instructions.
#include <gtest/gtest.h>

#include "pa/Verbose.h"
#include "pa/InstSequence.h"
#include "pa/PAException.h"
#include "pa_model_util.h"
#include "pa_test_util.h"
#include "paelf.h"

using namespace pa;
using patest::Model;
using patest::ScratchDir;

namespace {

// Checks how code bytes, symbols and relocations become blocks, functions and control-flow edges,
// and which instructions remain open to outlining. Most tests write a small object from halfwords
// through Fixture, load it into a Model and compare the resulting nodes, edge kinds and
// instruction bits with hand-computed values. The later tests call the walker, the instruction
// iterator, block splitting, the bit vector and the function lookup directly, mainly for their
// bounds and error texts. In the expected edges, kinds is 1 where control falls through and 0 for
// a plain jump or return.
constexpr uint16_t MOV0 = 0x2C01, MOV1 = 0x2C12, MOV2 = 0x2C23, MOV3 = 0x2C34;
constexpr uint16_t RET = 0x9508, PUSH = 0x920F, IJMP = 0x9409, SBRC = 0xFC00;
// k counts halfwords from the following instruction and is cut to 12 bits, so rjmp(-3) gives
// 0xCFFD. Placed at offset 6 it reaches 8 - 6 = 2.
uint16_t rjmp(int k) { return uint16_t(0xC000 | (k & 0xFFF)); }
// The 7-bit displacement starts at bit 3: brne(-3) gives 0x7D << 3 = 0x3E8, which makes 0xF7E9.
// Placed at offset 8 it reaches 10 - 6 = 4.
uint16_t brne(int k) { return uint16_t(0xF401 | ((k & 0x7F) << 3)); }

// Collects the parts of one object through chained calls; nothing is parsed until load(). The
// returned Model is a member, so the Fixture must outlive every reference into it. Symbols and
// relocations added here refer to the section named .text.
struct Fixture {
  ScratchDir dir;
  paelf::Object obj;
  Model model;

  Fixture &text(std::initializer_list<uint16_t> ws) {
    obj.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words(ws)});
    return *this;
  }
  Fixture &fn(const std::string &name, uint32_t value, uint32_t size, uint8_t other = 0) {
    obj.symbols.push_back({name, ".text", value, size, STB_GLOBAL, STT_FUNC, other});
    return *this;
  }
  Fixture &reloc(uint32_t off, uint8_t type, const std::string &sym, int32_t addend) {
    obj.relocs.push_back({".text", off, type, sym, addend});
    return *this;
  }
  Model &load() {
    std::string path = dir / "a.o";
    paelf::writeObject(path, obj);
    model.load(path);
    return model;
  }
};

// gtest's ASSERT macros need a void function, so a wrong count is reported here without ending the
// test.
Function &onlyFunction(Model &m) {
  EXPECT_EQ(m.functions.size(), 1u);
  return *m.functions.begin()->second;
}

// One entry per instruction, in address order; 1 means the instruction stays where it is and is
// never offered for outlining. A disabled block gives an empty list.
std::vector<uint32_t> bitsOf(const BasicBlock &b) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < b.insnBits.size(); ++i) v.push_back(b.insnBits.test(i));
  return v;
}

// Null means that there is no edge between the two blocks, which some tests expect.
const Edge *edge(const BasicBlock *from, const BasicBlock *to) {
  for (const Edge *e : from->succs)
    if (e->to == to) return e;
  return nullptr;
}

// Unlike the shared helper of the same name, this one also reports std::out_of_range, with a
// prefix that tells it apart from a PAException. An empty result means nothing was thrown; other
// exception types pass through.
std::string errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const PAException &e) {
    return e.what();
  } catch (const std::out_of_range &e) {
    return std::string("out_of_range: ") + e.what();
  }
  return "";
}

}  // namespace

// One code block gives three nodes and sits at index 2, so in these tests the real blocks start at
// nodes[2].
TEST(ProgramModel, OneBlockEndingInReturn) {
  Fixture fx;
  Model &m = fx.text({MOV0, PUSH, MOV1, RET}).fn("f", 0, 8).load();
  Function &f = onlyFunction(m);
  ASSERT_EQ(f.nodes.size(), 3u);
  BasicBlock *b = f.nodes[2];
  ASSERT_NE(edge(&f.entry, b), nullptr);
  EXPECT_EQ(edge(&f.entry, b)->kinds, 1u);
  ASSERT_NE(edge(b, &f.exit), nullptr);
  EXPECT_EQ(edge(b, &f.exit)->kinds, 0u);
  EXPECT_FALSE(b->disabled);
  EXPECT_EQ(bitsOf(*b), (std::vector<uint32_t>{0, 1, 0, 1}));  // the push and the return stay
  EXPECT_EQ(f.usedRegs, 0x2000u);
  EXPECT_TRUE(f.lrSaveOk);
}

// The branch at offset 2 targets offset 4, which is also where it falls through. Both ways share
// one edge, and that edge keeps the fall-through kind.
TEST(ProgramModel, ConditionalBranchToNextBlockIsOneEdge) {
  Fixture fx;
  Model &m = fx.text({MOV0, brne(0), MOV1, RET}).fn("f", 0, 8).reloc(2, 2, ".text", 4).load();
  Function &f = onlyFunction(m);
  ASSERT_EQ(f.nodes.size(), 4u);
  EXPECT_EQ(f.nodes[2]->succs.size(), 1u);
  ASSERT_NE(edge(f.nodes[2], f.nodes[3]), nullptr);
  EXPECT_EQ(edge(f.nodes[2], f.nodes[3])->kinds, 1u);
  EXPECT_FALSE(f.nodes[2]->disabled);
}

// The call takes 4 bytes, from offset 2 to the end of the section at 6. With no block behind it,
// its fall-through edge goes to the exit node. The empty symbol g at 6 creates no function.
TEST(ProgramModel, CallAsLastInstructionFallsThroughToExit) {
  Fixture fx;
  Model &m = fx.text({MOV0, 0x940E, 0x0000}).fn("f", 0, 6).fn("g", 6, 0).reloc(2, 18, "g", 0).load();
  Function &f = onlyFunction(m);
  ASSERT_EQ(f.nodes.size(), 3u);
  ASSERT_NE(edge(f.nodes[2], &f.exit), nullptr);
  EXPECT_EQ(edge(f.nodes[2], &f.exit)->kinds, 1u);
  EXPECT_EQ(bitsOf(*f.nodes[2]), (std::vector<uint32_t>{0, 1}));
}

// The jump at 6 targets offset 2, inside its own 8-byte block. The split leaves 2 bytes in the
// first part, and the 6-byte second part holds the jump, which therefore becomes an edge from that
// part to itself.
TEST(ProgramModel, BackwardJumpIntoOwnBlockSplitsIt) {
  Fixture fx;
  Model &m = fx.text({MOV0, MOV1, MOV2, rjmp(-3)}).fn("f", 0, 8).reloc(6, 3, ".text", 2).load();
  Function &f = onlyFunction(m);
  ASSERT_EQ(f.nodes.size(), 4u);
  BasicBlock *first = f.nodes[2], *second = f.nodes[3];
  EXPECT_EQ(first->bytes.size(), 2u);
  EXPECT_EQ(second->bytes.size(), 6u);
  EXPECT_EQ(second->vma, first->vma + 2);
  EXPECT_EQ(second->addr.off, 2u);
  ASSERT_NE(edge(first, second), nullptr);
  EXPECT_EQ(edge(first, second)->kinds, 1u);
  ASSERT_NE(edge(second, second), nullptr);
  EXPECT_EQ(edge(second, second)->kinds, 0u);
  EXPECT_EQ(first->succs.size(), 1u);
  EXPECT_EQ(m.vmem.at(second->vma), second);
  EXPECT_EQ(m.sections[0]->blocks.size(), 2u);
  // A jump back to its own block's start stays eligible.
  EXPECT_EQ(bitsOf(*second), (std::vector<uint32_t>{0, 0, 0}));
}

// The branch to 4 first cuts the 10-byte block into 4 and 6 bytes; the jump to 2 then cuts the
// 4-byte part again. New parts are appended to the nodes in order of creation, while the section's
// block list stays sorted by address.
TEST(ProgramModel, JumpIntoAnEarlierSplitSplitsAgain) {
  Fixture fx;
  Model &m = fx.text({MOV0, MOV1, MOV2, MOV3, brne(-3), rjmp(-4)})
                 .fn("f", 0, 12)
                 .reloc(8, 2, ".text", 4)
                 .reloc(10, 3, ".text", 2)
                 .load();
  Function &f = onlyFunction(m);
  // [MOV0] [MOV1] [MOV2 MOV3 BRNE] [RJMP]
  ASSERT_EQ(f.nodes.size(), 6u);
  std::vector<uint32_t> sizes;
  for (const auto &b : m.sections[0]->blocks) sizes.push_back(uint32_t(b->bytes.size()));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{2, 2, 6, 2}));
  // Nodes: 2 [MOV0], 3 [RJMP], 4 [MOV2 MOV3 BRNE], 5 [MOV1]; the second
  // split's new part took over the first part's fall-through edge.
  BasicBlock *a = f.nodes[2], *rj = f.nodes[3], *loop = f.nodes[4], *b = f.nodes[5];
  EXPECT_EQ(a->bytes.size(), 2u);
  EXPECT_EQ(b->vma, 2u);
  ASSERT_EQ(a->succs.size(), 1u);
  EXPECT_EQ(a->succs[0]->to, b);
  EXPECT_EQ(a->succs[0]->kinds, 1u);
  ASSERT_NE(edge(b, loop), nullptr);
  EXPECT_EQ(edge(b, loop)->kinds, 1u);
  ASSERT_NE(edge(loop, loop), nullptr);
  EXPECT_EQ(edge(loop, loop)->kinds, 0u);
  ASSERT_NE(edge(loop, rj), nullptr);
  EXPECT_EQ(edge(loop, rj)->kinds, 1u);
  ASSERT_NE(edge(rj, b), nullptr);
  EXPECT_EQ(edge(rj, b)->kinds, 0u);
  for (BasicBlock *n : f.nodes) EXPECT_FALSE(n->disabled);
  for (std::size_t i = 1; i < m.sections[0]->blocks.size(); ++i)
    EXPECT_LT(m.sections[0]->blocks[i - 1]->vma, m.sections[0]->blocks[i]->vma);
}

TEST(ProgramModel, TailCallFromLastBlockOnly) {
  {
    // The jump at 2 goes to offset 4, the start of f2. As f1's last block leaves the function this
    // way, it gets a jump edge to the exit node.
    Fixture fx;
    Model &m = fx.text({MOV0, rjmp(0), MOV1, RET}).fn("f1", 0, 4).fn("f2", 4, 4).reloc(2, 3, "f2", 0).load();
    Function &f1 = *m.functions.at(0);
    EXPECT_EQ(f1.nodes.size(), 3u);
    ASSERT_NE(edge(f1.nodes[2], &f1.exit), nullptr);
    EXPECT_EQ(edge(f1.nodes[2], &f1.exit)->kinds, 0u);
    EXPECT_FALSE(f1.nodes[2]->disabled);
  }
  {
    // Capturing and the verbose setting must both be in place before load(), because the graph is
    // built, and its messages printed, during loading.
    testing::internal::CaptureStdout();
    Fixture fx;
    fx.model.context.verbose = Verbose(true);
    Model &m = fx.text({MOV0, rjmp(2), MOV1, RET, MOV2, RET})
                   .fn("f1", 0, 8)
                   .fn("f2", 8, 4)
                   .reloc(2, 3, "f2", 0)
                   .load();
    std::string out = testing::internal::GetCapturedStdout();
    Function &f1 = *m.functions.at(0);
    EXPECT_EQ(f1.nodes.size(), 4u);
    EXPECT_EQ(edge(f1.nodes[2], &f1.exit), nullptr);  // no tail call from an inner block
    EXPECT_FALSE(f1.nodes[2]->disabled);             // but the relocation accepts the jump
    EXPECT_NE(out.find("dst_bb not found in crt function; relocation, tailcall?\n"), std::string::npos);
  }
}

TEST(ProgramModel, IndirectJumpDisablesTheFunction) {
  // The target of the jump is not known from the code, so both blocks are disabled, including the
  // one that does not contain it. Their bit vectors are empty, which also makes Model::offer pass
  // them over.
  Fixture fx;
  Model &m = fx.text({MOV0, IJMP, MOV1, RET}).fn("f", 0, 8).load();
  Function &f = onlyFunction(m);
  for (BasicBlock *n : f.nodes) {
    EXPECT_TRUE(n->disabled);
    EXPECT_EQ(n->insnBits.size(), 0u);
  }
}

TEST(ProgramModel, JumpToSkippedInstructionGetsNoEdge) {
  // The jump goes to offset 4, the MOV0 that the SBRC at 2 may skip. Splitting there would part
  // the skip from the instruction it governs, so the second block stays whole and the jump block
  // ends up without successors.
  Fixture fx;
  Model &m = fx.text({rjmp(1), SBRC, MOV0, RET}).fn("f", 0, 8).reloc(0, 3, ".text", 4).load();
  Function &f = onlyFunction(m);
  ASSERT_EQ(f.nodes.size(), 4u);  // not split
  EXPECT_TRUE(f.nodes[2]->succs.empty());
  EXPECT_FALSE(f.nodes[3]->disabled);
  EXPECT_FALSE(f.nodes[2]->disabled);
}

// A PC-relative transfer without relocation keeps its whole function from
// outlining: nothing would correct its displacement.
TEST(ProgramModel, UnrelocatedDisplacementDisablesTheFunction) {
  testing::internal::CaptureStdout();
  Fixture fx;
  fx.model.context.verbose = Verbose(true);
  Model &m = fx.text({MOV0, brne(0), MOV1, RET}).fn("f", 0, 8).load();
  std::string out = testing::internal::GetCapturedStdout();
  Function &f = onlyFunction(m);
  for (BasicBlock *n : f.nodes) EXPECT_TRUE(n->disabled);
  EXPECT_NE(out.find("Skipping function: f - 'BRNE k' without relocation"), std::string::npos) << out;
}

// Bytes that decode to no instruction (data in a code section) leave their
// function out instead of failing the run.
TEST(ProgramModel, UndecodableHalfwordLeavesTheFunctionOut) {
  Fixture fx;
  // f covers offsets 0 to 6 with the undecodable halfword at 2. Only g at 6 becomes a function
  // with one block, yet vma ends at 12 because the bytes of f still count.
  Model &m = fx.text({MOV0, 0xFFFF, RET, MOV1, MOV2, RET}).fn("f", 0, 6).fn("g", 6, 6).load();
  EXPECT_EQ(m.functions.size(), 1u);
  EXPECT_EQ(m.functions.begin()->first, 6u);
  EXPECT_EQ(m.vmem.size(), 1u);
  EXPECT_EQ(m.vma, 12u);
}

TEST(ProgramModel, SymbolsAndRelocationTargetsInsideABlock) {
  Fixture fx;
  fx.text({MOV0, MOV1, MOV2, MOV3, 0x940E, 0x0000, RET}).fn("f", 0, 14);
  fx.obj.symbols.push_back({"inner", ".text", 2, 0, STB_LOCAL, STT_NOTYPE});
  fx.obj.symbols.push_back({"g", ".text", 4, 0, STB_GLOBAL, STT_NOTYPE});  // retained untyped global
  fx.reloc(8, 18, ".text", 6);                                               // a call to offset 6
  Model &m = fx.load();
  Function &f = onlyFunction(m);
  // [MOV0 MOV1 MOV2 MOV3 CALL] [RET]
  ASSERT_EQ(f.nodes.size(), 4u);
  // The set bits are g at offset 4, the call's target at offset 6 and the call itself at offset 8.
  // The local untyped symbol at offset 2 has no effect, so bit 1 stays clear.
  EXPECT_EQ(bitsOf(*f.nodes[2]), (std::vector<uint32_t>{0, 0, 1, 1, 1}));
}

TEST(BlockFormation, RegionsOfASection) {
  Fixture fx;
  // The section has 20 bytes: f at 0 to 4, a gap up to 8, g up to 12, h up to 16, and k, which
  // claims 16 to 24 and so ends 4 bytes too far.
  fx.text({MOV0, RET, MOV1, MOV2, MOV3, RET, MOV0, RET, MOV1, RET})
      .fn("f", 0, 4)
      .fn("g", 8, 4)
      .fn("h", 12, 4, 4)  // excluded through its other flag
      .fn("k", 16, 8);    // runs past the section's end
  Model &m = fx.load();
  EXPECT_EQ(m.vma, 20u);
  std::vector<uint32_t> vmas;
  for (const auto &b : m.sections[0]->blocks) vmas.push_back(b->vma);
  EXPECT_EQ(vmas, (std::vector<uint32_t>{0, 8}));  // the gap, h and k make no block
  for (auto &[a, s] : m.tables.symbolsByAddress) {
    std::string name = s->name ? s->name : "";
    if (name == "k" || name == "f") {
      // Of these two, only f, which lies wholly inside the section and is not left out, has its
      // size marked for correction.
      EXPECT_EQ(s->sizeFixup, name == "f");
    }
  }
}

TEST(BlockFormation, InstructionsPastTheSectionEnd) {
  // Both inputs start with a whole MOV0. The first then has 2 bytes of a 4-byte call, the second a
  // single byte of a halfword; either way the instruction needs more bytes than the region has
  // left.
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{0x01, 0x2C, 0x0E, 0x94}, std::vector<uint8_t>{0x01, 0x2C, 0x08}}) {
    ScratchDir dir;
    paelf::Object o;
    o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, bytes});
    o.symbols.push_back({"f", ".text", 0, uint32_t(bytes.size()), STB_GLOBAL, STT_FUNC});
    paelf::writeObject(dir / "a.o", o);
    Model m;
    EXPECT_EQ(errorOf([&] { m.load(dir / "a.o"); }), "Instruction extends beyond end of region");
  }
}

TEST(BlockFormation, WalkerEnds) {
  SymbolTables t;
  auto s = std::make_unique<SymbolInfo>();
  s->isFunction = true;
  t.addSymbol(std::move(s));
  uint8_t data[2] = {0x08, 0x95};
  Arch arch;
  BlockWalker w;
  w.data = data;
  w.size = 0;
  w.tables = &t;
  w.arch = &arch;
  forwardCodeBlock(w);
  EXPECT_EQ(w.blockData, nullptr);
  EXPECT_EQ(w.blockLen, 0u);
  // An offset equal to the size ends the walk just as an empty section does: blockData is null,
  // the condition on which Model's loading loop stops.
  w.size = 2;
  w.ofs = 2;
  forwardCodeBlock(w);
  EXPECT_EQ(w.blockData, nullptr);
}

TEST(InstructionIteration, StepsAndBounds) {
  Arch arch;
  // Halfwords are stored low byte first, so 0x0E, 0x94 is the call opcode 0x940E. One step covers
  // all 4 bytes.
  uint8_t call[4] = {0x0E, 0x94, 0x00, 0x00};
  InstIterator it(arch, call, call + 4);
  ++it;
  EXPECT_TRUE(it.atEnd());
  // After the 2-byte MOV0 only 2 bytes of the 4-byte call remain, so the second step would run
  // past the end and throws.
  uint8_t mixed[4] = {0x01, 0x2C, 0x0E, 0x94};
  InstIterator jt(arch, mixed, mixed + 4);
  ++jt;
  EXPECT_EQ(errorOf([&] { ++jt; }), "Iterator address past the end of buffer");
  // With a null end pointer the iterator is at its end from the start.
  InstIterator empty(arch, mixed, nullptr);
  EXPECT_TRUE(empty.atEnd());
  // The skip state is carried onto each instruction.
  uint8_t skip[6] = {0x00, 0xFC, 0x00, 0xFE, 0x01, 0x2C};
  InstIterator kt(arch, skip, skip + 6);
  std::vector<int> states;
  for (; !kt.atEnd(); ++kt) states.push_back(kt.skipState);
  EXPECT_EQ(states, (std::vector<int>{1, 2, 3}));
}

TEST(InstructionIteration, SequencesByAddress) {
  Fixture fx;
  fx.obj.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2,
                             paelf::words({MOV0, 0x940E, 0x0000, MOV1, RET})});
  fx.fn("f", 0, 10);
  Model &m = fx.load();
  // [MOV0 CALL] [MOV1 RET]
  ASSERT_EQ(m.vmem.size(), 2u);
  // Two instructions fill the block at 0 exactly, so the sequence's end is also the end of the
  // block.
  InstSequence whole(m.context.arch, 0, 2, m.vmem);
  EXPECT_TRUE(whole.last.atEnd());
  EXPECT_EQ(whole.block, m.vmem.at(0));
  struct Case {
    uint32_t vma, count;
    const char *error;
  } cases[] = {
      {0, 3, "Insn sequence isn't confined to the BasicBlock"},
      {4, 1, "VMA doesn't match an instruction address"},
      {20, 1, "VMA not found in VMemMap"},
      {0, 0, "Empty sequence and/or VMemMap"},
      {6, 2, ""},
  };
  // A count of 3 from 0 would run into the next block, 4 lies in the middle of the call at 2 to 6,
  // and 20 is beyond the last block, which ends at 10. The sequence at 6 with 2 instructions fits,
  // so nothing is thrown.
  for (const Case &c : cases) EXPECT_EQ(errorOf([&] { InstSequence(m.context.arch, c.vma, c.count, m.vmem); }), c.error) << c.vma;
  VMemMap data;
  uint8_t bytes[2] = {0, 0};
  DataBlock d(bytes, 2, Address{}, &m.tables, 0);
  data.emplace(0, &d);
  EXPECT_EQ(errorOf([&] { InstSequence(m.context.arch, 0, 1, data); }), "The found Block is not a BasicBlock");
  // An empty map gives the same error as a count of 0, even when the count is 1.
  VMemMap none;
  EXPECT_EQ(errorOf([&] { InstSequence(m.context.arch, 0, 1, none); }), "Empty sequence and/or VMemMap");
}

TEST(ProgramModelParts, SplitsLookupsAndBits) {
  SymbolTables t;
  Section s(&t);
  uint8_t bytes[4] = {0x01, 0x2C, 0x08, 0x95};
  s.blocks.push_back(std::make_unique<BasicBlock>(bytes, 2, Address{1, 0, 1, 0}, &t, 10));
  auto *b = static_cast<BasicBlock *>(s.blocks[0].get());
  // Has the same bytes and vma as b but is not held by the section, so splitting it must fail.
  BasicBlock other(bytes, 2, Address{}, &t, 10);
  DataBlock d(bytes, 2, Address{}, &t, 0);
  EXPECT_EQ(errorOf([&] { s.SplitBlock(nullptr, 1); }), "NULL or data block");
  EXPECT_EQ(errorOf([&] { s.SplitBlock(&d, 1); }), "NULL or data block");
  EXPECT_EQ(errorOf([&] { s.SplitBlock(&other, 1); }), "Block not found in Section");
  // A split must leave bytes on both sides: for this 2-byte block, 0 and 2 are refused and only 1
  // works.
  EXPECT_EQ(errorOf([&] { s.SplitBlock(b, 0); }), "Invalid split offset");
  EXPECT_EQ(errorOf([&] { s.SplitBlock(b, 2); }), "Invalid split offset");
  // The split counts bytes and does not look for an instruction boundary. Start vma 10 plus 1
  // gives 11, the old block shrinks to 1 byte, and the new one is placed right after it.
  BasicBlock *n = s.SplitBlock(b, 1);
  EXPECT_EQ(n->vma, 11u);
  EXPECT_EQ(n->addr.off, 1u);
  EXPECT_EQ(b->bytes.size(), 1u);
  EXPECT_EQ(s.blocks[1].get(), n);
  EXPECT_EQ(errorOf([&] { Block(nullptr, 0, Address{}, &t, 0); }), "nullptr passed to Block ctor");

  SmallBitVector v;
  EXPECT_EQ(v.capacity(), 64u);
  // Capacity grows in these steps but does not shrink: going from 200 down to 100 bits keeps 256.
  // Each round sets its last bit, which leaves bit 199 set before the shrink.
  struct Case {
    uint32_t n, capacity;
  } cases[] = {{64, 64}, {65, 128}, {200, 256}, {100, 256}};
  for (const Case &c : cases) {
    v.resize(c.n);
    EXPECT_EQ(v.capacity(), c.capacity) << c.n;
    v.set(c.n - 1);
    EXPECT_TRUE(v.test(c.n - 1));
  }
  // Growing back to 200 must not bring the old bit 199 back to life.
  v.resize(200);
  EXPECT_FALSE(v.test(150));  // cleared on shrinking, zero on growing
  EXPECT_FALSE(v.test(199));
  v.clear();
  EXPECT_EQ(v.size(), 0u);

  Fixture fx;
  // f covers 0 to 4 and g 8 to 12, with the two zero halfwords in between belonging to neither. A
  // lookup accepts addresses inside a function, such as 3, but refuses 5 in the gap and 12, the
  // first address after g.
  Model &m = fx.text({MOV0, RET, 0, 0, MOV1, RET}).fn("f", 0, 4).fn("g", 8, 4).load();
  EXPECT_EQ(&Lookup(m.functions, 0), m.functions.at(0).get());
  EXPECT_EQ(&Lookup(m.functions, 3), m.functions.at(0).get());
  EXPECT_EQ(errorOf([&] { Lookup(m.functions, 5); }), "No function found for VMA = 5");
  EXPECT_EQ(errorOf([&] { Lookup(m.functions, 12); }), "No function found for VMA = 12");
  Function &f = *m.functions.at(0);
  // Emptying the node list by hand creates the state that disableOutlining() rejects.
  f.nodes.clear();
  EXPECT_EQ(errorOf([&] { f.disableOutlining(); }), "disableOutlining() called on empty CFG");
}
