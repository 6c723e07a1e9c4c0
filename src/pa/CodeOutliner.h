// The repeated-sequence search of one PA run.
//
// What is outlined: stretches of instructions that occur at least twice in
// the code the run offers (addInsnSequence), at least minSeqLen instructions
// long, where one copy plus a call per occurrence takes fewer bytes than the
// occurrences themselves.
//
// How: every instruction becomes an id (equal bytes and equal relocations
// give equal ids), each offered stretch ends in an id of its own, and the
// repeats of the id string are the LCP intervals of its suffix array
// (pa/SuffixArray). Overlapping occurrences are given up by position and
// gain, sequences that became equal are merged, and the rest is handed over.
//
// Which callbacks decide: GetOutlineInfoCB says how a candidate would be
// outlined (its call and frame costs) and may shorten it or reject
// occurrences; ProcessRepeatedSequenceCB records each chosen sequence (the
// run's edits). The outliner itself only counts bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pa/SymbolTables.h"
#include "pa/Verbose.h"

namespace pa {

class Arch;
class Block;

// How a sequence would be outlined: its type (0 = not set), the bytes of the
// call that replaces one occurrence, the bytes added once to the copy.
struct OutlineInfo {
  uint32_t type = 0;
  uint32_t callCost = 0;
  uint32_t frameCost = 0;
};

// The PC a GetOutlineInfoCB writes over an occurrence it rejects.
inline constexpr uint32_t kRejectedPC = 0xFFFFFFFFu;

// (info, seqLen, occPCs, numOccs, trimOfs) -> 0 on success. May lower seqLen,
// raise trimOfs and reject occurrences (PC kRejectedPC, numOccs lowered).
using GetOutlineInfoCB =
    std::function<uint32_t(OutlineInfo &, uint32_t &, std::vector<uint32_t> &,
                           uint32_t &, uint32_t &)>;
// (info, seqLen, occPCs, numOccs) -> 0 on success: record the outlining.
using ProcessRepeatedSequenceCB = std::function<uint32_t(
    const OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t)>;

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
  // The target tells the instructions' lengths and which outline
  // information is the same; `verbose` is told of each gain weighed.
  CodeOutliner(const Arch &arch, uint32_t minSeqLen,
               Verbose verbose = Verbose());
  // Refuses a minimum length of 0.
  static std::unique_ptr<CodeOutliner>
  Impl(const Arch &arch, uint32_t minSeqLen, Verbose verbose = Verbose());

  // Offers the stretch [begin, end) at pc; relocs holds (at least) the
  // relocations patching it, whose code address is sectionVma + place.off.
  void addInsnSequence(const uint8_t *begin, const uint8_t *end, uint32_t pc,
                       const std::vector<RelocInfo *> &relocs);
  // The same for a stretch of a block, looking its relocations up in the
  // tables.
  void addInsnSequence(const uint8_t *begin, const uint8_t *end, uint32_t pc,
                       const Block &block);

  void findRepeatedSequences(
      const GetOutlineInfoCB &getOutlineInfoCB,
      const ProcessRepeatedSequenceCB &processRepeatedSequenceCB);
  uint32_t getInsnPC(uint32_t index);

  // Keeps the pairwise non-overlapping occurrences of a sorted position list.
  static std::vector<uint32_t> removeOverlaps(const std::vector<uint32_t> &occ,
                                              uint32_t length);
  // Sets the gain of a sequence; true when it saves bytes.
  static bool computeGain(RepeatedSeq &seq);
  // computeGain, with the sizes it compared told to the diagnostics.
  bool weighGain(RepeatedSeq &seq) const;

  const OutlinerStats &stats() const { return stats_; }
  // The id string as offered so far, and which of its instructions are 32-bit.
  const std::vector<uint32_t> &ids() const { return insnIds; }
  const std::vector<bool> &wideInsns() const { return insnIs32; }

private:
  // Ends every offered stretch in the id string until the search gives
  // each end an id of its own (so no repeat runs across two stretches).
  static constexpr uint32_t kStretchEnd = 0;

  // What one search works on, from the candidates to the chosen sequences.
  struct Search {
    std::vector<std::unique_ptr<RepeatedSeq>> seqs; // accepted LCP intervals
    std::vector<SeqOccurrence> candidates;          // their occurrences
  };

  bool nothingOffered() const;
  void closeIdString();
  void collectCandidates(Search &search, const GetOutlineInfoCB &cb);
  void resolveOverlaps(Search &search) const;
  void mergeEqualSequences(Search &search);
  void handOver(Search &search, const ProcessRepeatedSequenceCB &cb);

  void buildPCTable();
  void processLCPInterval(const std::vector<int32_t> &sa, uint32_t first,
                          uint32_t last, uint32_t length,
                          const GetOutlineInfoCB &cb, Search &search);
  void getOutlineInfo(RepeatedSeq &seq, std::vector<uint32_t> &occ,
                      const GetOutlineInfoCB &cb);

  std::vector<uint32_t> insnIds;        // the id string, one id per instruction
  std::vector<bool> insnIs32;           // per position: a 32-bit instruction
  std::map<InsnKey, uint32_t> insnUIDs; // instruction identity -> its id
  std::map<uint32_t, uint32_t> idx2PC;  // first position of a stretch -> its PC
  std::map<uint32_t, uint32_t> seqSpans; // offered stretches: PC -> end PC
  const Arch *arch;                      // the target
  Verbose verbose;                       // diagnostics of the search
  uint32_t minSeqLen;                    // shortest sequence worth outlining
  uint32_t nextInsnUID = 1;              // the next id to give
  OutlinerStats stats_;                  // what the search saw and chose
  std::vector<uint32_t>
      pcTable; // PC of every position, made when the search starts
};

} // namespace pa
