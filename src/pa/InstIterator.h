// Walking the instructions of a block: one instruction at a time, decoded
// lazily by the target it is handed, carrying the target's skip state from
// instruction to instruction.
#pragma once

#include <cstdint>
#include <optional>

#include "pa/arch/vexa/VEXAInstruction.h"

namespace pa {

class Arch;

class InstIterator {
public:
  InstIterator(const Arch &arch, const uint8_t *first, const uint8_t *end);

  // Decodes the current instruction once; fails when it does not fit before
  // end.
  const VEXAInstruction &operator*();
  const VEXAInstruction *operator->() { return &**this; }
  InstIterator &operator++();
  bool operator==(const InstIterator &o) const { return pos == o.pos; }
  bool atEnd() const { return pos >= end; }
  // Length of the current instruction, from its first halfword.
  uint32_t length() const;
  uint16_t firstWord() const { return vexaHalfword(pos); }
  void UpdateInstructionBlockState();

  const Arch *arch;
  const uint8_t *pos;
  const uint8_t *end;
  std::optional<VEXAInstruction> insn;
  uint8_t skipState = 0;
};

} // namespace pa
