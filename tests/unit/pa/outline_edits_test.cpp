// The outlining callbacks (trimming around skip blocks, the edits and their
// shifts) and the fixup table (ranges, filling rules, adjustments).
#include <gtest/gtest.h>

#include <random>

#include "pa/PAException.h"
#include "pa/Verbose.h"
#include "pa_model_util.h"
#include "pa_test_util.h"
#include "paelf.h"

using namespace pa;
using patest::errorOf;
using patest::Model;
using patest::ScratchDir;

namespace {

constexpr uint16_t MOV = 0x2C01, MOV2 = 0x2C12, RET = 0x9508, SBRC = 0xFC00, SBRS = 0xFE00;

struct OneFunction {
  ScratchDir dir;
  Model model;
  explicit OneFunction(const std::vector<uint16_t> &ws, int copies = 1) {
    for (int c = 0; c < copies; ++c) {
      paelf::Object o;
      std::vector<uint8_t> t;
      for (uint16_t w : ws) t.push_back(uint8_t(w)), t.push_back(uint8_t(w >> 8));
      o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, t});
      o.symbols.push_back({"f" + std::to_string(c), ".text", 0, uint32_t(t.size()), STB_GLOBAL, STT_FUNC});
      std::string path = dir / ("o" + std::to_string(c) + ".o");
      paelf::writeObject(path, o);
      model.load(path);
    }
  }
  RunContext ctx() { return {&model.tables, &model.vmem, &model.functions, &model.context}; }
};

}  // namespace

TEST(OutlineCallbacks, TrimmingAroundSkipBlocks) {
  // 0 MOV, 2 MOV2, 4 SBRC, 6 MOV, 8 MOV2, 10 SBRC, 12 SBRS, 14 MOV, 16 MOV, 18 RET
  OneFunction fx({MOV, MOV2, SBRC, MOV, MOV2, SBRC, SBRS, MOV, MOV, RET});
  struct Case {
    std::vector<uint32_t> pcs;
    uint32_t seqLen, wantLen, wantTrim;
  } cases[] = {
      {{0}, 3, 2, 0},     // ends in a skip instruction: it goes
      {{6}, 2, 1, 1},     // starts with a skipped instruction: it goes at the front
      {{4}, 2, 2, 0},     // a skip instruction and what it skips stay together
      {{10}, 3, 3, 0},    // a skip skipping a skip: one block of three
      {{10}, 2, 0, 0},    // cut inside that block: nothing is left
      {{0, 6}, 2, 1, 1},  // the front cut of one occurrence applies to all
  };
  for (const Case &c : cases) {
    OutlineInfo info;
    uint32_t len = c.seqLen, trim = 0, n = uint32_t(c.pcs.size());
    std::vector<uint32_t> pcs = c.pcs;
    EXPECT_EQ(OfsLenWOPartialITBlocks(fx.ctx(), info, len, pcs, n, trim), 0u);
    EXPECT_EQ(len, c.wantLen) << c.pcs[0] << "/" << c.seqLen;
    EXPECT_EQ(trim, c.wantTrim) << c.pcs[0] << "/" << c.seqLen;
    EXPECT_EQ(info.type, 4u);
    EXPECT_EQ(info.callCost, 4u);
    EXPECT_EQ(info.frameCost, 2u);
    EXPECT_EQ(n, c.pcs.size());
  }
  // Once nothing is left, the other occurrences are not looked at.
  OutlineInfo info;
  uint32_t len = 2, trim = 0, n = 2;
  std::vector<uint32_t> pcs = {10, 0xDEAD};
  EXPECT_EQ(errorOf([&] { OfsLenWOPartialITBlocks(fx.ctx(), info, len, pcs, n, trim); }), "");
  EXPECT_EQ(len, 0u);
}

TEST(OutlineCallbacks, EditsAndShifts) {
  std::vector<uint16_t> ws(110, MOV);
  ws.push_back(RET);
  OneFunction fx(ws, 2);  // two objects, the second's section at VMA 222: no shifts across
  OutlineEdits edits;
  edits.callBytes = {0x00, 0xD0};
  edits.returnBytes = {0x08, 0x95};
  MovedRelocs moved;
  testing::internal::CaptureStdout();
  EXPECT_EQ(recordRepeatedSequence(fx.ctx(), moved, edits, 4, {100, 200, 322}, 3), 0u);
  EXPECT_EQ(recordRepeatedSequence(fx.ctx(), moved, edits, 4, {150, 250}, 2), 0u);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(edits.insertions.size(), 2u);
  const InsertionEdit &first = *edits.insertions[0];
  EXPECT_EQ(first.index, 0u);
  EXPECT_EQ(first.addr, (Address{1, 0, 1, 0}));
  EXPECT_EQ(first.body, paelf::words({MOV, MOV, MOV, MOV, RET}));
  ASSERT_EQ(first.calls.size(), 3u);
  std::map<uint32_t, uint32_t> shifts;
  for (const auto &r : edits.replacements) {
    shifts[r->vma] = r->shift;
    EXPECT_EQ(r->length, 8u);
    EXPECT_EQ(r->callBytes, edits.callBytes);
  }
  EXPECT_EQ(shifts, (std::map<uint32_t, uint32_t>{{100, 0}, {150, 6}, {200, 12}, {250, 0}, {322, 6}}));
  EXPECT_EQ(first.calls[2]->addr, (Address{2, 0, 1, 100}));
}

TEST(OutlineCallbacks, PrintsTheOutlinedSequence) {
  OneFunction fx({MOV, MOV2, MOV, MOV2, RET});
  OutlineEdits edits;
  edits.callBytes = {0x0E, 0x94, 0, 0};
  MovedRelocs moved;
  fx.model.context.verbose = Verbose(true);
  testing::internal::CaptureStdout();
  recordRepeatedSequence(fx.ctx(), moved, edits, 2, {0, 4}, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "In function: \"f0\", ofs from func beginning: 0x0, seqLen: 2, numOccs: 2\n\nMOV Rd,Rr\nMOV Rd,Rr\n");
}

TEST(FixupTable, AdjustEntriesRanges) {
  struct Case {
    uint32_t vma, removed, adjust;
    const char *error;
  } cases[] = {
      {20, 4, 0, ""},   // at the end: untouched
      {25, 4, 0, ""},   // after it
      {5, 10, 0, ""},   // starts before the range, even running into it
      {15, 5, 5, ""},   // ends exactly at the end: counted
      {15, 6, 0, "Outlined VMA range spans fixup"},
      {10, 2, 2, ""},   // at the start: counted
  };
  for (const Case &c : cases) {
    FixupTable t;
    Fixup f;
    f.start = 10;
    f.end = 20;
    t.Insert(f);
    EXPECT_EQ(errorOf([&] { t.AdjustEntries(c.vma, c.removed); }), c.error) << c.vma;
    if (!*c.error) {
      EXPECT_EQ(t.entries.begin()->second.adjust, c.adjust) << c.vma;
    }
  }
  // An empty range at a section start never changes.
  FixupTable t;
  Fixup f;
  f.start = f.end = 30;
  t.Insert(f);
  t.AdjustEntries(30, 4);
  t.AdjustEntries(26, 4);
  EXPECT_EQ(t.entries.begin()->second.adjust, 0u);
}

TEST(FixupTable, BatchedAdjustmentsEqualOneByOne) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    FixupTable one, batch;
    for (int i = 0; i < 20; ++i) {
      Fixup f;
      f.start = rng() % 200;
      f.end = f.start + rng() % 100;
      f.type = rng() % 4;
      one.Insert(f);
      batch.Insert(f);
    }
    // Non-overlapping occurrences, as the search hands them over.
    std::vector<std::unique_ptr<ReplacementEdit>> edits;
    std::vector<const ReplacementEdit *> order;
    for (uint32_t at = rng() % 10; at < 300; at += 4 + rng() % 30) {
      auto r = std::make_unique<ReplacementEdit>();
      r->vma = at;
      r->length = 4 + 2 * (rng() % 3);
      r->callBytes.assign(2 + 2 * (rng() % 2), 0);
      if (r->callBytes.size() > r->length) r->callBytes.resize(r->length);
      at += r->length;
      order.push_back(r.get());
      edits.push_back(std::move(r));
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::string e1 = errorOf([&] {
      for (const ReplacementEdit *r : order) one.AdjustEntries(r->vma, r->length - uint32_t(r->callBytes.size()));
    });
    std::string e2 = errorOf([&] { batch.ApplyReplacements(order); });
    ASSERT_EQ(e1, e2) << round;
    if (!e1.empty()) continue;
    auto a = one.entries.begin(), b = batch.entries.begin();
    for (; a != one.entries.end(); ++a, ++b) ASSERT_EQ(a->second.adjust, b->second.adjust) << round;
  }
}

TEST(FixupTable, FillingRules) {
  SymbolTables t;
  auto sym = [&](uint32_t value, uint32_t size, bool code, bool sizeFixup) {
    auto s = std::make_unique<SymbolInfo>();
    s->value = value;
    s->size = size;
    s->inCodeSection = code;
    s->sizeFixup = sizeFixup;
    s->sectionVma = 100;
    s->key.index = uint32_t(t.symbolsByAddress.size());
    return t.addSymbol(std::move(s));
  };
  SymbolInfo *empty = sym(0, 0, true, true);   // no fixup at all
  SymbolInfo *atStart = sym(0, 8, true, true);  // value fixup with an empty range, and a size fixup
  SymbolInfo *outside = sym(4, 4, false, true);
  SymbolInfo *noSize = sym(12, 4, true, false);
  (void)empty, (void)outside;
  auto rel = [&](bool rela, SymbolInfo *s, uint32_t off, bool code, int32_t addend = 2) {
    std::unique_ptr<RelocInfo> r;
    if (rela)
      r = std::make_unique<RelaInfo>(uint32_t(addend));
    else
      r = std::make_unique<RelInfo>();
    r->symbol = s;
    r->place.off = off;
    r->sectionVma = 100;
    r->inCodeSection = code;
    return t.addReloc(std::move(r));
  };
  RelocInfo *plain = rel(false, atStart, 6, true);
  RelocInfo *moved = rel(true, noSize, 20, true);
  RelocInfo *toData = rel(true, outside, 24, true);
  RelocInfo *dataPlace = rel(true, nullptr, 2, false);
  RelocInfo *back = rel(true, noSize, 26, true, -6);  // a target before its symbol
  (void)toData, (void)dataPlace;
  FixupTable f;
  f.Fill(t, {moved});
  std::vector<std::tuple<uint32_t, const void *, uint32_t, uint32_t, bool>> got;
  for (auto &[end, x] : f.entries) got.emplace_back(x.type, x.subject, x.start, x.end, x.valid);
  std::vector<std::tuple<uint32_t, const void *, uint32_t, uint32_t, bool>> expected = {
      {Fixup::SymbolValue, atStart, 100, 100, true},
      {Fixup::RelocTarget, plain, 100, 100, true},  // a REL entry: addend 0
      {Fixup::RelocOffset, plain, 100, 106, true},
      {Fixup::SymbolSize, atStart, 100, 108, true},
      {Fixup::SymbolValue, noSize, 100, 112, true},
      // a negative addend: from the target up to its symbol
      {Fixup::RelocTarget, back, 106, 112, true},
      // from its symbol to the target (the symbol has a fixup of its own);
      // moved: kept but not applied
      {Fixup::RelocTarget, moved, 112, 114, false},
      {Fixup::RelocOffset, toData, 100, 124, true},
      {Fixup::RelocOffset, back, 100, 126, true},
  };
  EXPECT_EQ(got, expected);
  // bytes removed between symbol and target bring the target closer from
  // either side
  EXPECT_EQ(adjustedAddend(*moved, 2), 0);
  EXPECT_EQ(adjustedAddend(*back, 4), -2);
}
