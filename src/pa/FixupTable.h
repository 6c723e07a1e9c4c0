// The numbers that count bytes inside code (symbol values and sizes,
// relocation offsets, addends of relocations into code), each with the VMA
// range whose shrinking changes it, and the bytes outlining removes there.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "pa/SymbolTables.h"

namespace pa {

struct ReplacementEdit;

struct Fixup {
  enum Type : uint32_t {
    RelocOffset = 0,
    RelocTarget = 1,
    SymbolValue = 2,
    SymbolSize = 3
  };

  uint32_t type = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t adjust = 0;
  const void *subject =
      nullptr; // RelocInfo (types 0, 1) or SymbolInfo (types 2, 3)
  uint32_t key[4] = {0, 0, 0, 0}; // its RelocKey or SymbolKey
  bool valid = true;

  const RelocInfo *reloc() const {
    return static_cast<const RelocInfo *>(subject);
  }
  const SymbolInfo *symbol() const {
    return static_cast<const SymbolInfo *>(subject);
  }
};

class FixupTable {
public:
  void Insert(const Fixup &f) { entries.emplace(f.end, f); }
  // Records that removed bytes are taken out at vma.
  void AdjustEntries(uint32_t vma, uint32_t removed);

  // Fills the table from the run's symbols, then its relocations.
  void Fill(const SymbolTables &tables,
            const std::set<const RelocInfo *> &movedRelocs);
  // AdjustEntries for every replacement, in the given order.
  void
  ApplyReplacements(const std::vector<const ReplacementEdit *> &replacements);

  // By end; equal ends in insertion order.
  std::multimap<uint32_t, Fixup> entries;
};

Fixup makeSymbolFixup(const SymbolInfo &s, Fixup::Type type);
Fixup makeRelocFixup(const RelocInfo &r, Fixup::Type type, bool valid);
// The relocation's addend once `adjust` bytes between its symbol and its
// target have been removed (a RelocTarget fixup's adjust).
int32_t adjustedAddend(const RelocInfo &r, uint32_t adjust);

} // namespace pa
