// The repeated-sequence search and the outlining decisions: the id string of
// the offered stretches, its repeats (through pa/SuffixArray), and the
// choice among the repeats by byte gain.
#include "pa/CodeOutliner.h"
#include "pa/Verbose.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>
#include <set>

#include "pa/Block.h"
#include "pa/PAException.h"
#include "pa/SuffixArray.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

// Orders by word, then relocation count, then the first relocation that differs, so instructions
// get the same id only when both the word and the relocations agree. Without the relocations,
// equal bytes that refer to different symbols would look like a repeat.
bool InsnKey::operator<(const InsnKey &o) const {
  if (word != o.word)
    return word < o.word;
  if (relocs.size() != o.relocs.size())
    return relocs.size() < o.relocs.size();
  for (std::size_t i = 0; i < relocs.size(); ++i)
    if (relocs[i] != o.relocs[i])
      return relocs[i] < o.relocs[i];
  return false;
}

CodeOutliner::CodeOutliner(const Arch &arch, uint32_t minSeqLen,
                           Verbose verbose)
    : arch(&arch), verbose(verbose), minSeqLen(minSeqLen) {}

// Rejects a zero minimum length before building; the constructor itself takes the value as it
// comes.
std::unique_ptr<CodeOutliner>
CodeOutliner::Impl(const Arch &arch, uint32_t minSeqLen, Verbose verbose) {
  if (minSeqLen == 0)
    PA_THROW("minSeqLen != 0");
  return std::make_unique<CodeOutliner>(arch, minSeqLen, verbose);
}

// Turns the pc range into section addresses by its distance from the block's vma, looks up the
// relocations there and passes them to the overload below. With vma 0x1000 and pc 0x1010, the
// stretch starts 16 bytes after block.addr.
void CodeOutliner::addInsnSequence(const uint8_t *begin, const uint8_t *end,
                                   uint32_t pc, const Block &block) {
  Address first = block.addr;
  first.off += pc - block.vma;
  Address last = first;
  last.off += static_cast<uint32_t>(end - begin);
  addInsnSequence(begin, end, pc,
                  GetRelocationsInRange(*block.tables, first, last));
}

// Appends one stretch to the id string: insnIds and insnIs32 grow in step, one entry per
// instruction plus one for the stretch end, and idx2PC ties the first entry to pc. Widths are
// checked in full first, so a malformed stretch throws before any member changes.
void CodeOutliner::addInsnSequence(const uint8_t *begin, const uint8_t *end,
                                   uint32_t pc,
                                   const std::vector<RelocInfo *> &relocs) {
  std::vector<bool> widths;
  const uint8_t *p = begin;
  while (p < end) {
    // A stretch ending inside an instruction has no halfword to read there.
    uint32_t len = end - p >= 2 ? arch->InsnLength(p) : 1;
    if (len != 2 && len != 4)
      PA_THROW("Only 16- and 32-bit instructions are supported");
    if (static_cast<std::size_t>(end - p) < len)
      PA_THROW("Only 16- and 32-bit instructions are supported");
    widths.push_back(len == 4);
    p += len;
  }
  if (begin == end)
    PA_THROW("Empty instruction sequence");
  uint64_t size = static_cast<uint64_t>(end - begin);
  // A stretch may end exactly at the top of the 32-bit space: pc 0xFFFFFFFC with 4 bytes passes
  // and gives endPC 0. In seqSpans an end of 0 therefore means 2^32, and the overlap tests below
  // treat it apart.
  if (uint64_t(pc) + size > 0xFFFFFFFFull + 1 || size > 0xFFFFFFFFull)
    PA_THROW("32-bit PC wrap-around");
  uint32_t endPC = static_cast<uint32_t>(pc + size);
  stats_.bytes += static_cast<uint32_t>(size);

  // Spans are disjoint and keyed by start, so only the two neighbours can overlap the new one.
  // Touching is allowed: a span ending at 0x100 and one starting there do not overlap.
  auto next = seqSpans.lower_bound(pc);
  if (next != seqSpans.end() && (endPC == 0 ? true : next->first < endPC))
    PA_THROW("Overlapping instruction sequence");
  if (next != seqSpans.begin()) {
    auto prev = std::prev(next);
    if (prev->second == 0 || prev->second > pc)
      PA_THROW("Overlapping instruction sequence");
  }
  seqSpans.emplace(pc, endPC);

  uint32_t count = static_cast<uint32_t>(widths.size());
  // A stretch this short cannot hold a repeat of minSeqLen, so it gets no ids. Its span stays
  // recorded and still takes part in overlap checks.
  if (count < minSeqLen) {
    stats_.insns += count;
    return;
  }
  idx2PC[static_cast<uint32_t>(insnIds.size())] = pc;
  uint32_t insnPC = pc;
  p = begin;
  for (bool wide : widths) {
    uint32_t len = wide ? 4 : 2;
    InsnKey key;
    key.word = wide ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                       uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                    : (uint32_t(p[0]) | uint32_t(p[1]) << 8);
    for (const RelocInfo *r : relocs) {
      // A relocation belongs to the instruction whose bytes hold its place: for a 4-byte
      // instruction at 0x100, one at 0x102 counts and one at 0x104 goes to the next.
      uint32_t at = r->sectionVma + r->place.off;
      if (at >= insnPC && at - insnPC < len)
        key.relocs.push_back(
            {r->type, static_cast<int32_t>(r->addend()), r->symbolKey});
    }
    // A key seen for the first time gets a zero entry from the map, which is why 0 is no
    // instruction's id and can mark a stretch end.
    uint32_t &id = insnUIDs[key];
    if (id == 0)
      id = nextInsnUID++;
    insnIds.push_back(id);
    p += len;
    insnPC += len;
  }
  insnIs32.insert(insnIs32.end(), widths.begin(), widths.end());
  // Placeholder for the stretch end; closeIdString later swaps it for a unique id. The matching
  // false below keeps both vectors the same length.
  insnIds.push_back(0);
  insnIs32.push_back(false);
  stats_.insns += count;
  stats_.considered += count;
  stats_.uniqueInsns = nextInsnUID - 1;
}

// Maps a position in insnIds to its PC. A known position is answered from idx2PC; otherwise the
// widths are added up from the nearest known position before it, and the result is stored so that
// later lookups start closer.
uint32_t CodeOutliner::getInsnPC(uint32_t index) {
  auto it = idx2PC.lower_bound(index);
  if (it != idx2PC.end() && it->first == index)
    return it->second;
  if (it == idx2PC.begin())
    PA_THROW("it != idx2PC.begin ()");
  // During the search every position's PC is at hand, so asking for
  // positions in any order stays linear overall.
  if (index < pcTable.size())
    return pcTable[index];
  --it;
  uint32_t pc = it->second;
  for (uint32_t i = it->first; i < index; ++i)
    pc += insnIs32[i] ? 4 : 2;
  idx2PC.emplace_hint(std::next(it), index, pc);
  return pc;
}

// Fills pcTable in one pass, restarting from idx2PC at each known position. Widths 2, 4, 2 from
// 0x100 give 0x100, 0x102 and 0x106; the 2 bytes counted for a stretch end do no harm, as the next
// stretch sets pc anew.
void CodeOutliner::buildPCTable() {
  pcTable.assign(insnIds.size(), 0);
  auto next = idx2PC.begin();
  uint32_t pc = 0;
  for (uint32_t i = 0; i < insnIds.size(); ++i) {
    if (next != idx2PC.end() && next->first == i) {
      pc = next->second;
      ++next;
    }
    pcTable[i] = pc;
    pc += insnIs32[i] ? 4 : 2;
  }
}

// ---- decisions ----

namespace {

// Max segment tree over occurrence indices with range add; max() answers
// the largest value and its lowest index. Removed entries hold -infinity.
class ConflictTree {
public:
  // Rounds the leaf count up to a power of two; leaves beyond n stay at kDead, so they cannot win
  // over a live entry. Call init for each index, then build once, before max, add or kill.
  explicit ConflictTree(std::size_t n) : n_(n), size_(1) {
    while (size_ < n_)
      size_ *= 2;
    best_.assign(2 * size_, kDead);
    at_.assign(2 * size_, 0);
    lazy_.assign(2 * size_, 0);
  }
  void init(std::size_t i, int64_t v) {
    best_[size_ + i] = v;
    at_[size_ + i] = i;
  }
  void build() {
    for (std::size_t i = size_; i < 2 * size_; ++i)
      if (i - size_ >= n_)
        at_[i] = i - size_;
    for (std::size_t i = size_ - 1; i >= 1; --i)
      pull(i);
  }
  std::pair<int64_t, std::size_t> max() const { return {best_[1], at_[1]}; }
  void add(std::size_t lo, std::size_t hi, int64_t v) {
    add(1, 0, size_, lo, hi, v);
  }
  void kill(std::size_t i) { set(1, 0, size_, i); }

private:
  // Far below any real conflict count, yet far enough from INT64_MIN that later range decrements
  // on a removed entry cannot overflow.
  static constexpr int64_t kDead = INT64_MIN / 4;
  // Pending adds are not pushed down to the children, so a node's value is the better child plus
  // its own lazy_. The >= favours the left child, which yields the lowest index on ties.
  void pull(std::size_t i) {
    std::size_t l = 2 * i, r = 2 * i + 1;
    bool left = best_[l] >= best_[r];
    best_[i] = (left ? best_[l] : best_[r]) + lazy_[i];
    at_[i] = left ? at_[l] : at_[r];
  }
  void add(std::size_t node, std::size_t nl, std::size_t nr, std::size_t lo,
           std::size_t hi, int64_t v) {
    if (hi <= nl || nr <= lo)
      return;
    if (lo <= nl && nr <= hi) {
      best_[node] += v;
      lazy_[node] += v;
      return;
    }
    std::size_t mid = (nl + nr) / 2;
    add(2 * node, nl, mid, lo, hi, v);
    add(2 * node + 1, mid, nr, lo, hi, v);
    pull(node);
  }
  void set(std::size_t node, std::size_t nl, std::size_t nr, std::size_t i) {
    if (nr - nl == 1) {
      best_[node] = kDead;
      lazy_[node] = 0;
      return;
    }
    std::size_t mid = (nl + nr) / 2;
    if (i < mid)
      set(2 * node, nl, mid, i);
    else
      set(2 * node + 1, mid, nr, i);
    pull(node);
  }
  std::size_t n_, size_;
  std::vector<int64_t> best_, lazy_;
  std::vector<std::size_t> at_;
};

} // namespace

// Reduces ascending positions of one sequence to a set whose ranges of `length` do not overlap. It
// returns the input unchanged when no conflict is possible, and nothing when fewer than two would
// survive the greedy removal.
std::vector<uint32_t>
CodeOutliner::removeOverlaps(const std::vector<uint32_t> &occ,
                             uint32_t length) {
  std::size_t k = occ.size();
  if (length <= 1 || k < 2)
    return occ;
  // Positions that each follow the last by one come from a run of one repeated instruction. Only
  // the first is kept, and a single occurrence cannot gain in computeGain, so the sequence is
  // dropped later.
  bool run = true;
  for (std::size_t i = 1; i < k && run; ++i)
    run = occ[i] == occ[i - 1] + 1;
  if (run)
    return {occ[0]};

  // Conflicts of equal-length ranges: the neighbours closer than length.
  // Conflicts of equal-length ranges: i and j conflict when closer than
  // length, so the conflicts of i are the indices of a window around it.
  auto windowOf = [&](std::size_t i) {
    // For positions 10, 12, 13, 20 and length 3, the window of 12 is [0, 3), which gives it two
    // conflicts, while 10 and 13 have one each. Removing 12 leaves 10, 13 and 20 free of
    // conflicts. The clamps stand in for bounds that would leave the 32-bit range.
    std::size_t lo = static_cast<std::size_t>(
        std::upper_bound(occ.begin(), occ.end(),
                         occ[i] >= length ? occ[i] - length : 0) -
        occ.begin());
    if (occ[i] < length)
      lo = 0;
    std::size_t hi = static_cast<std::size_t>(
        std::lower_bound(occ.begin(), occ.end(),
                         uint64_t(occ[i]) + length > 0xFFFFFFFFu
                             ? 0xFFFFFFFFu
                             : occ[i] + length) -
        occ.begin());
    if (uint64_t(occ[i]) + length > 0xFFFFFFFFu)
      hi = k;
    return std::make_pair(lo, hi); // [lo, hi) holds i and its conflicts
  };
  // Greedy removal of the occurrence with most conflicts (lowest index on
  // ties). The degrees sit in a max segment tree with range decrements, so
  // a removal costs log k instead of the size of its window.
  ConflictTree tree(k);
  for (std::size_t i = 0; i < k; ++i) {
    auto [lo, hi] = windowOf(i);
    tree.init(i, static_cast<int64_t>(hi - lo - 1));
  }
  tree.build();
  std::vector<bool> removed(k, false);
  std::size_t removedCount = 0;
  while (true) {
    auto [best, at] = tree.max();
    if (best <= 0)
      break;
    // Two occurrences are left and they still conflict; removing one more would leave a single
    // one, which is not worth a function.
    if (removedCount + 2 == k)
      return {};
    removed[at] = true;
    ++removedCount;
    auto [lo, hi] = windowOf(at);
    // The window also covers `at` and entries already removed; decrementing those is harmless,
    // since they hold or are about to get kDead.
    tree.add(lo, hi, -1);
    tree.kill(at);
  }
  std::vector<uint32_t> kept;
  for (std::size_t i = 0; i < k; ++i)
    if (!removed[i])
      kept.push_back(occ[i]);
  return kept;
}

// Compares all copies inline with one call per occurrence plus one body and its frame. Three
// occurrences of 10 bytes with callCost 4 and frameCost 2 take 30 bytes against 12 + 10 + 2 = 24,
// a gain of 6. A loss becomes 0, as the unsigned difference would wrap.
bool CodeOutliner::computeGain(RepeatedSeq &seq) {
  uint32_t oldSize = seq.numOccs * seq.seqBytes;
  uint32_t newSize =
      seq.numOccs * seq.info.callCost + seq.seqBytes + seq.info.frameCost;
  seq.gain = oldSize > newSize ? oldSize - newSize : 0;
  return seq.gain != 0;
}

bool CodeOutliner::weighGain(RepeatedSeq &seq) const {
  bool saves = computeGain(seq);
  uint32_t oldSize = seq.numOccs * seq.seqBytes;
  uint32_t newSize =
      seq.numOccs * seq.info.callCost + seq.seqBytes + seq.info.frameCost;
  verbose("original size (0=disabled): ", oldSize, ", new size: ", newSize,
          seq.gain ? " +++" : "", "\n\n");
  return saves;
}

// Lets the callback set the outlining info, shorten the sequence and reject occurrences by writing
// kRejectedPC over their PCs. Entry i of occPCs must keep describing occ[i], because the filtering
// below pairs them by index.
void CodeOutliner::getOutlineInfo(RepeatedSeq &seq, std::vector<uint32_t> &occ,
                                  const GetOutlineInfoCB &cb) {
  std::vector<uint32_t> occPCs;
  occPCs.reserve(occ.size());
  for (uint32_t p : occ)
    occPCs.push_back(getInsnPC(p));
  uint32_t oldLen = seq.seqLen, oldCount = seq.numOccs, trimOfs = 0;
  uint32_t result = cb(seq.info, seq.seqLen, occPCs, seq.numOccs, trimOfs);
  if (result != 0)
    PA_THROW_IN("operator()", "getOutlineInfoCB failure");
  if (seq.info.type == 0)
    PA_THROW("getOutlineInfo() didn't set sequence type");
  // The trimmed part must lie inside the old one: from length 6, trimOfs 1 with seqLen 4 is
  // accepted and moves position 100 to 101, while trimOfs 3 with seqLen 4 throws. A nonzero
  // trimOfs thus implies a shorter seqLen, so the test before the filtering needs no look at
  // trimOfs.
  if (uint64_t(trimOfs) + seq.seqLen > oldLen || seq.numOccs > oldCount)
    PA_THROW("trimmed sequence larger or more occurrences");
  uint32_t rejected = 0;
  for (uint32_t pc : occPCs)
    if (pc == kRejectedPC)
      ++rejected;
  if (rejected + seq.numOccs != oldCount || occPCs.size() != oldCount)
    PA_THROW("inconsistent number of occurrences");
  if (seq.seqLen != oldLen || seq.numOccs != oldCount) {
    std::vector<uint32_t> kept;
    for (std::size_t i = 0; i < occ.size(); ++i)
      if (occPCs[i] != kRejectedPC)
        kept.push_back(occ[i] + trimOfs);
    occ.swap(kept);
  }
  // Measured only after trimming, on the first remaining occurrence, as all of them hold the same
  // ids. With none left it stays 0, which makes the gain 0 and discards the sequence.
  seq.seqBytes = 0;
  if (!occ.empty())
    for (uint32_t i = 0; i < seq.seqLen; ++i)
      seq.seqBytes += insnIs32[occ[0] + i] ? 4 : 2;
}

// Handles one repeat: suffixes first to last, both included, share `length` ids. They arrive in
// suffix order and are sorted by position, which the binary searches in removeOverlaps need.
void CodeOutliner::processLCPInterval(const std::vector<int32_t> &sa,
                                      uint32_t first, uint32_t last,
                                      uint32_t length,
                                      const GetOutlineInfoCB &cb,
                                      Search &search) {
  std::vector<uint32_t> occ(sa.begin() + first, sa.begin() + last + 1);
  std::sort(occ.begin(), occ.end());
  occ = removeOverlaps(occ, length);
  if (occ.empty())
    return;
  auto seq = std::make_unique<RepeatedSeq>();
  seq->numOccs = static_cast<uint32_t>(occ.size());
  seq->seqLen = length;
  if (!cb)
    throw std::bad_function_call();
  getOutlineInfo(*seq, occ, cb);
  if (!weighGain(*seq))
    return;
  // Candidates point at the heap object, so moving the unique_ptr into search.seqs leaves these
  // pointers valid.
  for (uint32_t p : occ)
    search.candidates.push_back({seq.get(), p, false});
  search.seqs.push_back(std::move(seq));
}

bool CodeOutliner::nothingOffered() const {
  if (!seqSpans.empty())
    return false;
  std::cout << "No instructions specified, no outlining will be done."
            << std::endl;
  return true;
}

// Gives every stretch end an id of its own and closes the string with the
// unique smallest symbol, as the suffix array wants it.
void CodeOutliner::closeIdString() {
  // If stretch ends shared one id, a repeat could run across the border between two stretches.
  // Distinct ids occur once each, so no repeat can contain one.
  for (uint32_t &id : insnIds)
    if (id == kStretchEnd)
      id = nextInsnUID++;
  insnIds.push_back(kStretchEnd);
  insnIs32.push_back(false);
  buildPCTable();
}

// Every LCP interval of at least minSeqLen that still saves bytes once the
// callback has had its say becomes a sequence with its occurrences.
void CodeOutliner::collectCandidates(Search &search,
                                     const GetOutlineInfoCB &cb) {
  uint32_t alphabet = 0;
  for (uint32_t id : insnIds)
    alphabet = std::max(alphabet, id);
  // The size passed is one more than the largest id, because ids count from 0.
  const std::vector<int32_t> sa = suffixArray(insnIds, alphabet + 1);
  const std::vector<int32_t> lcp = lcpArray(insnIds, sa);
  repeatedSeqsFromLCP(lcp, minSeqLen,
                      [&](uint32_t first, uint32_t last, uint32_t length) {
                        processLCPInterval(sa, first, last, length, cb, search);
                      });
}

// Occurrences of different sequences that overlap: walked by position, the
// one whose sequence is worth less gives way.
void CodeOutliner::resolveOverlaps(Search &search) const {
  std::vector<SeqOccurrence> &candidates = search.candidates;
  std::sort(candidates.begin(), candidates.end(),
            [](const SeqOccurrence &a, const SeqOccurrence &b) {
              return a.pos < b.pos;
            });
  // These pointers lead into the candidates vector, so they are taken after the sort, and the
  // vector must not grow or be reordered from here on.
  for (SeqOccurrence &c : candidates)
    c.seq->occurrences.push_back(&c);
  // Below two occurrences there is nothing to share, so the gain becomes 0. Occurrences walked
  // earlier may stay unmarked; handOver skips the whole sequence by its gain.
  auto lose = [this](RepeatedSeq &s) {
    --s.numOccs;
    if (s.numOccs >= 2)
      weighGain(s);
    else
      s.gain = 0;
  };
  auto key = [](const RepeatedSeq &s) {
    // What losing one occurrence costs: with two left, the whole gain; with more, the bytes one
    // call saves, such as 10 - 4 = 6. The subtraction cannot wrap, since a sequence gets here only
    // after a positive gain, which requires seqBytes above callCost.
    uint32_t value = s.numOccs < 3 ? s.gain : s.seqBytes - s.info.callCost;
    return std::make_tuple(value, s.seqBytes, s.numOccs);
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    SeqOccurrence &ci = candidates[i];
    if (ci.dropped)
      continue;
    if (ci.seq->gain == 0) {
      ci.dropped = true;
      continue;
    }
    uint32_t end = ci.pos + ci.seq->seqLen;
    // Sorted positions let the scan stop at the first candidate past the range: with position 100
    // and length 4, one at 103 overlaps and one at 104 does not. On equal keys the earlier
    // candidate stays.
    for (std::size_t j = i + 1;
         j < candidates.size() && candidates[j].pos < end; ++j) {
      SeqOccurrence &cj = candidates[j];
      if (cj.dropped)
        continue;
      if (key(*cj.seq) > key(*ci.seq)) {
        ci.dropped = true;
        lose(*ci.seq);
        break;
      }
      cj.dropped = true;
      lose(*cj.seq);
    }
  }
}

// Sequences that have become the same instructions, outlined the same way,
// become one sequence with all their occurrences.
void CodeOutliner::mergeEqualSequences(Search &search) {
  // Trimming by the callback can leave sequences found as different repeats with the same ids.
  // Grouping by length first means ids are copied and compared only where a match is possible.
  std::map<uint32_t, std::vector<RepeatedSeq *>> byLen;
  for (auto &s : search.seqs)
    if (s->gain)
      byLen[s->seqLen].push_back(s.get());
  for (auto &[len, group] : byLen) {
    if (group.size() < 2)
      continue;
    // Dropped occurrences go first, so that front() is a live one and the list size can serve as
    // numOccs after a merge.
    for (RepeatedSeq *s : group)
      std::erase_if(s->occurrences,
                    [](const SeqOccurrence *o) { return o->dropped; });
    std::map<std::vector<uint32_t>, std::vector<RepeatedSeq *>> byIds;
    for (RepeatedSeq *s : group) {
      if (s->occurrences.empty())
        continue;
      uint32_t p = s->occurrences.front()->pos;
      byIds[std::vector<uint32_t>(insnIds.begin() + p,
                                  insnIds.begin() + p + len)]
          .push_back(s);
    }
    for (auto &[ids, same] : byIds) {
      for (std::size_t i = 0; i < same.size(); ++i) {
        RepeatedSeq &a = *same[i];
        for (std::size_t j = i + 1; j < same.size();) {
          RepeatedSeq &b = *same[j];
          if (!arch->SameOutlineInfo(a.info, b.info)) {
            ++j;
            continue;
          }
          a.occurrences.insert(a.occurrences.end(), b.occurrences.begin(),
                               b.occurrences.end());
          // The emptied sequence stays in search.seqs with gain 0, so handOver passes over it. j
          // is not advanced after the erase, as the next sequence has moved into its place.
          b.occurrences.clear();
          b.gain = 0;
          b.numOccs = 0;
          a.numOccs = static_cast<uint32_t>(a.occurrences.size());
          weighGain(a);
          same.erase(same.begin() + static_cast<std::ptrdiff_t>(j));
        }
      }
    }
  }
}

// Every sequence still worth outlining goes to the callback with the PCs of
// its remaining occurrences.
void CodeOutliner::handOver(Search &search,
                            const ProcessRepeatedSequenceCB &cb) {
  for (auto &s : search.seqs) {
    if (s->gain == 0)
      continue;
    std::vector<uint32_t> occPCs;
    for (const SeqOccurrence *o : s->occurrences)
      if (!o->dropped)
        occPCs.push_back(getInsnPC(o->pos));
    // A positive gain implies at least two live occurrences, so fewer means the counts and the
    // dropped marks have come apart.
    if (occPCs.size() < 2)
      PA_THROW_IN("findRepeatedSequences", "occPCs.size () >= 2");
    uint32_t count = static_cast<uint32_t>(occPCs.size());
    if (cb(s->info, s->seqLen, occPCs, count) != 0)
      PA_THROW_IN("findRepeatedSequences", "processRepeatedSequenceCB failure");
    ++stats_.seqs;
    stats_.occs += count;
    stats_.gain += s->gain;
  }
}

void CodeOutliner::findRepeatedSequences(
    const GetOutlineInfoCB &getOutlineInfoCB,
    const ProcessRepeatedSequenceCB &processRepeatedSequenceCB) {
  if (nothingOffered())
    return;
  // This must come before closeIdString, which draws further ids from nextInsnUID for the stretch
  // ends and so ends the equality.
  if (stats_.uniqueInsns != nextInsnUID - 1)
    PA_THROW("stats.uniqueInsns == nextInsnUID - 1");
  auto start = std::chrono::steady_clock::now();
  Search search;
  closeIdString();
  collectCandidates(search, getOutlineInfoCB);
  // Overlaps are settled before merging, because two sequences trimmed to the same instructions
  // may claim the same position, and the merged one would then list it twice.
  resolveOverlaps(search);
  mergeEqualSequences(search);
  handOver(search, processRepeatedSequenceCB);
  stats_.elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
}

} // namespace pa
