// The blocks of one accepted code section of one input object, in VMA order.
#pragma once

#include <memory>
#include <vector>

#include "pa/Block.h"

namespace pa {

class Section {
public:
  explicit Section(SymbolTables *tables) : tables(tables) {}

  // Cuts block b at offset k; the new block (bytes k..end) follows b.
  BasicBlock *SplitBlock(Block *b, uint32_t k);

  std::vector<std::unique_ptr<Block>> blocks;
  SymbolTables *tables;
};

} // namespace pa
