// The repeated-sequence search of one PA run: offered instruction stretches
// become an id string whose repeated substrings are found through a suffix
// array (induced sorting) and the LCP array, then chosen for outlining by gain.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pa/SymbolTables.h"

namespace pa {

class Block;

// How a sequence would be outlined: its type (0 = not set), the bytes of the
// call that replaces one occurrence, the bytes added once to the copy.
struct OutlineInfo {
  uint32_t type = 0;
  uint32_t callCost = 0;
  uint32_t frameCost = 0;
};

// (info, seqLen, occPCs, numOccs, trimOfs) -> 0 on success. May lower seqLen,
// raise trimOfs and reject occurrences (PC 0xFFFFFFFF, numOccs lowered).
using GetOutlineInfoCB = std::function<uint32_t(OutlineInfo &, uint32_t &, std::vector<uint32_t> &,
                                                uint32_t &, uint32_t &)>;
// (info, seqLen, occPCs, numOccs) -> 0 on success: record the outlining.
using ProcessRepeatedSequenceCB =
    std::function<uint32_t(const OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t)>;

struct OutlinerStats {
  uint32_t bytes = 0;
  uint32_t insns = 0;
  uint32_t considered = 0;
  uint32_t uniqueInsns = 0;
  uint32_t seqs = 0;
  uint32_t occs = 0;
  uint32_t gain = 0;
  double elapsed = 0;
};

// One outlining candidate (an accepted LCP interval).
struct SeqOccurrence;
struct RepeatedSeq {
  std::vector<SeqOccurrence *> occurrences;
  uint32_t numOccs = 0;
  OutlineInfo info;
  uint32_t seqLen = 0;
  uint32_t seqBytes = 0;
  uint32_t gain = 0;
};

struct SeqOccurrence {
  RepeatedSeq *seq = nullptr;
  uint32_t pos = 0;
  bool dropped = false;
};

// The identity of one instruction: its bytes and the relocations touching it.
struct InsnKeyReloc {
  uint8_t type;
  int32_t addend;
  SymbolKey symbolKey;
  auto operator<=>(const InsnKeyReloc &) const = default;
};
struct InsnKey {
  uint32_t word = 0;
  std::vector<InsnKeyReloc> relocs;
  bool operator<(const InsnKey &o) const;
};

class CodeOutliner {
public:
  explicit CodeOutliner(uint32_t minSeqLen);
  // Refuses a minimum length of 0.
  static std::unique_ptr<CodeOutliner> Impl(uint32_t minSeqLen);

  // Offers the stretch [begin, end) at pc; relocs holds (at least) the
  // relocations patching it, whose code address is sectionVma + place.off.
  void addInsnSequence(const uint8_t *begin, const uint8_t *end, uint32_t pc,
                       const std::vector<RelocInfo *> &relocs);
  // The same for a stretch of a block, looking its relocations up in the tables.
  void addInsnSequence(const uint8_t *begin, const uint8_t *end, uint32_t pc, const Block &block);

  void findRepeatedSequences(const GetOutlineInfoCB &getOutlineInfoCB,
                             const ProcessRepeatedSequenceCB &processRepeatedSequenceCB);
  uint32_t getInsnPC(uint32_t index);

  // The string algorithms, open for tests: suffix array of s (the last symbol
  // the unique smallest, 0; symbols below alphabet) and its LCP array.
  static std::vector<int32_t> suffixArray(const std::vector<uint32_t> &s, uint32_t alphabet);
  static std::vector<int32_t> lcpArray(const std::vector<uint32_t> &s, const std::vector<int32_t> &sa);
  // Calls report(first, last, length) for every LCP interval of at least minLen.
  static void repeatedSeqsFromLCP(const std::vector<int32_t> &lcp, uint32_t minLen,
                                  const std::function<void(uint32_t, uint32_t, uint32_t)> &report);
  // Keeps the pairwise non-overlapping occurrences of a sorted position list.
  static std::vector<uint32_t> removeOverlaps(const std::vector<uint32_t> &occ, uint32_t length);
  // Sets the gain of a sequence; true when it saves bytes.
  static bool computeGain(RepeatedSeq &seq);

  std::vector<uint32_t> insnIds;
  std::vector<bool> insnIs32;
  std::map<InsnKey, uint32_t> insnUIDs;
  std::map<uint32_t, uint32_t> idx2PC;
  std::map<uint32_t, uint32_t> seqSpans;
  uint32_t minSeqLen;
  uint32_t nextInsnUID = 1;
  OutlinerStats stats;

private:
  void buildPCTable();
  std::vector<uint32_t> pcTable;  // PC of every position, made when the search starts
  void processLCPInterval(const std::vector<int32_t> &sa, uint32_t first, uint32_t last, uint32_t length,
                          const GetOutlineInfoCB &cb, std::vector<std::unique_ptr<RepeatedSeq>> &seqs,
                          std::vector<SeqOccurrence> &candidates);
  void getOutlineInfo(RepeatedSeq &seq, std::vector<uint32_t> &occ, const GetOutlineInfoCB &cb);
};

}  // namespace pa
