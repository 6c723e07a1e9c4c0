// The outlining callbacks of a run and the edits they record: the trimming of
// candidate sequences around skip blocks, and per chosen sequence one
// insertion (the outlined body) and one replacement per occurrence.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "pa/CodeOutliner.h"
#include "pa/Function.h"

namespace pa {

struct InsertionEdit;

struct ReplacementEdit {
  InsertionEdit *insertion = nullptr;
  uint32_t vma = 0;
  uint32_t length = 0;
  Address addr;
  uint32_t shift = 0;
  std::vector<uint8_t> callBytes;
  std::vector<RelocInfo *> relocs;
};

struct InsertionEdit {
  uint32_t index = 0;
  Address addr; // file, obj and sec of the first occurrence, off 0
  std::vector<uint8_t> body;
  std::vector<ReplacementEdit *> calls;
};

struct ReplacementByVma {
  using is_transparent = void;
  bool operator()(const std::unique_ptr<ReplacementEdit> &a,
                  const std::unique_ptr<ReplacementEdit> &b) const {
    return a->vma < b->vma;
  }
};

struct OutlineEdits {
  std::set<std::unique_ptr<ReplacementEdit>, ReplacementByVma> replacements;
  std::vector<std::unique_ptr<InsertionEdit>> insertions;
  std::vector<uint8_t> returnBytes;
  std::vector<uint8_t> callBytes;
};

using MovedRelocs = std::set<const RelocInfo *>;

// The getOutlineInfo callback: sets the outline information and trims the
// sequence so that no occurrence starts or ends inside a partial skip block.
uint32_t OfsLenWOPartialITBlocks(const RunContext &ctx, OutlineInfo &info,
                                 uint32_t &seqLen,
                                 std::vector<uint32_t> &occPCs,
                                 uint32_t &numOccs, uint32_t &trimOfs);

// The processRepeatedSequence callback: records the edits of one chosen
// sequence.
uint32_t recordRepeatedSequence(const RunContext &ctx, MovedRelocs &movedRelocs,
                                OutlineEdits &edits, uint32_t seqLen,
                                const std::vector<uint32_t> &occPCs,
                                uint32_t numOccs);

// The two callbacks bound to one run's context and records.
GetOutlineInfoCB makeGetOutlineInfoCB(const RunContext &ctx);
ProcessRepeatedSequenceCB
makeProcessRepeatedSequenceCB(const RunContext &ctx, MovedRelocs &movedRelocs,
                              OutlineEdits &edits);

} // namespace pa
