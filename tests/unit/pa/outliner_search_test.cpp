// The repeated-sequence search and the outlining decisions: suffix and LCP
// arrays against naive constructions, the LCP-interval walk, the id string,
// and the choice among repeats (overlaps, gains, merging).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "pa/CodeOutliner.h"
#include "pa/SuffixArray.h"
#include "pa/PAException.h"
#include "pa/arch/vexa/Arch.h"
#include "pa_test_util.h"

using namespace pa;
using patest::errorOf;

namespace {

const std::vector<RelocInfo *> kNoRelocs;
// The target the search asks for instruction lengths (no options).
const Arch kArch;

std::vector<int32_t> naiveSA(const std::vector<uint32_t> &s) {
  std::vector<int32_t> sa(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) sa[i] = int32_t(i);
  std::sort(sa.begin(), sa.end(), [&](int32_t a, int32_t b) {
    return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
  });
  return sa;
}

std::vector<int32_t> naiveLCP(const std::vector<uint32_t> &s, const std::vector<int32_t> &sa) {
  std::vector<int32_t> lcp(s.size(), 0);
  for (std::size_t r = 0; r + 1 < sa.size(); ++r) {
    std::size_t a = sa[r], b = sa[r + 1], h = 0;
    while (a + h < s.size() && b + h < s.size() && s[a + h] == s[b + h]) ++h;
    lcp[r] = int32_t(h);
  }
  return lcp;
}

void checkArrays(const std::vector<uint32_t> &s, const std::string &what) {
  uint32_t alphabet = *std::max_element(s.begin(), s.end()) + 1;
  std::vector<int32_t> sa = suffixArray(s, alphabet);
  std::vector<int32_t> expected = naiveSA(s);
  ASSERT_EQ(sa, expected) << what;
  ASSERT_EQ(lcpArray(s, sa), naiveLCP(s, expected)) << what;
}

std::vector<uint32_t> withSentinel(std::vector<uint32_t> s) {
  s.push_back(0);
  return s;
}

// Halfword bytes of a sequence of 16-bit words.
std::vector<uint8_t> bytesOf(std::initializer_list<uint16_t> ws) {
  std::vector<uint8_t> b;
  for (uint16_t w : ws) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return b;
}

// A getOutlineInfo callback with fixed costs that changes nothing else.
GetOutlineInfoCB fixedCosts(uint32_t call, uint32_t frame) {
  return [=](OutlineInfo &info, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
    info = {4, call, frame};
    return 0u;
  };
}

struct Handed {
  uint32_t seqLen;
  std::vector<uint32_t> pcs;
};

ProcessRepeatedSequenceCB collect(std::vector<Handed> &out) {
  return [&out](const OutlineInfo &, uint32_t seqLen, const std::vector<uint32_t> &pcs, uint32_t n) {
    EXPECT_EQ(n, pcs.size());
    out.push_back({seqLen, pcs});
    return 0u;
  };
}

}  // namespace

TEST(SuffixArray, EqualsNaiveOnRandomStrings) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::size_t n = 1 + rng() % 200;
    uint32_t sigma = 1 + rng() % (round % 3 == 0 ? 2 : 40);
    std::vector<uint32_t> s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(1 + rng() % sigma);
    checkArrays(withSentinel(s), "random round " + std::to_string(round));
  }
  checkArrays({0}, "sentinel only");
  checkArrays({5, 0}, "one symbol");
}

TEST(SuffixArray, EqualsNaiveOnPeriodicStrings) {
  for (std::size_t period : {1, 2, 3, 7}) {
    for (std::size_t reps : {1, 2, 17, 150}) {
      std::vector<uint32_t> s;
      for (std::size_t r = 0; r < reps; ++r)
        for (std::size_t i = 0; i < period; ++i) s.push_back(uint32_t(1 + i));
      checkArrays(withSentinel(s), "period " + std::to_string(period) + " x" + std::to_string(reps));
      // The same with a unique separator after every repetition, as the id string has.
      std::vector<uint32_t> t;
      uint32_t sep = uint32_t(period + 1);
      for (std::size_t r = 0; r < reps; ++r) {
        for (std::size_t i = 0; i < period; ++i) t.push_back(uint32_t(1 + i));
        t.push_back(sep++);
      }
      checkArrays(withSentinel(t), "separated period " + std::to_string(period));
    }
  }
  // Deep recursion: Fibonacci words.
  std::vector<uint32_t> a{1}, b{1, 2};
  while (b.size() < 3000) {
    std::vector<uint32_t> c = b;
    c.insert(c.end(), a.begin(), a.end());
    a = b;
    b = c;
  }
  checkArrays(withSentinel(b), "fibonacci");
}

TEST(LcpIntervals, ReportOrder) {
  struct Case {
    std::vector<int32_t> lcp;
    uint32_t minLen;
    std::vector<std::array<uint32_t, 3>> reports;
  } cases[] = {
      // Drop below the minimum with 3 and 5 open: shorter first.
      {{3, 5, 1, 0}, 2, {{0, 2, 3}, {1, 2, 5}}},
      // Drop to a value still long enough: longest first, then the rest.
      {{3, 5, 7, 2, 0}, 2, {{2, 3, 7}, {1, 3, 5}, {0, 3, 3}, {0, 4, 2}}},
      // Equal values extend one interval.
      {{4, 4, 4, 0}, 1, {{0, 3, 4}}},
      {{1, 0, 2, 0}, 2, {{2, 3, 2}}},
  };
  for (const Case &c : cases) {
    std::vector<std::array<uint32_t, 3>> got;
    repeatedSeqsFromLCP(c.lcp, c.minLen,
                                      [&](uint32_t f, uint32_t l, uint32_t len) { got.push_back({f, l, len}); });
    EXPECT_EQ(got, c.reports);
  }
  EXPECT_EQ(errorOf([] { repeatedSeqsFromLCP({2, 3}, 1, [](uint32_t, uint32_t, uint32_t) {}); }),
            "ranges not empty");
}

TEST(OutlineDecisions, OverlapsInsideOneSequence) {
  struct Case {
    std::vector<uint32_t> occ;
    uint32_t length;
    std::vector<uint32_t> kept;
  } cases[] = {
      {{10, 11, 12}, 2, {10}},         // one instruction repeated: the first only
      {{0, 2, 3}, 4, {}},              // all conflict; two left that still conflict: given up
      {{0, 2, 3}, 3, {0, 3}},          // 2 has the most conflicts
      {{0, 5, 6}, 2, {0, 6}},          // tie between 5 and 6: the first goes
      {{4, 5, 6}, 1, {4, 5, 6}},       // length 1 never overlaps
      {{0, 10, 20}, 5, {0, 10, 20}},   // no conflicts
      {{0, 3, 6, 9, 12}, 4, {0, 6, 12}},  // a chain: the inner ones go
  };
  for (const Case &c : cases) EXPECT_EQ(CodeOutliner::removeOverlaps(c.occ, c.length), c.kept);
}

// The conflict resolution as written plainly: degrees by scanning all pairs.
std::vector<uint32_t> naiveRemoveOverlaps(const std::vector<uint32_t> &occ, uint32_t length) {
  std::size_t k = occ.size();
  if (length == 1) return occ;
  bool run = true;
  for (std::size_t i = 1; i < k; ++i) run = run && occ[i] == occ[i - 1] + 1;
  if (run) return {occ[0]};
  std::vector<std::vector<bool>> conflict(k, std::vector<bool>(k, false));
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k && occ[j] < occ[i] + length; ++j) conflict[i][j] = conflict[j][i] = true;
  std::vector<bool> removed(k, false);
  std::size_t removedCount = 0;
  while (true) {
    std::size_t best = 0, at = 0;
    for (std::size_t i = 0; i < k; ++i) {
      if (removed[i]) continue;
      std::size_t d = 0;
      for (std::size_t j = 0; j < k; ++j) d += !removed[j] && conflict[i][j];
      if (d > best) best = d, at = i;
    }
    if (best == 0) break;
    if (removedCount + 2 == k) return {};
    removed[at] = true;
    ++removedCount;
  }
  std::vector<uint32_t> kept;
  for (std::size_t i = 0; i < k; ++i)
    if (!removed[i]) kept.push_back(occ[i]);
  return kept;
}

TEST(OutlineDecisions, OverlapResolutionEqualsPlainForm) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::set<uint32_t> pos;
    std::size_t k = 2 + rng() % 30;
    uint32_t spread = 1 + rng() % 80;
    while (pos.size() < k) pos.insert(rng() % (spread + k));
    std::vector<uint32_t> occ(pos.begin(), pos.end());
    uint32_t length = 1 + rng() % 8;
    ASSERT_EQ(CodeOutliner::removeOverlaps(occ, length), naiveRemoveOverlaps(occ, length)) << "round " << round;
  }
}

TEST(OutlineDecisions, GainWithAndWithoutShortCalls) {
  struct Case {
    uint32_t occs, bytes, call, frame, gain;
  } cases[] = {
      {3, 6, 4, 2, 0},  // 18 against 3 x 4 + 6 + 2 = 20
      {3, 6, 2, 2, 4},  // 18 against 14
      {2, 4, 4, 2, 0},
      {5, 8, 4, 2, 10},
      {1, 100, 2, 2, 0},
      {4, 0, 2, 2, 0},  // trimmed to nothing
  };
  for (const Case &c : cases) {
    RepeatedSeq s;
    s.numOccs = c.occs;
    s.seqBytes = c.bytes;
    s.info = {4, c.call, c.frame};
    EXPECT_EQ(CodeOutliner::computeGain(s), c.gain != 0);
    EXPECT_EQ(s.gain, c.gain);
  }
}

TEST(CodeOutlinerIds, InstructionIdentity) {
  CodeOutliner co(kArch, 1);
  SymbolKey k1{1, 0, 5, 7}, k2{2, 0, 5, 7};
  RelaInfo r1(4), r2(4), r3(4), r4(8);
  for (RelaInfo *r : {&r1, &r2, &r3, &r4}) r->type = 18;
  r1.symbolKey = k1, r2.symbolKey = k1, r3.symbolKey = k2, r4.symbolKey = k1;
  // Each stretch: CALL at its start (4 bytes) then a MOV; relocations at the CALL.
  std::vector<uint8_t> b = {0x0E, 0x94, 0x00, 0x00, 0x01, 0x2C};
  r1.place.off = 0x00;
  r2.place.off = 0x10;
  r3.place.off = 0x20;
  r4.place.off = 0x30;
  co.addInsnSequence(b.data(), b.data() + b.size(), 0x00, {&r1});
  co.addInsnSequence(b.data(), b.data() + b.size(), 0x10, {&r2});  // same key: same id
  co.addInsnSequence(b.data(), b.data() + b.size(), 0x20, {&r3});  // other object
  co.addInsnSequence(b.data(), b.data() + b.size(), 0x30, {&r4});  // other addend
  co.addInsnSequence(b.data(), b.data() + b.size(), 0x40, kNoRelocs);     // no relocation
  std::vector<uint32_t> expected = {1, 2, 0, 1, 2, 0, 3, 2, 0, 4, 2, 0, 5, 2, 0};
  EXPECT_EQ(co.ids(), expected);
  EXPECT_EQ(co.stats().uniqueInsns, 5u);
  EXPECT_EQ(co.stats().insns, 10u);
  EXPECT_EQ(co.stats().considered, 10u);
  EXPECT_EQ(co.stats().bytes, 30u);
  // A 32-bit instruction is one position with its width bit set.
  EXPECT_TRUE(co.wideInsns()[0]);
  EXPECT_FALSE(co.wideInsns()[1]);
  EXPECT_FALSE(co.wideInsns()[2]);
  EXPECT_EQ(co.getInsnPC(1), 4u);
  EXPECT_EQ(co.getInsnPC(3), 0x10u);
  EXPECT_EQ(co.getInsnPC(13), 0x44u);
}

TEST(CodeOutlinerIds, SpansAndErrors) {
  CodeOutliner co(kArch, 2);
  std::vector<uint8_t> two = bytesOf({0x2C01, 0x2C02}), one = bytesOf({0x2C01});
  co.addInsnSequence(two.data(), two.data() + 4, 0x100, kNoRelocs);
  co.addInsnSequence(two.data(), two.data() + 4, 0x104, kNoRelocs);          // touching: fine
  co.addInsnSequence(one.data(), one.data() + 2, 0x0FE, kNoRelocs);          // touching from below
  EXPECT_EQ(co.stats().insns, 5u);
  EXPECT_EQ(co.stats().considered, 4u);                                  // the short one stays out
  struct Case {
    uint32_t pc;
    const char *error;
  } cases[] = {{0x102, "Overlapping instruction sequence"},
               {0x0FC, "Overlapping instruction sequence"},
               {0x0F0, ""},
               {0xFFFFFFFE, "32-bit PC wrap-around"}};
  for (const Case &c : cases)
    EXPECT_EQ(errorOf([&] { co.addInsnSequence(two.data(), two.data() + 4, c.pc, kNoRelocs); }), c.error) << c.pc;
  EXPECT_EQ(errorOf([&] { co.addInsnSequence(two.data(), two.data(), 0x500, kNoRelocs); }), "Empty instruction sequence");
  EXPECT_EQ(errorOf([&] { CodeOutliner::Impl(kArch, 0); }), "minSeqLen != 0");
  EXPECT_EQ(errorOf([&] { co.getInsnPC(0); }), "");
  CodeOutliner none(kArch, 1); // nothing offered: no position has a PC
  EXPECT_EQ(errorOf([&] { none.getInsnPC(2); }), "it != idx2PC.begin ()");
}

TEST(CodeOutlinerSearch, NothingOffered) {
  CodeOutliner co(kArch, 2);
  bool called = false;
  testing::internal::CaptureStdout();
  co.findRepeatedSequences(
      [&](OutlineInfo &, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
        called = true;
        return 0u;
      },
      [&](const OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t) {
        called = true;
        return 0u;
      });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No instructions specified, no outlining will be done.\n");
  EXPECT_FALSE(called);
  EXPECT_EQ(co.stats().seqs, 0u);
}

TEST(CodeOutlinerSearch, OnlyShortSequences) {
  CodeOutliner co(kArch, 3);
  std::vector<uint8_t> b = bytesOf({0x2C01, 0x2C02});
  co.addInsnSequence(b.data(), b.data() + 4, 0, kNoRelocs);
  co.addInsnSequence(b.data(), b.data() + 4, 8, kNoRelocs);
  std::vector<Handed> got;
  co.findRepeatedSequences(fixedCosts(2, 2), collect(got));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(co.stats().insns, 4u);
  EXPECT_EQ(co.stats().bytes, 8u);
  EXPECT_EQ(co.stats().considered, 0u);
}

// A sequence repeated twice inside one offered stretch and once in another:
// all three occurrences, and no repeat across the separators.
TEST(CodeOutlinerSearch, OccurrencePositions) {
  CodeOutliner co(kArch, 2);
  // A B C D A B C E | X A B C Y
  std::vector<uint8_t> s1 = bytesOf({0x2C01, 0x2C02, 0x2C03, 0x2C04, 0x2C01, 0x2C02, 0x2C03, 0x2C05});
  std::vector<uint8_t> s2 = bytesOf({0x2C09, 0x2C01, 0x2C02, 0x2C03, 0x2C06});
  co.addInsnSequence(s1.data(), s1.data() + s1.size(), 0x1000, kNoRelocs);
  co.addInsnSequence(s2.data(), s2.data() + s2.size(), 0x2000, kNoRelocs);
  std::vector<Handed> got;
  co.findRepeatedSequences(fixedCosts(2, 2), collect(got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].seqLen, 3u);
  EXPECT_EQ(got[0].pcs, (std::vector<uint32_t>{0x1000, 0x1008, 0x2002}));
  EXPECT_EQ(co.stats().seqs, 1u);
  EXPECT_EQ(co.stats().occs, 3u);
  EXPECT_EQ(co.stats().gain, 18u - (3 * 2 + 6 + 2));
}

// Three occurrences of a 6-byte sequence: nothing with 4-byte calls, a gain
// of 4 with 2-byte calls (the cost the short-call options give).
TEST(CodeOutlinerSearch, ShortCallsDecide) {
  for (uint32_t call : {4u, 2u}) {
    CodeOutliner co(kArch, 2);
    std::vector<uint8_t> s = bytesOf({0x2C01, 0x2C02, 0x2C03, 0x9508});
    for (uint32_t pc : {0x0u, 0x100u, 0x200u}) co.addInsnSequence(s.data(), s.data() + 6, pc, kNoRelocs);
    std::vector<Handed> got;
    co.findRepeatedSequences(fixedCosts(call, 2), collect(got));
    EXPECT_EQ(got.size(), call == 4 ? 0u : 1u);
    EXPECT_EQ(co.stats().gain, call == 4 ? 0u : 4u);
  }
}

TEST(CodeOutlinerSearch, CallbackContract) {
  auto run = [](GetOutlineInfoCB cb, ProcessRepeatedSequenceCB p = nullptr) {
    CodeOutliner co(kArch, 2);
    std::vector<uint8_t> s = bytesOf({0x2C01, 0x2C02, 0x2C03});
    for (uint32_t pc : {0x0u, 0x100u, 0x200u}) co.addInsnSequence(s.data(), s.data() + 6, pc, kNoRelocs);
    if (!p) p = [](const OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t) { return 0u; };
    return errorOf([&] { co.findRepeatedSequences(cb, p); });
  };
  EXPECT_EQ(run([](OutlineInfo &, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) { return 0u; }),
            "getOutlineInfo() didn't set sequence type");
  EXPECT_EQ(run([](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &t) {
              i.type = 4;
              t = 1;
              return 0u;
            }),
            "trimmed sequence larger or more occurrences");
  EXPECT_EQ(run([](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &n, uint32_t &) {
              i.type = 4;
              --n;
              return 0u;
            }),
            "inconsistent number of occurrences");
  EXPECT_EQ(run([](OutlineInfo &, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) { return 1u; }),
            "getOutlineInfoCB failure");
  EXPECT_EQ(run(fixedCosts(2, 2),
                [](const OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t) { return 3u; }),
            "processRepeatedSequenceCB failure");
  // A rejected occurrence is left out of what is handed over.
  std::vector<Handed> got;
  CodeOutliner co(kArch, 2);
  std::vector<uint8_t> s = bytesOf({0x2C01, 0x2C02, 0x2C03});
  for (uint32_t pc : {0x0u, 0x100u, 0x200u, 0x300u}) co.addInsnSequence(s.data(), s.data() + 6, pc, kNoRelocs);
  co.findRepeatedSequences(
      [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &pcs, uint32_t &n, uint32_t &) {
        i = {4, 2, 2};
        for (uint32_t &pc : pcs)
          if (pc == 0x100) pc = 0xFFFFFFFF, --n;
        return 0u;
      },
      collect(got));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].pcs, (std::vector<uint32_t>{0x0, 0x200, 0x300}));
}

// X A B C D and Y A B C D three times each, trimmed to A B C D: handed over
// as one sequence, the first one's occurrences followed by the second one's.
TEST(CodeOutlinerSearch, TrimmedRepeatsMerge) {
  CodeOutliner co(kArch, 2);
  std::vector<uint8_t> x = bytesOf({0x2C0A, 0x2C01, 0x2C02, 0x2C03, 0x2C04});
  std::vector<uint8_t> y = bytesOf({0x2C0B, 0x2C01, 0x2C02, 0x2C03, 0x2C04});
  for (uint32_t i = 0; i < 3; ++i) {
    co.addInsnSequence(x.data(), x.data() + 10, 0x200 * i, kNoRelocs);
    co.addInsnSequence(y.data(), y.data() + 10, 0x200 * i + 0x100, kNoRelocs);
  }
  std::vector<Handed> got;
  co.findRepeatedSequences(
      [](OutlineInfo &i, uint32_t &len, std::vector<uint32_t> &, uint32_t &, uint32_t &trim) {
        i = {4, 2, 2};
        if (len == 5) {
          trim = 1;
          len = 4;
        } else {
          len = 0;  // the bare repeats are not wanted
        }
        return 0u;
      },
      collect(got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].seqLen, 4u);
  std::vector<uint32_t> pcs = got[0].pcs;
  ASSERT_EQ(pcs.size(), 6u);
  // Whichever repeat came first keeps its occurrences first, each list ascending.
  std::vector<uint32_t> a{0x002, 0x202, 0x402}, b{0x102, 0x302, 0x502};
  std::vector<uint32_t> first(pcs.begin(), pcs.begin() + 3), second(pcs.begin() + 3, pcs.end());
  EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
  EXPECT_EQ(co.stats().gain, 48u - (6 * 2 + 8 + 2));
}

// Overlapping candidates of different sequences: the one with the greater
// key (value, bytes, occurrences) keeps the place.
TEST(CodeOutlinerSearch, OverlapsAcrossSequences) {
  CodeOutliner co(kArch, 2);
  // A B C three times and B C D three times, overlapping in "A B C D".
  std::vector<uint8_t> abcd = bytesOf({0x2C01, 0x2C02, 0x2C03, 0x2C04});
  std::vector<uint8_t> abc = bytesOf({0x2C01, 0x2C02, 0x2C03, 0x2C0E});
  std::vector<uint8_t> bcd = bytesOf({0x2C0F, 0x2C02, 0x2C03, 0x2C04});
  co.addInsnSequence(abcd.data(), abcd.data() + 8, 0x000, kNoRelocs);
  co.addInsnSequence(abc.data(), abc.data() + 8, 0x100, kNoRelocs);
  co.addInsnSequence(abc.data(), abc.data() + 8, 0x200, kNoRelocs);
  co.addInsnSequence(bcd.data(), bcd.data() + 8, 0x300, kNoRelocs);
  co.addInsnSequence(bcd.data(), bcd.data() + 8, 0x400, kNoRelocs);
  std::vector<Handed> got;
  co.findRepeatedSequences(fixedCosts(2, 2), collect(got));
  // Only non-overlapping occurrences are handed over, and every handed
  // sequence has at least two of them.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const Handed &h : got) {
    EXPECT_GE(h.pcs.size(), 2u);
    for (uint32_t pc : h.pcs) ranges.emplace_back(pc, pc + 2 * h.seqLen);
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
  EXPECT_GT(co.stats().gain, 0u);
}

// Thousands of repeated instruction pairs between unique instructions: the
// pair is outlined once with every occurrence (a quadratic pass would not
// finish within the test's time limit).
TEST(CodeOutlinerSearch, StressManyRepeatedPairs) {
  CodeOutliner co(kArch, 2);
  const uint32_t n = 20000;
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> part = bytesOf({0x2C01, 0x2C02, uint16_t(0x4000 + i)});
    code.insert(code.end(), part.begin(), part.end());
  }
  co.addInsnSequence(code.data(), code.data() + code.size(), 0, kNoRelocs);
  // The same pairs once more, each offered on its own.
  for (uint32_t i = 0; i < n; ++i) co.addInsnSequence(code.data(), code.data() + 4, 0x100000 + 8 * i, kNoRelocs);
  std::vector<Handed> got;
  co.findRepeatedSequences(fixedCosts(2, 2), collect(got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].seqLen, 2u);
  EXPECT_EQ(got[0].pcs.size(), 2 * n);
  EXPECT_EQ(co.stats().gain, 2 * n * 4 - (2 * n * 2 + 4 + 2));
}

// One long periodic stretch: every length of repeat is an LCP interval with
// most of the string as its occurrences; resolving their overlaps must not
// cost the product of occurrences and length.
TEST(CodeOutlinerSearch, StressPeriodicStretch) {
  CodeOutliner co(kArch, 2);
  std::vector<uint8_t> code;
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> part = bytesOf({0x2C01, 0x2C02});
    code.insert(code.end(), part.begin(), part.end());
  }
  co.addInsnSequence(code.data(), code.data() + code.size(), 0, kNoRelocs);
  std::vector<Handed> got;
  co.findRepeatedSequences(fixedCosts(2, 2), collect(got));
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const Handed &h : got)
    for (uint32_t pc : h.pcs) ranges.emplace_back(pc, pc + 2 * h.seqLen);
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
  EXPECT_GT(co.stats().gain, 0u);
}
