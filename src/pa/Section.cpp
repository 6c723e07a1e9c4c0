// Splitting a block of a section at a jump target.
#include "pa/Section.h"

#include <algorithm>

#include "pa/PAException.h"

namespace pa {

// Finds the block by binary search on vma, builds a new block from its tail and inserts that right
// behind it, so blocks stays sorted for the next search.
BasicBlock *Section::SplitBlock(Block *b, uint32_t k) {
  if (!b || !b->isBasicBlock())
    PA_THROW("NULL or data block");
  auto it = std::lower_bound(
      blocks.begin(), blocks.end(), b->vma,
      [](const std::unique_ptr<Block> &x, uint32_t v) { return x->vma < v; });
  if (it == blocks.end() || it->get() != b)
    PA_THROW("Block not found in Section");
  // Both halves must keep at least one byte: a 6-byte block accepts k from 1 to 5.
  if (k == 0 || k >= b->bytes.size())
    PA_THROW("Invalid split offset");
  Address a = b->addr;
  a.off += k;
  auto n = std::make_unique<BasicBlock>(
      b->bytes.data() + k, static_cast<uint32_t>(b->bytes.size() - k), a,
      tables, b->vma + k);
  // Shrinking comes last, because the tail at data() + k would be gone after it.
  b->bytes.resize(k);
  BasicBlock *result = n.get();
  blocks.insert(it + 1, std::move(n));
  return result;
}

} // namespace pa
