// Filling the fixup table and adding up the bytes removed inside each range.
#include "pa/FixupTable.h"

#include <algorithm>

#include "pa/OutlineEdits.h"
#include "pa/PAException.h"

namespace pa {

Fixup makeSymbolFixup(const SymbolInfo &s, Fixup::Type type) {
  Fixup f;
  f.type = type;
  if (type == Fixup::SymbolValue) {
    f.start = s.sectionVma;
    f.end = s.sectionVma + s.value;
  } else {
    f.start = s.sectionVma + s.value;
    f.end = s.sectionVma + s.value + s.size;
  }
  f.subject = &s;
  f.key[0] = s.key.file;
  f.key[1] = s.key.obj;
  f.key[2] = s.key.symtab;
  f.key[3] = s.key.index;
  return f;
}

Fixup makeRelocFixup(const RelocInfo &r, Fixup::Type type, bool valid) {
  Fixup f;
  f.type = type;
  if (type == Fixup::RelocOffset) {
    f.start = r.sectionVma;
    f.end = r.sectionVma + r.place.off;
  } else {
    // The addend counts the bytes from its symbol to the target; the
    // symbol's own value gets a fixup of its own, so counting from the
    // section's start here would move the target twice. The range is the
    // bytes between the two, whichever comes first (adjustedAddend gives
    // the sign).
    const uint32_t symbolAt = r.symbol->sectionVma + r.symbol->value;
    const int64_t target = int64_t(symbolAt) + int32_t(r.addend());
    f.start = target < symbolAt ? uint32_t(std::max<int64_t>(target, 0)) : symbolAt;
    f.end = target < symbolAt ? symbolAt : uint32_t(target);
  }
  f.subject = &r;
  f.key[0] = r.key.file;
  f.key[1] = r.key.obj;
  f.key[2] = r.key.relSection;
  f.key[3] = r.key.index;
  f.valid = valid;
  return f;
}

int32_t adjustedAddend(const RelocInfo &r, uint32_t adjust) {
  // Bytes removed between a target and its symbol shorten the distance:
  // a target after the symbol comes closer from above, one before it from
  // below.
  const int32_t addend = int32_t(r.addend());
  return addend < 0 ? int32_t(uint32_t(addend) + adjust) : int32_t(uint32_t(addend) - adjust);
}

void FixupTable::Fill(const SymbolTables &tables,
                      const std::set<const RelocInfo *> &movedRelocs) {
  for (const auto &[at, s] : tables.symbolsByAddress) {
    if ((s->value == 0 && s->size == 0) || !s->inCodeSection)
      continue;
    Insert(makeSymbolFixup(*s, Fixup::SymbolValue));
    if (s->sizeFixup)
      Insert(makeSymbolFixup(*s, Fixup::SymbolSize));
  }
  for (const auto &[at, r] : tables.relocsByAddress) {
    bool moved = movedRelocs.count(r.get()) != 0;
    if (!moved && r->inCodeSection)
      Insert(makeRelocFixup(*r, Fixup::RelocOffset, true));
    if (r->symbol && r->symbol->inCodeSection)
      Insert(makeRelocFixup(*r, Fixup::RelocTarget, !moved));
  }
}

void FixupTable::AdjustEntries(uint32_t vma, uint32_t removed) {
  for (auto it = entries.upper_bound(vma); it != entries.end(); ++it) {
    Fixup &f = it->second;
    if (f.start > vma)
      continue;
    if (uint64_t(vma) + removed > f.end)
      throw PAException("Outlined VMA range spans fixup", "inc/pa/FixupTable",
                        __LINE__, "AdjustEntries");
    f.adjust += removed;
  }
}

// The same sums as one AdjustEntries per edit, without visiting every fixup
// per edit: occurrences never overlap, so per fixup the edits inside its range
// are a slice of the edits sorted by VMA, and only the last of them can run
// past its end.
void FixupTable::ApplyReplacements(
    const std::vector<const ReplacementEdit *> &replacements) {
  std::vector<std::pair<uint32_t, uint32_t>> cuts; // (vma, bytes removed)
  cuts.reserve(replacements.size());
  for (const ReplacementEdit *r : replacements)
    cuts.emplace_back(r->vma,
                      r->length - static_cast<uint32_t>(r->callBytes.size()));
  std::sort(cuts.begin(), cuts.end());
  std::vector<uint64_t> sum(cuts.size() + 1, 0);
  for (std::size_t i = 0; i < cuts.size(); ++i)
    sum[i + 1] = sum[i] + cuts[i].second;
  auto firstAtOrAbove = [&](uint32_t v) {
    return static_cast<std::size_t>(
        std::lower_bound(
            cuts.begin(), cuts.end(), v,
            [](const auto &c, uint32_t x) { return c.first < x; }) -
        cuts.begin());
  };
  for (auto &[end, f] : entries) {
    std::size_t lo = firstAtOrAbove(f.start), hi = firstAtOrAbove(f.end);
    if (hi <= lo)
      continue;
    const auto &lastCut = cuts[hi - 1];
    if (uint64_t(lastCut.first) + lastCut.second > f.end)
      throw PAException("Outlined VMA range spans fixup", "inc/pa/FixupTable",
                        __LINE__, "AdjustEntries");
    f.adjust += static_cast<uint32_t>(sum[hi] - sum[lo]);
  }
}

} // namespace pa
