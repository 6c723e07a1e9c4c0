// Blocks and the block walker: a code section is cut into code regions that
// end after a control transfer, at a function's end or before data, and into
// data regions and regions that take no part in outlining.
#include "pa/Block.h"
#include "pa/Verbose.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "pa/PAException.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

SmallBitVector::~SmallBitVector() {
  if (!isInline())
    std::free(reinterpret_cast<void *>(word_));
}

void SmallBitVector::resize(uint32_t n) {
  if (n > capacity_) {
    uint32_t cap = 64;
    while (cap < n)
      cap *= 2;
    uint64_t *buf;
    if (isInline()) {
      buf = static_cast<uint64_t *>(std::malloc(cap / 8));
      if (!buf)
        throw std::bad_alloc();
      buf[0] = word_;
    } else {
      buf = static_cast<uint64_t *>(
          std::realloc(reinterpret_cast<void *>(word_), cap / 8));
      if (!buf)
        throw std::bad_alloc();
    }
    std::memset(buf + capacity_ / 64, 0, (cap - capacity_) / 8);
    capacity_ = cap;
    word_ = reinterpret_cast<uint64_t>(buf);
  }
  if (n > size_) {
    for (uint32_t i = size_; i < n; ++i)
      reset(i);
  } else {
    for (uint32_t i = n; i < size_; ++i)
      reset(i);
  }
  size_ = n;
}

void SmallBitVector::clear() {
  resetAll();
  size_ = 0;
}

void SmallBitVector::resetAll() {
  uint64_t *w = words();
  for (uint32_t i = 0; i < (size_ + 63) / 64; ++i)
    w[i] = 0;
}

Block::Block(const uint8_t *data, uint32_t length, const Address &addr,
             const SymbolTables *tables, uint32_t vma)
    : addr(addr), tables(tables), vma(vma) {
  if (!data)
    PA_THROW("nullptr passed to Block ctor");
  bytes.assign(data, data + length);
}

Block::~Block() = default;

InstIterator getLastInstIterator(const Arch &arch, const BasicBlock &b) {
  if (b.bytes.empty())
    throw PAException("Empty BasicBlock", "inc/pa/Block", __LINE__,
                      "getLastInstIterator");
  const uint8_t *first = b.bytes.data();
  InstIterator it(arch, first, first + b.bytes.size());
  InstIterator last = it;
  while (!it.atEnd()) {
    last = it;
    ++it;
  }
  return last;
}

namespace {

// The end of a data region starting at A: where the next symbol of the
// other kind starts in the same section, else the section's end.
uint32_t dataRegionEnd(const BlockWalker &w, const Address &A) {
  const SymbolTables &t = *w.tables;
  uint32_t regionEnd = w.size;
  // The governing entry, as SymbolKindAt takes it.
  auto it = t.symbolsByAddress.lower_bound(A);
  if (it == t.symbolsByAddress.end() ||
      (it != t.symbolsByAddress.begin() && it->first != A))
    --it;
  bool flag = it->second->archFlag;
  for (++it; it != t.symbolsByAddress.end(); ++it) {
    if (it->second->archFlag == flag)
      continue;
    const Address &k = it->first;
    if (k.file == A.file && k.obj == A.obj && k.sec == A.sec && k.off > A.off)
      regionEnd = std::min(k.off, w.size);
    break;
  }
  // A region must advance even if another kind starts right here.
  if (regionEnd <= w.ofs)
    regionEnd = w.size;
  return regionEnd;
}

// The function a code region starting at A lies in, and where the region
// must stop at the latest.
struct CodeSpan {
  SymbolInfo *function = nullptr; // the governing function, if any
  const Address *key = nullptr;   // its address
  bool counts = false;            // A lies inside its extent
  Address end;                    // the function's end, or the next
                                  // function's start or the section's end
};

CodeSpan codeSpanAt(const BlockWalker &w, const Address &A) {
  const SymbolTables &t = *w.tables;
  CodeSpan s;
  auto fit = t.functionSymbols.upper_bound(A);
  if (fit != t.functionSymbols.begin()) {
    auto f = std::prev(fit);
    const Address &k = f->first;
    bool same = k.file == A.file && k.obj == A.obj && k.sec == A.sec;
    s.counts = same && A.off >= k.off && A.off - k.off < f->second->size;
    if (s.counts || (same && f->second->size == 0)) {
      s.function = f->second;
      s.key = &f->first;
    }
  }
  if (s.counts) {
    s.end = *s.key;
    s.end.off = s.key->off + s.function->size;
  } else {
    s.end = w.base;
    s.end.off = w.size;
    if (fit != t.functionSymbols.end() && fit->first < s.end)
      s.end = fit->first;
  }
  return s;
}

// At a function's first region: data inside its code makes the whole
// function stay as it is.
void checkFunctionDecodes(BlockWalker &w, const CodeSpan &s, const Address &A) {
  SymbolInfo *F = s.function;
  for (uint32_t p = A.off; p < s.end.off && p + 1 < w.size;) {
    if (vexaMatchRow(vexaHalfword(w.data + p)) < 0) {
      w.undecodableFunction = F;
      w.verbose("Skipping function: ", (F->name ? F->name : "(none)"),
                " - it holds bytes that decode to no instruction at ",
                Address{A.file, A.obj, A.sec, p}, "\n");
      break;
    }
    p += w.arch->InsnLength(w.data + p);
  }
}

// Walks the instructions from the walker's offset up to and including the
// first control transfer, stopping earlier at the span's end or where code
// gives way to another kind; returns the region's end.
uint32_t instructionsEnd(BlockWalker &w, const CodeSpan &s) {
  const SymbolTables &t = *w.tables;
  SymbolInfo *F = s.function;
  InstIterator it(*w.arch, w.data + w.ofs, w.data + w.size);
  uint32_t p = w.ofs;
  bool afterTransfer = false;
  Address place = w.base;
  while (true) {
    place.off = p;
    if (!(place < s.end))
      break;
    if (!w.arch->IsZeroCode(SymbolKindAt(t, place)))
      break;
    // The length comes from the first halfword alone, so nothing past the
    // section is read for an instruction that does not fit.
    uint32_t len = p + 2 <= w.size ? w.arch->InsnLength(w.data + p) : 2;
    if (uint64_t(p) + len > w.size)
      PA_THROW("Instruction extends beyond end of region");
    bool transfer;
    if (vexaMatchRow(vexaHalfword(w.data + p)) < 0) {
      // Bytes of a region that is not outlined need not decode; in one
      // that would be, they end outlining of the function from here on.
      if (!w.skip) {
        w.skip = true;
        w.undecodableFunction = F;
        w.verbose("Skipping function: ", (F && F->name ? F->name : "(none)"),
                  " - it holds bytes that decode to no instruction at ", place,
                  "\n");
      }
      transfer = false;
    } else {
      transfer = (*it).IsControlTransfer();
    }
    p += len;
    if (transfer) {
      afterTransfer = true;
      break;
    }
    ++it;
  }
  if (!afterTransfer) {
    if (p > w.size)
      PA_THROW("Last instruction extends beyond end of region");
    if (place.file != w.base.file || place.obj != w.base.obj ||
        place.sec != w.base.sec)
      PA_THROW("Instruction overlaps sections (length probably wrong)");
  }
  return p;
}

// The end of a code region starting at A; sets whether it is outlined.
uint32_t codeRegionEnd(BlockWalker &w, const Address &A) {
  CodeSpan s = codeSpanAt(w, A);
  SymbolInfo *F = s.function;
  w.skip = !F || F->size == 0 || !s.counts ? true : F->noOutline;
  if (s.counts && uint64_t(s.key->off) + F->size > w.size) {
    w.skip = true;
    F->sizeFixup = false;
    w.verbose("Block (and remaining section contents) @ ", A, "in func ",
              (F->name ? F->name : "(none)"), " ending at ", s.end,
              " ignored as it extends past section: ", w.base, "\n\n");
    return w.size;
  }
  if (s.counts && !w.skip && A.off == s.key->off)
    checkFunctionDecodes(w, s, A);
  if (s.counts && w.undecodableFunction == F)
    w.skip = true;
  return instructionsEnd(w, s);
}

} // namespace

void forwardCodeBlock(BlockWalker &w) {
  if (w.ofs >= w.size) {
    w.blockData = nullptr;
    w.blockLen = 0;
    return;
  }
  w.blockData = w.data + w.ofs;
  w.blockAddr = w.base;
  w.blockAddr.off = w.ofs;
  w.skip = false;
  const Address A = w.blockAddr;
  w.isData = !w.arch->IsZeroCode(SymbolKindAt(*w.tables, A));
  uint32_t regionEnd = w.isData ? dataRegionEnd(w, A) : codeRegionEnd(w, A);
  w.blockLen = regionEnd - w.ofs;
  w.ofs = regionEnd;
}

} // namespace pa
