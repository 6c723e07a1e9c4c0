// Instruction iteration with the skip state; a step never runs past the
// buffer unnoticed and nothing is read beyond its end.
#include "pa/InstIterator.h"

#include "pa/PAException.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

InstIterator::InstIterator(const Arch &arch_, const uint8_t *first,
                           const uint8_t *end_)
    : arch(&arch_), pos(first), end(end_ ? end_ : first) {
  UpdateInstructionBlockState();
}

void InstIterator::UpdateInstructionBlockState() {
  if (pos < end) {
    // A lone trailing byte has no halfword; it is caught when decoded or
    // stepped.
    if (end - pos >= 2)
      arch->StepSkipState(pos, skipState);
  } else if (pos > end) {
    PA_THROW("Iterator address past the end of buffer");
  }
}

uint32_t InstIterator::length() const {
  if (end - pos < 2)
    return 2;
  return arch->InsnLength(pos);
}

const VEXAInstruction &InstIterator::operator*() {
  if (!insn) {
    if (pos >= end || static_cast<std::size_t>(end - pos) < length())
      PA_THROW_IN("UpdateInstructionBlockState",
                  "Iterator address past the end of buffer");
    insn = arch->Decode(pos, &skipState);
  }
  return *insn;
}

InstIterator &InstIterator::operator++() {
  insn.reset();
  if (pos < end)
    pos += length();
  UpdateInstructionBlockState();
  return *this;
}

} // namespace pa
