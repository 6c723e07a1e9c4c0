// The blocks of the program model: code regions (BasicBlock, with the
// control-flow edges and the per-instruction "do not outline" bits) and data
// regions (DataBlock), and the walker that cuts a code section into regions.
#pragma once

#include <cstdint>
#include <vector>

#include "pa/InstIterator.h"
#include "pa/SymbolTables.h"
#include "pa/Verbose.h"

namespace pa {

// A bit vector that keeps up to 64 bits inline and grows into a buffer of
// the C allocator above that (capacity a power of two).
class SmallBitVector {
public:
  SmallBitVector() = default;
  ~SmallBitVector();
  SmallBitVector(const SmallBitVector &) = delete;
  SmallBitVector &operator=(const SmallBitVector &) = delete;

  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool isInline() const { return capacity_ == 64; }
  bool test(uint32_t i) const { return (words()[i / 64] >> (i % 64)) & 1u; }
  void set(uint32_t i) { words()[i / 64] |= uint64_t(1) << (i % 64); }
  void reset(uint32_t i) { words()[i / 64] &= ~(uint64_t(1) << (i % 64)); }
  void resize(uint32_t n);
  void clear();
  // Clears every bit and keeps the size.
  void resetAll();

private:
  uint64_t *words() {
    return isInline() ? &word_ : reinterpret_cast<uint64_t *>(word_);
  }
  const uint64_t *words() const {
    return isInline() ? &word_ : reinterpret_cast<const uint64_t *>(word_);
  }
  uint32_t size_ = 0;
  uint32_t capacity_ = 64;
  uint64_t word_ = 0;
};

class Block {
public:
  Block(const uint8_t *data, uint32_t length, const Address &addr,
        const SymbolTables *tables, uint32_t vma);
  virtual ~Block();
  virtual bool isBasicBlock() const { return false; }

  std::vector<uint8_t> bytes;
  Address addr;
  const SymbolTables *tables;
  uint32_t vma;
};

class DataBlock : public Block {
public:
  using Block::Block;
  bool isBasicBlock() const override { return false; }
};

class BasicBlock;

struct Edge {
  BasicBlock *from;
  BasicBlock *to;
  uint32_t kinds; // bit 0: fall-through; 0: jump, return or tail call
};

enum EdgeKind : uint32_t { EK_Jump = 0, EK_FallThrough = 1 };

class BasicBlock : public Block {
public:
  using Block::Block;
  bool isBasicBlock() const override { return true; }

  std::vector<Edge *> preds;
  std::vector<Edge *> succs;
  uint32_t index = 0;
  SmallBitVector insnBits;
  bool disabled = false;
};

// An iterator at the last instruction of a block, with its skip state.
InstIterator getLastInstIterator(const Arch &arch, const BasicBlock &b);

// The walk over one code section, region by region.
struct BlockWalker {
  uint32_t ofs = 0;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  Address base;
  SymbolTables *tables = nullptr;
  const Arch *arch = nullptr; // the target that tells code from data
  Verbose verbose;            // where skipped regions are told of
  const uint8_t *blockData = nullptr;
  uint32_t blockLen = 0;
  Address blockAddr;
  bool isData = false;
  bool skip = false;
  // Function whose range holds a halfword that decodes to no instruction
  // (data inside code): every region of it is skipped.
  const SymbolInfo *undecodableFunction = nullptr;
};

void forwardCodeBlock(BlockWalker &w);

} // namespace pa
