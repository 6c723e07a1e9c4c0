// The Vexa instruction table, decoder and target description.
#include <gtest/gtest.h>

#include <set>

#include "pa/PAException.h"
#include "pa/SymbolTables.h"
#include "pa/arch/vexa/Arch.h"

using namespace pa;

namespace {

// Returns the message of the failed decode, or an empty string when w decodes, so a caller
// expecting a message fails in that case too. The halfword is stored low byte first, and two zero
// bytes follow for rows that are 32 bits wide.
std::string decodeError(uint16_t w) {
  uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), 0, 0};
  try {
    DecodeVexa(b);
  } catch (const PAException &e) {
    EXPECT_EQ(e.file(), "src/pa/arch/vexa/VEXAInstruction");
    EXPECT_EQ(e.function(), "Decode");
    return e.what();
  }
  return "";
}

// Also usable for the first halfword of a 32-bit instruction, whose second halfword is then zero.
VEXAInstruction decode16(uint16_t w) {
  uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), 0, 0};
  return DecodeVexa(b);
}

}  // namespace

TEST(VexaTable, IdsRunInTableOrderAndTextsFit) {
  ASSERT_EQ(vexaInsnTable.size(), 135u);
  uint32_t id = 0;
  std::string prevWord;
  for (std::size_t i = 0; i < vexaInsnTable.size(); ++i) {
    const VexaInsnRow &r = vexaInsnTable[i];
    // The text must end inside its 16 bytes, because the next line builds a string from it by
    // searching for the terminator.
    ASSERT_EQ(r.text[15], '\0') << i;
    std::string text = r.text;
    std::string word = text.substr(0, text.find(' '));
    // An id belongs to a run of neighbouring rows with the same first word, so "LD Rd,Y" shares
    // its id with the LD rows beside it. Inserting a row with a new word shifts every later id,
    // and splitting a run would give one word two ids.
    if (i > 0 && word != prevWord) ++id;
    EXPECT_EQ(r.mnemonicId, id) << text;
    prevWord = word;
    EXPECT_TRUE(r.width == 16 || r.width == 32);
    // An opcode bit outside the mask would make the row unmatchable, since masking the word clears
    // that bit before the comparison.
    EXPECT_EQ(r.opcode & ~r.mask, 0u) << text;  // fixed bits only
    // Operand fields may use only bits that the mask leaves free; an overlap would tie an operand
    // to the opcode.
    EXPECT_EQ(r.operandMask1 & r.mask, 0u) << text;
    EXPECT_EQ(r.operandMask2 & r.mask, 0u) << text;
  }
  EXPECT_EQ(id, 107u);
}

// Every first halfword: either it decodes, with the width the length rule
// gives, or it fails with the decode message carrying its number.
TEST(VexaDecoder, AllFirstHalfwords) {
  Arch arch;
  unsigned decoded = 0, failed = 0, mismatched = 0;
  // The counter is wider than the halfword it produces; a 16-bit one would wrap to 0 after 0xFFFF
  // and never end the loop.
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    int row = vexaMatchRow(uint16_t(w));
    if (row < 0) {
      ++failed;
      EXPECT_EQ(decodeError(uint16_t(w)),
                "Could not decode bytes \"" + std::to_string(w) + "\" to an VEXA instruction");
      continue;
    }
    ++decoded;
    // The trailing bytes form 0x1234, a recognisable second halfword: it must appear in the low
    // half of a 32-bit word and must not leak into a 16-bit one.
    uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), 0x34, 0x12};
    VEXAInstruction insn = DecodeVexa(b);
    EXPECT_EQ(&vexaInsnTable[row].text[0] != nullptr, true);
    EXPECT_STREQ(insn.row.text, vexaInsnTable[row].text);
    if (insn.row.width / 8 != arch.InsnLength(b)) ++mismatched;
    // Code that steps by InsnLength and code that steps by the decoded width must land on the same
    // instruction, so the two have to agree for every halfword that decodes.
    EXPECT_EQ(insn.row.width / 8, arch.InsnLength(b)) << std::hex << w << " " << insn.row.text;
    EXPECT_EQ(insn.word, insn.row.width == 32 ? (w << 16 | 0x1234u) : w);
    // No earlier row matches (first match wins).
    for (int i = 0; i < row; ++i) {
      const VexaInsnRow &r = vexaInsnTable[i];
      // A 32-bit row keeps its first halfword in the upper 16 bits. Shifting it down lets rows of
      // both widths be compared with w, as matching looks at the first halfword only.
      uint32_t m = r.width == 32 ? r.mask >> 16 : r.mask, o = r.width == 32 ? r.opcode >> 16 : r.opcode;
      ASSERT_NE(w & m, o);
    }
  }
  EXPECT_GT(decoded, 60000u);
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(mismatched, 0u);
}

// Bytes are in memory order, low byte first within each halfword, while the first halfword becomes
// the upper half of a 32-bit word: 0E 94 34 12 reads as 0x940E1234. The number of bytes in a case
// doubles as its expected length.
TEST(VexaDecoder, KnownEncodings) {
  Arch arch;
  struct Case {
    std::vector<uint8_t> bytes;
    const char *text;
    uint32_t id, cls, word;
  } cases[] = {
      {{0x08, 0x95}, "RET", 76, 4, 0x9508},
      {{0x00, 0x00}, "NOP", 69, 2, 0x0000},
      {{0x0E, 0x94, 0x34, 0x12}, "CALL k", 26, 0, 0x940E1234},
      {{0x0C, 0x94, 0x00, 0x00}, "JMP k", 54, 6, 0x940C0000},
      {{0x00, 0xF0}, "BRCS k", 8, 5, 0xF000},  // BRLO shares the encoding; the earlier row wins
      {{0x00, 0xF4}, "BRCC k", 7, 5, 0xF400},  // likewise BRSH
      {{0x88, 0x81}, "LD Rd,Y", 58, 3, 0x8188},
      {{0x00, 0x90, 0x00, 0x01}, "LDS Rd,k", 60, 3, 0x90000100},
      {{0x0F, 0x92}, "PUSH Rr", 74, 3, 0x920F},
      {{0x00, 0x10}, "CPSE Rd,Rr", 40, 9, 0x1000},
  };
  for (const Case &c : cases) {
    VEXAInstruction insn = DecodeVexa(c.bytes.data());
    EXPECT_STREQ(insn.row.text, c.text);
    EXPECT_EQ(insn.row.mnemonicId, c.id) << c.text;
    EXPECT_EQ(insn.row.insnClass, c.cls) << c.text;
    EXPECT_EQ(insn.word, c.word) << c.text;
    EXPECT_EQ(arch.InsnLength(c.bytes.data()), c.bytes.size()) << c.text;
  }
  EXPECT_TRUE(decode16(0x0000).IsNop());
  EXPECT_FALSE(decode16(0x9508).IsNop());
}

TEST(VexaDecoder, ClassesAndBranchTypes) {
  struct Case {
    uint16_t w;
    bool transfer;
    uint8_t kind, conditional;
  } cases[] = {
      {0xD000, true, 2, 0},   // RCALL
      {0x9509, true, 2, 0},   // ICALL
      {0x9508, true, 3, 0},   // RET
      {0x9518, true, 3, 0},   // RETI
      {0xF401, true, 1, 1},   // BRNE
      {0xC000, true, 1, 0},   // RJMP
      {0x9409, true, 1, 0},   // IJMP
      {0x940C, true, 1, 0},   // JMP
  };
  for (const Case &c : cases) {
    VEXAInstruction insn = decode16(c.w);
    EXPECT_EQ(insn.IsControlTransfer(), c.transfer) << insn.row.text;
    BranchType bt = insn.GetBranchType();
    EXPECT_EQ(bt.kind, c.kind) << insn.row.text;
    EXPECT_EQ(bt.conditional, c.conditional) << insn.row.text;
  }
  // Skip instructions such as 0x1000 and 0xFC00 can change which instruction runs next, yet they
  // are not control transfers here. Asking for their branch type throws, so callers must test
  // IsControlTransfer first.
  for (uint16_t w : {0x1000, 0xFC00, 0x2C01, 0x0000, 0x9598}) {
    VEXAInstruction insn = decode16(w);
    EXPECT_FALSE(insn.IsControlTransfer()) << insn.row.text;
    try {
      insn.GetBranchType();
      ADD_FAILURE() << insn.row.text;
    } catch (const PAException &e) {
      EXPECT_EQ(std::string(e.what()), std::string("VEXA Instruction (") + insn.row.text + "): Unknown branch type");
    }
  }
  // The inner handler checks the text and rethrows, so the outer macro still sees the exception
  // type. The literal message pins the wording that the loop above assembles from the row.
  EXPECT_THROW(
      {
        try {
          decode16(0x1000).GetBranchType();
        } catch (const PAException &e) {
          EXPECT_STREQ(e.what(), "VEXA Instruction (CPSE Rd,Rr): Unknown branch type");
          throw;
        }
      },
      PAException);
}

TEST(VexaDecoder, ImplicitRegisters) {
  // Bit 13, 0x2000, is the one UsesStackPointer tests. These instructions name no such register in
  // their operands, so the use has to be reported separately.
  EXPECT_EQ(decode16(0x920F).GetImplicitRegs(), 0x2000u);  // PUSH
  EXPECT_EQ(decode16(0x900F).GetImplicitRegs(), 0x2000u);  // POP
  EXPECT_EQ(decode16(0xD123).GetImplicitRegs(), 0x2000u);  // RCALL
  // OUT A,Rr: A is bits 9-10 and 0-3 (0x3D = 0b11'1101).
  EXPECT_EQ(decode16(0xBE0D).GetImplicitRegs(), 0x2000u);  // OUT 0x3D
  EXPECT_EQ(decode16(0xBE0E).GetImplicitRegs(), 0x2000u);  // OUT 0x3E
  // Ports 0x3C and 0x3F lie directly on either side of the pair that counts, which pins both edges
  // of the port check.
  EXPECT_EQ(decode16(0xBE0C).GetImplicitRegs(), 0u);       // OUT 0x3C
  EXPECT_EQ(decode16(0xB60D).GetImplicitRegs(), 0x2000u);  // IN 0x3D
  EXPECT_EQ(decode16(0xBE0F).GetImplicitRegs(), 0u);       // OUT 0x3F (status register)
  EXPECT_EQ(decode16(0x2C01).GetImplicitRegs(), 0u);       // MOV
  EXPECT_FALSE(decode16(0x920F).IsReturnAddressSave());
}

// Without relocations the target is pc + 2 + 2 * k, where k is the signed offset field in
// halfwords. RJMP has 12 bits: 0xC7FF at 0 gives 2 + 2 * 2047 = 0x1000. The conditional branches
// have 7 bits, starting at bit 3: 0xF201 holds 0x40, so k is -64 and 0x100 + 2 - 128 gives 0x82.
TEST(VexaDecoder, BranchTargets) {
  struct Case {
    uint16_t w;
    uint32_t pc, target;
  } cases[] = {
      {0xCFFF, 0x100, 0x100},       // RJMP k=-1
      {0xC000, 0x100, 0x102},       // RJMP k=0
      {0xC7FF, 0x0, 0x1000},        // RJMP k=+2047
      {0xC800, 0x1000, 0x2},        // RJMP k=-2048
      {0xC800, 0x0, 0xFFFFF002},    // wraps modulo 2^32
      {0xF7F9, 0x20, 0x20},         // BRNE k=-1 (all offset bits set)
      {0xF009, 0x20, 0x24},         // BREQ k=+1
      {0xF201, 0x100, 0x82},        // BREQ k=-64 (the 7-bit field 0x40)
      {0xF1F9, 0x100, 0x180},       // BREQ k=+63
  };
  for (const Case &c : cases) EXPECT_EQ(decode16(c.w).GetTargetVMA(c.pc, {}), c.target) << std::hex << c.w;
  // The indirect jumps take their destination from registers at run time, so the encoding offers
  // nothing to compute.
  EXPECT_EQ(decode16(0x9409).GetTargetVMA(0x10, {}), kUnknownTarget);     // IJMP
  EXPECT_EQ(decode16(0x9419).GetTargetVMA(0x10, {}), kUnknownTarget);     // EIJMP
  uint8_t jmp[4] = {0x0C, 0x94, 0x00, 0x00};
  EXPECT_EQ(DecodeVexa(jmp).GetTargetVMA(0x10, {}), kUnknownTarget);

  SymbolInfo code;
  code.inCodeSection = true;
  code.sectionVma = 0x200;
  code.value = 0x10;
  SymbolInfo data;
  RelaInfo toCode(6), toData(6), noSym(6);
  toCode.symbol = &code;
  toData.symbol = &data;
  // A relocation against code gives section address + value + addend, 0x200 + 0x10 + 6 = 0x216,
  // without using pc. It also replaces the encoded offset: the RJMP on the next line would
  // otherwise lead to 0x12.
  EXPECT_EQ(DecodeVexa(jmp).GetTargetVMA(0x10, {&toCode}), 0x216u);
  EXPECT_EQ(decode16(0xC000).GetTargetVMA(0x10, {&toCode}), 0x216u);
  // A relocation that does not lead to a code symbol makes the target unknown. There is no falling
  // back to the encoded offset, which would give 0x12 here.
  EXPECT_EQ(decode16(0xF001).GetTargetVMA(0x10, {&toData}), kUnknownTarget);
  EXPECT_EQ(decode16(0xF001).GetTargetVMA(0x10, {&noSym}), kUnknownTarget);

  // Yields an empty string if f does not throw, so a missing exception shows up as a message
  // mismatch.
  auto message = [](auto f) {
    try {
      f();
    } catch (const PAException &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // Two relocations are refused even when they are the same object, since nothing says which one
  // decides the target.
  EXPECT_EQ(message([&] { decode16(0xC000).GetTargetVMA(0, {&toCode, &toCode}); }),
            "Cannot compute target VMA with multiple relocations");
  EXPECT_EQ(message([&] { DecodeVexa(jmp).GetTargetVMA(0, {&toCode, &toCode}); }),
            "Cannot compute target VMA for jmp with multiple relocations");
  // RET and RCALL do have a branch type, but only jumps get a target computed. MOV below fails
  // earlier, with the message of GetBranchType itself.
  EXPECT_EQ(message([&] { decode16(0x9508).GetTargetVMA(0, {}); }), "Unhandled branch: cannot compute target VMA");
  EXPECT_EQ(message([&] { decode16(0xD000).GetTargetVMA(0, {}); }), "Unhandled branch: cannot compute target VMA");
  EXPECT_EQ(message([&] { decode16(0x2C01).GetTargetVMA(0, {}); }),
            "VEXA Instruction (MOV Rd,Rr): Unknown branch type");
}

TEST(VexaArch, OptionsAndCostModel) {
  Arch arch;
  struct Case {
    std::vector<std::string> options;
    std::vector<uint8_t> call;
    uint8_t reloc;
    uint32_t callSize, minSeqLen;
  } cases[] = {
      {{}, {0x0E, 0x94, 0x00, 0x00}, 18, 4, 2},
      {{"shortcall"}, {0x00, 0xD0}, 3, 2, 1},
      {{"callcost-shortcall"}, {0x0E, 0x94, 0x00, 0x00}, 18, 2, 1},
      {{"shortcall", "callcost-shortcall"}, {0x00, 0xD0}, 3, 2, 1},
      {{"shortcall", "shortcall"}, {0x00, 0xD0}, 3, 2, 1},
  };
  for (const Case &c : cases) {
    // One object is reused for all cases, so Init must drop earlier options. Otherwise the third
    // case would still carry the short template of the second.
    arch.Init(c.options);
    EXPECT_EQ(arch.GetCallTemplate(), c.call);
    EXPECT_EQ(arch.GetCallRelocType(), c.reloc);
    EXPECT_EQ(arch.CallSize(true, true), c.callSize);
    EXPECT_EQ(arch.MinSeqLen(), c.minSeqLen);
    EXPECT_EQ(arch.ReturnSize(false, false), 2u);
    EXPECT_EQ(arch.GetReturnTemplate(), (std::vector<uint8_t>{0x08, 0x95}));
  }
  // Options match exactly: case, an extra hyphen, a trailing space and an empty string all count.
  // The valid option placed first shows that each entry is checked, not just the first.
  for (const char *bad : {"Shortcall", "short-call", "shortcall ", ""}) {
    try {
      arch.Init({"shortcall", bad});
      ADD_FAILURE() << bad;
    } catch (const PAException &e) {
      EXPECT_STREQ(e.what(), "Unknown VEXA arch option");
      EXPECT_EQ(e.file(), "src/pa/arch/vexa/Arch");
    }
  }
  // An empty list clears both flags, even after the failed calls above that began with a valid
  // option.
  arch.Init({});
  EXPECT_FALSE(arch.shortcall);
  EXPECT_FALSE(arch.callcostShortcall);
}

TEST(VexaArch, RelocationTypes) {
  Arch arch;
  for (unsigned t = 0; t < 256; ++t)
    EXPECT_EQ(arch.IsKnownRelocType(uint8_t(t)), t <= 36 || t == 128) << t;
  // Types 0 to 36 are 37 entries, and 128 makes 38.
  EXPECT_EQ(relocNames.size(), 38u);
  EXPECT_TRUE(arch.IsNoneRelocType(0));
  EXPECT_FALSE(arch.IsNoneRelocType(1));
  EXPECT_TRUE(arch.UsesRelaRelocations());
  EXPECT_EQ(arch.GetNoneRelocType(), 0);
  EXPECT_EQ(arch.GetAddressRelocType(), 1);
}

TEST(VexaArch, SymbolsAndHooks) {
  Arch arch;
  GElf_Sym s{};
  // The high half of st_info is the binding and the low half the type: 0x10 is global without a
  // type, 0x12 a global function. Only the untyped one qualifies.
  s.st_info = 0x10;
  EXPECT_TRUE(arch.IsUntypedFunctionSymbol(s));
  s.st_info = 0x12;
  EXPECT_FALSE(arch.IsUntypedFunctionSymbol(s));
  s.st_other = 4;
  EXPECT_TRUE(arch.GetSymbolOtherFlag(s));
  // The value 3 fills the two low bits of st_other, which ELF uses for visibility; they must not
  // be taken for the flag.
  s.st_other = 3;
  EXPECT_FALSE(arch.GetSymbolOtherFlag(s));
  EXPECT_FALSE(arch.GetSymbolSecondFlag(s));
  EXPECT_TRUE(arch.IsZeroCode(0));
  EXPECT_FALSE(arch.IsZeroCode(1));
  EXPECT_TRUE(arch.UsesStackPointer(0x2000));
  // 0x1FFF sets every bit below bit 13, so only that one bit may trigger the answer.
  EXPECT_FALSE(arch.UsesStackPointer(0x1FFF));
  EXPECT_FALSE(arch.IsBlockingRegisterUse(true, 0x2000));
  OutlineInfo a{4, 2, 2}, b{4, 2, 2}, c{4, 4, 2};
  EXPECT_TRUE(arch.SameOutlineInfo(a, b));
  EXPECT_FALSE(arch.SameOutlineInfo(a, c));
}

TEST(VexaArch, SkipInstructionsAndStates) {
  Arch arch;
  struct Case {
    uint16_t w;
    // The cases sit close to the borders: 0x13FF is a skip and 0x1400 is not, and 0xFC08 differs
    // from 0xFC00 in bit 3 alone.
    bool skip;
  } cases[] = {{0x1000, true},  {0x13FF, true},  {0x9900, true}, {0x9B00, true}, {0xFC00, true},
               {0xFE07, true},  {0xFC08, false}, {0x9A00, false}, {0x9800, false}, {0x2C01, false},
               {0x1400, false}, {0xF800, false}};
  for (const Case &c : cases) EXPECT_EQ(arch.IsSkipInsn(c.w), c.skip) << std::hex << c.w;
  // The skip instructions of the table are exactly the skip class.
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    int row = vexaMatchRow(uint16_t(w));
    if (row >= 0) {
      EXPECT_EQ(arch.IsSkipInsn(uint16_t(w)), vexaInsnTable[row].insnClass == IC_Skip) << w;
    }
  }

  // Feeds one instruction to StepSkipState, which updates st in place, and returns the new state.
  // The state carries over, so the calls below depend on their order.
  auto step = [&arch](uint16_t w, uint8_t &st) {
    uint8_t b[2] = {uint8_t(w), uint8_t(w >> 8)};
    arch.StepSkipState(b, st);
    return st;
  };
  uint8_t st = 0;
  // A first skip gives 1, a skip right after it 2, the ordinary instruction after that 3, and the
  // next ordinary one returns to 0.
  EXPECT_EQ(step(0xFC00, st), 1);  // SBRC
  EXPECT_EQ(step(0xFE00, st), 2);  // SBRS
  EXPECT_EQ(step(0x2C01, st), 3);  // MOV
  EXPECT_EQ(step(0x2C01, st), 0);
  // The state is set by hand to reach other transitions: from both 2 and 3 a skip leads to 1, so a
  // run of skips alternates between 1 and 2.
  st = 2;
  EXPECT_EQ(step(0x1000, st), 1);
  st = 3;
  EXPECT_EQ(step(0x1000, st), 1);
  EXPECT_FALSE(arch.IsInSkipBlock(0));
  // State 1 stands for the opening skip itself, which is still outside the block; what follows it,
  // states 2 and 3, is inside.
  EXPECT_FALSE(arch.IsInSkipBlock(1));
  EXPECT_TRUE(arch.IsInSkipBlock(2));
  EXPECT_TRUE(arch.IsInSkipBlock(3));
  EXPECT_EQ(arch.SkipBlockLength(0x1000), 2u);
  EXPECT_TRUE(arch.SkipBlocksMayChain());

  // Only the first halfword is supplied, so InsnLength must tell 4 bytes from 2 without reading
  // the second.
  uint8_t lds[2] = {0x00, 0x90}, push[2] = {0x0F, 0x92};
  EXPECT_EQ(arch.InsnLength(lds), 4u);
  EXPECT_EQ(arch.InsnLength(push), 2u);
}
