// Registration order rules and the four queries of the run's tables.
#include "pa/PAException.h"
#include "pa/SymbolTables.h"

#include <gtest/gtest.h>

using namespace pa;

namespace {

// The defaulted key index is value + 100, so symbols at different values get different keys
// without the caller choosing one (0x10 gives 116). A nonzero index forces a chosen key, which is
// how a test makes two symbols collide; 0 means "use the default" and cannot itself be requested.
// The table takes ownership, so the returned pointer is valid only while t lives.
SymbolInfo *addSym(SymbolTables &t, uint32_t sec, uint32_t value, uint32_t size, bool func,
                   bool flag = false, uint32_t index = 0) {
  auto s = std::make_unique<SymbolInfo>();
  s->key = SymbolKey{1, 0, 9, index ? index : value + 100};
  s->section = sec;
  s->value = value;
  s->size = size;
  s->isFunction = func;
  s->archFlag = flag;
  return t.addSymbol(std::move(s));
}

// The addend also picks the type: zero builds a RelInfo, anything else a RelaInfo. A RelaInfo with
// addend 0 therefore cannot be made through this helper.
RelocInfo *addRel(SymbolTables &t, Address place, SymbolInfo *sym = nullptr, uint32_t addend = 0) {
  std::unique_ptr<RelocInfo> r;
  if (addend)
    r = std::make_unique<RelaInfo>(addend);
  else
    r = std::make_unique<RelInfo>();
  r->place = place;
  r->symbol = sym;
  return t.addReloc(std::move(r));
}

} // namespace

TEST(SymbolTables, AddressOrderAndPrinting) {
  Address a{1, 2, 3, 4};
  EXPECT_EQ(a.str(), "Address(file: 1, obj: 2, sec: 3, off: 4)");
  // Fields compare from left to right, so section 3 sorts before section 4 although its offset is
  // the larger one.
  EXPECT_LT((Address{1, 2, 3, 4}), (Address{1, 2, 4, 0}));
  EXPECT_LT((Address{1, 9, 9, 9}), (Address{2, 0, 0, 0}));
  EXPECT_LT((SymbolKey{1, 0, 2, 3}), (SymbolKey{1, 0, 2, 4}));
  EXPECT_LT((RelocKey{1, 0, 2, 3}), (RelocKey{1, 1, 0, 0}));
}

TEST(SymbolTables, FirstRegisteredKeepsItsPlace) {
  SymbolTables t;
  SymbolInfo *first = addSym(t, 1, 0x10, 4, true, false, 5);
  // Same key and same address as the first symbol, but another size and flag. The two single-entry
  // maps must keep the first, while symbolsByAddress holds both in registration order.
  SymbolInfo *second = addSym(t, 1, 0x10, 8, true, true, 5);
  EXPECT_EQ(t.functionSymbols.at(Address{1, 0, 1, 0x10}), first);
  EXPECT_EQ(t.symbolsByKey.at(SymbolKey{1, 0, 9, 5}), first);
  ASSERT_EQ(t.symbolsByAddress.size(), 2u);
  auto it = t.symbolsByAddress.begin();
  EXPECT_EQ(it->second.get(), first);
  EXPECT_EQ((++it)->second.get(), second);
  // a non-function symbol enters symbolsByAddress and symbolsByKey only
  addSym(t, 1, 0x20, 0, false);
  EXPECT_EQ(t.functionSymbols.size(), 1u);
  EXPECT_EQ(t.symbolsByKey.size(), 2u);
}

TEST(SymbolTables, InternedNamesStoredOnce) {
  SymbolTables t;
  const char *a = t.internName("main");
  // Joining two pieces puts the text in a different buffer from the literal, so equal pointers can
  // only come from the table's own storage.
  const char *b = t.internName(std::string("ma") + "in");
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "main");
  EXPECT_EQ(t.symbolNames.size(), 1u);
}

TEST(SymbolTables, FindContainingFunction) {
  SymbolTables t;
  addSym(t, 2, 0x10, 0x8, true);
  addSym(t, 2, 0x40, 0x4, true);
  struct Case {
    Address a;
    int64_t start; // -1: none
  };
  // A function covers its start up to, but not including, start + size: 0x10 with size 8 holds
  // 0x17 and not 0x18, and 0x40 with size 4 ends at 0x43. File, object and section must match as
  // well.
  const Case cases[] = {
      {{1, 0, 2, 0x10}, 0x10}, {{1, 0, 2, 0x17}, 0x10}, {{1, 0, 2, 0x18}, -1}, // just past the end
      {{1, 0, 2, 0x0f}, -1},   {{1, 0, 2, 0x43}, 0x40}, {{1, 0, 3, 0x00}, -1}, // another section
      {{1, 1, 2, 0x10}, -1},   {{2, 0, 2, 0x10}, -1},
  };
  for (const Case &c : cases) {
    const SymbolTables::FunctionEntry *e = FindContainingFunction(t, c.a);
    if (c.start < 0)
      EXPECT_EQ(e, nullptr) << c.a;
    else {
      ASSERT_NE(e, nullptr) << c.a;
      EXPECT_EQ(e->first.off, uint32_t(c.start)) << c.a;
    }
  }
}

TEST(SymbolTables, SymbolKindAt) {
  SymbolTables t;
  addSym(t, 1, 0x10, 4, true, true);
  // The opposite flag makes it visible which of the two symbols at 0x10 answers. It is not a
  // function, so this lookup must also consider symbols outside functionSymbols.
  addSym(t, 1, 0x10, 4, false, false); // second at the same place: the first counts
  addSym(t, 1, 0x20, 4, true, false);
  addSym(t, 1, 0x30, 4, true, true);
  EXPECT_TRUE(SymbolKindAt(t, Address{1, 0, 1, 0x00}));  // before every symbol: the first
  EXPECT_TRUE(SymbolKindAt(t, Address{1, 0, 1, 0x10}));  // exactly at the first
  EXPECT_FALSE(SymbolKindAt(t, Address{1, 0, 1, 0x18})); // governed by the later one at 0x10
  EXPECT_FALSE(SymbolKindAt(t, Address{1, 0, 1, 0x20}));
  EXPECT_TRUE(SymbolKindAt(t, Address{1, 0, 1, 0x31}));
  EXPECT_TRUE(SymbolKindAt(t, Address{9, 0, 0, 0}));     // behind the last: the last
  SymbolTables empty;
  // With no symbol registered there is no flag to fall back on, so the query throws instead of
  // returning a default.
  EXPECT_THROW(SymbolKindAt(empty, Address{}), PAException);
}

TEST(SymbolTables, RelocationQueriesAndTargets) {
  SymbolTables t;
  SymbolInfo *f = addSym(t, 1, 0x10, 8, true);
  RelocInfo *r1 = addRel(t, {1, 0, 1, 4}, f, 6);
  RelocInfo *r2 = addRel(t, {1, 0, 1, 4});
  RelocInfo *r3 = addRel(t, {1, 0, 1, 8}, f);
  RelocInfo *r4 = addRel(t, {1, 0, 2, 0}, f);
  EXPECT_TRUE(r1->hasAddend());
  EXPECT_EQ(r1->addend(), 6u);
  EXPECT_FALSE(r2->hasAddend());
  EXPECT_EQ(r2->addend(), 0u);
  EXPECT_EQ(GetRelocationsAt(t, {1, 0, 1, 4}), (std::vector<RelocInfo *>{r1, r2}));
  EXPECT_EQ(GetRelocationsInRange(t, {1, 0, 1, 4}, {1, 0, 1, 4}), GetRelocationsAt(t, {1, 0, 1, 4}));
  // Both ends of the range are included: r3 lies exactly at the upper bound, offset 8.
  EXPECT_EQ(GetRelocationsInRange(t, {1, 0, 1, 0}, {1, 0, 1, 8}),
            (std::vector<RelocInfo *>{r1, r2, r3}));
  // Bounds are whole addresses, so a range may run across sections; r4 in section 2 falls inside
  // it.
  EXPECT_EQ(GetRelocationsInRange(t, {1, 0, 1, 5}, {1, 0, 9, 0}), (std::vector<RelocInfo *>{r3, r4}));
  // A start behind the end must give an empty result, not a walk from the later position to the
  // end of the table.
  EXPECT_TRUE(GetRelocationsInRange(t, {1, 0, 1, 9}, {1, 0, 1, 5}).empty());
  // only entries with a symbol are filed by target: symbol's value plus addend
  EXPECT_EQ(t.relocsByTarget.size(), 3u);
  // r1 points at 0x10 + 6 = 0x16. r3 and r4 have no addend and share 0x10, filed under the
  // symbol's section 1 even though r4 itself is placed in section 2. r2 has no symbol and is left
  // out.
  EXPECT_EQ(t.relocsByTarget.count(Address{1, 0, 1, 0x16}), 1u);
  EXPECT_EQ(t.relocsByTarget.count(Address{1, 0, 1, 0x10}), 2u);
}
