// Vexa machine code: the instruction table that classifies every encoding,
// the decoder (first matching row wins) and the decoded instruction with the
// questions the outliner asks of it (no-op, control transfer, branch target).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pa {

struct RelocInfo;

// One row of the instruction table. For 32-bit rows the first halfword sits
// in the upper 16 bits of mask, opcode and operand masks.
struct VexaInsnRow {
  char text[16];
  uint32_t mnemonicId;
  uint32_t width;
  uint32_t insnClass;
  uint32_t mask;
  uint32_t opcode;
  uint32_t operandCount;
  uint32_t operandMask1;
  uint32_t operandMask2;
};

enum InsnClass : uint32_t {
  IC_Call = 0,
  IC_BitFlag = 1,
  IC_Nop = 2,
  IC_DataTransfer = 3,
  IC_Return = 4,
  IC_CondBranch = 5,
  IC_Jump = 6,
  IC_ProcessorControl = 7,
  IC_Arith = 8,
  IC_Skip = 9,
};

constexpr std::size_t kVexaInsnRows = 135;
extern const std::array<VexaInsnRow, kVexaInsnRows> vexaInsnTable;

// Mnemonic ids the operations test for.
enum VexaMnemonic : uint32_t {
  VM_CALL = 26,
  VM_EIJMP = 44,
  VM_IJMP = 51,
  VM_IN = 52,
  VM_JMP = 54,
  VM_NOP = 69,
  VM_OUT = 72,
  VM_POP = 73,
  VM_PUSH = 74,
  VM_RCALL = 75,
  VM_RJMP = 78,
};

struct BranchType {
  uint8_t kind;        // 1 jump or branch, 2 call, 3 return
  uint8_t conditional; // set only for conditional branches
};

enum BranchKind : uint8_t { BK_Jump = 1, BK_Call = 2, BK_Return = 3 };

constexpr uint32_t kUnknownTarget = 0xFFFFFFFFu;
constexpr uint32_t kStackPointerReg = 0x2000u;

class VEXAInstruction {
public:
  VEXAInstruction(uint32_t word, const VexaInsnRow &row)
      : word(word), row(row) {}
  virtual ~VEXAInstruction() = default;
  VEXAInstruction(const VEXAInstruction &) = default;
  VEXAInstruction &operator=(const VEXAInstruction &) = default;

  virtual bool IsNop() const;
  virtual bool IsControlTransfer() const;
  virtual uint32_t GetImplicitRegs() const;
  virtual bool IsReturnAddressSave() const;
  virtual BranchType GetBranchType() const;
  virtual uint32_t GetTargetVMA(uint32_t pc,
                                const std::vector<RelocInfo *> &relocs) const;

  // The first operand field, lowest bit first.
  uint32_t Operand1() const;
  // True for the PC-relative transfers (branches, RJMP, RCALL), whose
  // displacement is resolved in the object unless a relocation patches it.
  bool IsPCRelative() const;
  uint32_t Length() const { return row.width / 8; }
  const char *Text() const { return row.text; }

  uint32_t word;
  VexaInsnRow row;
};

// Decodes the instruction at p; 32-bit rows read the halfword at p + 2, so the
// caller makes sure that InsnLength(p) bytes are there.
VEXAInstruction DecodeVexa(const uint8_t *p);
// Index of the first row matching the halfword, or -1.
int vexaMatchRow(uint16_t first);
// Instruction length in bytes, from the first halfword alone.
uint32_t vexaInsnLength(uint16_t first);

inline uint16_t vexaHalfword(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace pa
