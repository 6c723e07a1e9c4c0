// A run of instructions named by VMA and count, verified to lie inside one
// BasicBlock and to start at an instruction boundary.
#pragma once

#include <cstdint>
#include <map>

#include "pa/Block.h"
#include "pa/InstIterator.h"

namespace pa {

using VMemMap = std::map<uint32_t, Block *>;

class InstSequence {
public:
  InstSequence(const Arch &arch, uint32_t vma, uint32_t count,
               const VMemMap &map);

  uint32_t vma;
  uint32_t numInsns;
  BasicBlock *block;
  InstIterator first;
  InstIterator last;
};

} // namespace pa
