// The Vexa answers to the outliner's target questions. Several operations are
// hooks of the general mechanism whose Vexa answer switches it off.
#include "pa/arch/vexa/Arch.h"
#include "pa/Verbose.h"

#include <iostream>

#include "pa/PAException.h"

namespace pa {

// Answers target questions from a few constants, opcode masks and two option flags. Init sets the
// flags, which then steer the call template, its relocation type, the call cost and the minimum
// sequence length, so it has to run before those are asked. Instruction queries work on the first
// halfword at a pointer, while StepSkipState carries a state from one instruction to the next and
// must therefore see them in order. Most remaining methods return fixed answers.
const std::map<uint8_t, std::string> relocNames = {
    {0, "R_VEXA_NONE"},
    {1, "R_VEXA_32"},
    {2, "R_VEXA_7_PCREL"},
    {3, "R_VEXA_13_PCREL"},
    {4, "R_VEXA_16"},
    {5, "R_VEXA_16_PM"},
    {6, "R_VEXA_LO8_LDI"},
    {7, "R_VEXA_HI8_LDI"},
    {8, "R_VEXA_HH8_LDI"},
    {9, "R_VEXA_LO8_LDI_NEG"},
    {10, "R_VEXA_HI8_LDI_NEG"},
    {11, "R_VEXA_HH8_LDI_NEG"},
    {12, "R_VEXA_LO8_LDI_PM"},
    {13, "R_VEXA_HI8_LDI_PM"},
    {14, "R_VEXA_HH8_LDI_PM"},
    {15, "R_VEXA_LO8_LDI_PM_NEG"},
    {16, "R_VEXA_HI8_LDI_PM_NEG"},
    {17, "R_VEXA_HH8_LDI_PM_NEG"},
    {18, "R_VEXA_CALL"},
    {19, "R_VEXA_LDI"},
    {20, "R_VEXA_6"},
    {21, "R_VEXA_6_ADIW"},
    {22, "R_VEXA_MS8_LDI"},
    {23, "R_VEXA_MS8_LDI_NEG"},
    {24, "R_VEXA_LO8_LDI_GS"},
    {25, "R_VEXA_HI8_LDI_GS"},
    {26, "R_VEXA_8"},
    {27, "R_VEXA_8_LO8"},
    {28, "R_VEXA_8_HI8"},
    {29, "R_VEXA_8_HLO8"},
    {30, "R_VEXA_DIFF8"},
    {31, "R_VEXA_DIFF16"},
    {32, "R_VEXA_DIFF32"},
    {33, "R_VEXA_LDS_STS_16"},
    {34, "R_VEXA_PORT6"},
    {35, "R_VEXA_PORT5"},
    {36, "R_VEXA_32_PCREL"},
    {128, "R_VEXA_ME_TOO"},
};

// Both templates hold bare opcodes with zero target bits; the type from GetCallRelocType belongs
// to the matching template.
Arch::Arch() : rcallTemplate{0xD000}, callTemplate{0x940E} {}
Arch::~Arch() = default;

void Arch::Init(const std::vector<std::string> &options) {
  // Cleared first, so a second Init does not inherit options from an earlier one.
  shortcall = false;
  callcostShortcall = false;
  for (const std::string &o : options) {
    if (o == "shortcall")
      shortcall = true;
    else if (o == "callcost-shortcall")
      callcostShortcall = true;
    else
      PA_THROW_IN("Init", "Unknown VEXA arch option");
  }
}

bool Arch::IsUntypedFunctionSymbol(const GElf_Sym &sym) const {
  // In ELF, the high four bits hold the binding and the low four the type, so 0x10 is a global
  // symbol without a type. Local and weak untyped symbols do not match.
  return sym.st_info == 0x10;
}
bool Arch::GetSymbolOtherFlag(const GElf_Sym &sym) const {
  return (sym.st_other & 4) != 0;
}
bool Arch::GetSymbolSecondFlag(const GElf_Sym &) const { return false; }
bool Arch::IsZeroCode(uint8_t flag) const { return flag == 0; }
bool Arch::NeedsUsedRegisterCheck() const { return false; }
bool Arch::IsBlockingRegisterUse(bool, uint32_t) const { return false; }
bool Arch::UsesStackPointer(uint32_t regs) const {
  return (regs & kStackPointerReg) != 0;
}
bool Arch::IsReturnAddressUse(uint32_t) const { return false; }
bool Arch::AllowsOutlineWithoutFreeRegister() const { return false; }
bool Arch::IsReturnAddressRestore(uint32_t) const { return false; }
uint32_t Arch::FindFreeRegister(uint32_t) const { return 0; }

uint32_t Arch::InsnLength(const uint8_t *p) const {
  return vexaInsnLength(vexaHalfword(p));
}

VEXAInstruction Arch::Decode(const uint8_t *p, const uint8_t *) const {
  return DecodeVexa(p);
}

bool Arch::IsSkipInsn(uint16_t w) const {
  if ((w & 0xFC00u) == 0x1000u)
    return true; // CPSE
  // Setting bit 9 folds each pair into one comparison: SBIC 0x9900 becomes 0x9B00, the opcode of
  // SBIS. The same trick maps SBRC onto SBRS below.
  if (((w | 0x0200u) & 0xFF00u) == 0x9B00u)
    return true; // SBIC, SBIS
  if (((w | 0x0200u) & 0xFE08u) == 0xFE00u)
    return true; // SBRC, SBRS
  return false;
}

uint32_t Arch::SkipBlockLength(uint16_t) const { return 2; }

bool Arch::IsInSkipBlock(uint8_t state) const {
  return state == SS_ChainedSkip || state == SS_Skipped;
}

// On entry state describes the previous instruction, on return the one at p. Starting from
// SS_Plain, the sequence SBRC, RJMP, ADD gives SS_Skip, SS_Skipped, SS_Plain, while SBRC, SBRS,
// RJMP gives SS_Skip, SS_ChainedSkip, SS_Skipped.
void Arch::StepSkipState(const uint8_t *p, uint8_t &state) const {
  if (IsSkipInsn(vexaHalfword(p))) {
    state = state == SS_Skip ? SS_ChainedSkip : SS_Skip;
    return;
  }
  switch (state) {
  case SS_Plain:
    break;
  case SS_Skip:
  case SS_ChainedSkip:
    state = SS_Skipped;
    break;
  // Reached from SS_Skipped: the effect of a skip ends after one instruction.
  default:
    state = SS_Plain;
    break;
  }
}

bool Arch::SkipBlocksMayChain() const { return true; }

void Arch::PrintInsn(const Verbose &verbose,
                     const VEXAInstruction &insn) const {
  verbose(insn.row.text, "\n");
}

uint32_t Arch::CallSize(bool, bool) const {
  // callcost-shortcall changes only the assumed cost; the emitted template still depends on
  // shortcall, so a call may be counted as 2 bytes and take 4.
  return callcostShortcall ? 2u
                           : static_cast<uint32_t>(GetCallTemplate().size());
}

uint32_t Arch::ReturnSize(bool, bool) const {
  return static_cast<uint32_t>(GetReturnTemplate().size());
}

bool Arch::IsKnownRelocType(uint8_t type) const {
  // 128 is in the table too, so a relocation already given R_VEXA_ME_TOO counts as known.
  return relocNames.count(type) != 0;
}
bool Arch::IsNoneRelocType(uint8_t type) const { return type == 0; }

std::vector<uint8_t> Arch::GetCallTemplate() const {
  std::vector<uint8_t> bytes;
  if (shortcall) {
    for (uint16_t w : rcallTemplate) {
      // Low byte first: 0xD000 becomes 00 D0. The 32-bit form 0x940E becomes 0E 94 00 00, which
      // puts the opcode halfword ahead of the empty target halfword.
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
  } else {
    for (uint32_t w : callTemplate)
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// The RET opcode 0x9508, low byte first.
std::vector<uint8_t> Arch::GetReturnTemplate() const { return {0x08, 0x95}; }
bool Arch::UsesRelaRelocations() const { return true; }
// Must follow the same flag as GetCallTemplate: type 3 fits the RCALL form and type 18 the CALL
// form.
uint8_t Arch::GetCallRelocType() const { return shortcall ? 3 : 18; }
uint8_t Arch::GetNoneRelocType() const { return 0; }
uint8_t Arch::GetAddressRelocType() const { return 1; }
uint32_t Arch::MinSeqLen() const {
  // An instruction takes at most 4 bytes, so replacing a single one pays only if the call is
  // counted as 2 bytes.
  return CallSize(false, false) == 2 ? 1u : 2u;
}
bool Arch::CheckRelocSymbol(const char *) const { return true; }

bool Arch::SameOutlineInfo(const OutlineInfo &a, const OutlineInfo &b) const {
  return a.type == b.type && a.callCost == b.callCost &&
         a.frameCost == b.frameCost;
}

} // namespace pa
