// Locating and checking a run of instructions through the run's address map.
#include "pa/InstSequence.h"

#include <stdexcept>

#include "pa/PAException.h"

namespace pa {

// Resolves an address to its BasicBlock through the map and walks the block's instructions to set
// first on the requested one and last just behind the run. An address outside the map, inside an
// instruction, or with too few instructions after it ends in an exception, so a constructed object
// is a verified range.
static BasicBlock *findBlock(uint32_t vma, uint32_t count, const VMemMap &map) {
  if (count == 0 || map.empty())
    PA_THROW_IN("InstSequence", "Empty sequence and/or VMemMap");
  auto it = map.upper_bound(vma);
  if (it != map.begin())
    --it;
  Block *b = it->second;
  if (b->vma > vma || uint64_t(vma) >= uint64_t(b->vma) + b->bytes.size())
    PA_THROW_IN("InstSequence", "VMA not found in VMemMap");
  if (!b->isBasicBlock())
    PA_THROW_IN("InstSequence", "The found Block is not a BasicBlock");
  if (b->bytes.empty())
    throw std::out_of_range("block idx too large");
  return static_cast<BasicBlock *>(b);
}

InstSequence::InstSequence(const Arch &arch, uint32_t vma_, uint32_t count,
                           const VMemMap &map)
    : vma(vma_), numInsns(count), block(findBlock(vma_, count, map)),
      first(arch, block->bytes.data(),
            block->bytes.data() + block->bytes.size()),
      last(first) {
  // Walks from the block start because the skip state at vma depends on the instructions before
  // it. Overshooting vma means it lies inside an instruction.
  uint32_t at = block->vma;
  while (at < vma && !first.atEnd()) {
    at += first.length();
    ++first;
  }
  if (at != vma)
    PA_THROW("VMA doesn't match an instruction address");
  last = first;
  for (uint32_t i = 0; i < count; ++i) {
    if (last.atEnd())
      PA_THROW("Insn sequence isn't confined to the BasicBlock");
    ++last;
  }
}

} // namespace pa
