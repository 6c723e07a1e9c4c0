// Trimming candidate sequences around skip blocks, and recording the
// insertion and replacement edits of the chosen ones.
#include "pa/OutlineEdits.h"
#include "pa/Verbose.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "pa/PAException.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

// Implements the two callbacks through which the outliner search consults and changes the program
// model. For a candidate, the first one sets type and costs from the functions its occurrences lie
// in, then shortens the sequence until it fits every occurrence that is not rejected. For a chosen
// sequence, the second one stores one insertion and a replacement per occurrence in OutlineEdits,
// keeping the shifts of the replacements in a section up to date. Results go back through the
// reference parameters; a seqLen of 0 means the candidate is dropped.
uint32_t OfsLenWOPartialITBlocks(const RunContext &ctx, OutlineInfo &info,
                                 uint32_t &seqLen,
                                 std::vector<uint32_t> &occPCs,
                                 uint32_t &numOccs, uint32_t &trimOfs) {
  const Arch &arch = ctx.context->arch;
  if (!arch.NeedsUsedRegisterCheck()) {
    info.type = 4;
    info.callCost = arch.CallSize(false, false);
    info.frameCost = arch.ReturnSize(false, false);
  } else {
    // One outlined body serves all occurrences, so a free register must be unused in the union of
    // their functions, and the cheaper assumption of a saved return address must hold in each of
    // them.
    uint32_t regs = 0;
    bool saved = true;
    for (uint32_t i = 0; i < occPCs.size(); ++i) {
      if (occPCs[i] == kRejectedPC)
        continue;
      Function &f = Lookup(*ctx.functions, occPCs[i]);
      regs |= f.usedRegs;
      saved = saved && f.lrSaveOk;
    }
    uint32_t r = arch.FindFreeRegister(regs);
    if (saved) {
      info.type = 2;
    } else {
      info.type = 1;
      // Here 0 stands for no free register. If the target cannot do without one, the candidate is
      // refused before any trimming.
      if (r == 0 && !arch.AllowsOutlineWithoutFreeRegister()) {
        seqLen = 0;
        return 0;
      }
    }
    info.callCost = arch.CallSize(saved, r != 0);
    info.frameCost = arch.ReturnSize(saved, r != 0);
  }
  (void)numOccs;

  // seqLen shrinks as the loop proceeds, so a later occurrence is measured with the length its
  // predecessors left, and the loop stops once nothing remains.
  for (uint32_t i = 0; i < occPCs.size() && seqLen != 0; ++i) {
    if (occPCs[i] == kRejectedPC)
      continue;
    InstSequence S(arch, occPCs[i], seqLen, *ctx.vmemMap);
    uint32_t len = seqLen;
    InstIterator it = S.first;
    uint32_t lead = 0;
    // An occurrence that starts inside a skip block loses instructions at its front until the
    // first one outside.
    if (arch.IsInSkipBlock(it.skipState)) {
      while (lead < len && !(it == S.last) &&
             arch.IsInSkipBlock(it.skipState)) {
        ++it;
        ++lead;
      }
      len -= lead;
    }
    uint32_t open = 0, seen = 0;
    auto count = [&]() {
      ++seen;
      if (seen == open)
        open = 0;
    };
    for (; !(it == S.last); ++it) {
      uint16_t w = it.firstWord();
      if (arch.IsSkipInsn(w)) {
        if (open != 0) {
          if (!arch.SkipBlocksMayChain())
            throw PAException("Overlapping IT blocks found inside sequence",
                              "src/pa/InstSequence", __LINE__,
                              "OfsLenWOPartialITBlocks");
          open = open - seen + arch.SkipBlockLength(w);
          count();
        } else {
          // The block length includes the skip instruction itself, which is why it is counted
          // right away.
          open = arch.SkipBlockLength(w);
          seen = 0;
          if (open != 0)
            count();
        }
      } else if (open != 0) {
        count();
      }
    }
    // A block still open at the end is cut off from its skip instruction on. With a length of 4
    // and 2 instructions seen, trail is 2 and a len of 10 becomes 8.
    uint32_t trail = open != 0 ? seen : 0;
    // The largest lead and the smallest remaining length are kept, since one trim has to suit all
    // occurrences.
    trimOfs = std::max(trimOfs, lead);
    seqLen = std::min(seqLen, len >= trail ? len - trail : 0);
  }
  return 0;
}

// Shifts are offsets within one section, so they must not carry over to a neighbour by VMA in
// another.
static bool sameSection(const Address &a, const Address &b) {
  return a.file == b.file && a.obj == b.obj && a.sec == b.sec;
}

uint32_t recordRepeatedSequence(const RunContext &ctx, MovedRelocs &movedRelocs,
                                OutlineEdits &edits, uint32_t seqLen,
                                const std::vector<uint32_t> &occPCs,
                                uint32_t numOccs) {
  struct Occ {
    uint32_t vma;
    Address addr;
    std::vector<RelocInfo *> relocs;
  };
  // Sequences are resolved before edits is touched, so an occurrence that fails verification
  // leaves no half-recorded insertion behind.
  std::vector<Occ> occs;
  std::vector<uint8_t> firstBytes;
  uint32_t L = 0;
  for (uint32_t i = 0; i < numOccs && i < occPCs.size(); ++i) {
    InstSequence S(ctx.context->arch, occPCs[i], seqLen, *ctx.vmemMap);
    if (i == 0) {
      // The body is copied from the first occurrence, and its byte length L is applied to the
      // others as well.
      firstBytes.assign(S.first.pos, S.last.pos);
      L = static_cast<uint32_t>(firstBytes.size());
    }
    Address A = S.block->addr;
    A.off += occPCs[i] - S.block->vma;
    Address last = A;
    // The relocation range is inclusive, so it ends on the last byte of the occurrence.
    last.off += L - 1;
    std::vector<RelocInfo *> R = GetRelocationsInRange(*ctx.tables, A, last);
    movedRelocs.insert(R.begin(), R.end());
    occs.push_back({occPCs[i], A, std::move(R)});
  }
  if (occs.empty())
    return 0;

  auto ins = std::make_unique<InsertionEdit>();
  ins->index = static_cast<uint32_t>(edits.insertions.size());
  ins->addr = occs[0].addr;
  ins->addr.off = 0;
  ins->body = firstBytes;
  ins->body.insert(ins->body.end(), edits.returnBytes.begin(),
                   edits.returnBytes.end());
  InsertionEdit *insertion = ins.get();
  edits.insertions.push_back(std::move(ins));

  for (Occ &o : occs) {
    auto r = std::make_unique<ReplacementEdit>();
    r->insertion = insertion;
    r->vma = o.vma;
    r->length = L;
    r->addr = o.addr;
    r->callBytes = edits.callBytes;
    r->relocs = std::move(o.relocs);
    ReplacementEdit *edit = r.get();
    auto [it, fresh] = edits.replacements.insert(std::move(r));
    // Occurrences never overlap, so a VMA taken twice is a fault of the search.
    if (!fresh)
      PA_THROW_IN("processRepeatedSequenceCB",
                  "Replacement edit already present at VMA");
    if (it != edits.replacements.begin()) {
      // shift is the number of bytes removed before this edit in its section. A predecessor with
      // shift 6, length 10 and a 4-byte call gives 6 + 10 - 4 = 12. Changing shift inside the set
      // is fine because the order depends on vma alone.
      const ReplacementEdit &before = **std::prev(it);
      if (sameSection(before.addr, edit->addr))
        edit->shift = before.shift + before.length -
                      static_cast<uint32_t>(before.callBytes.size());
    }
    // Sequences are not recorded in address order, so edits already present behind this one must
    // be moved by the bytes it saves.
    uint32_t shrink = L - static_cast<uint32_t>(edit->callBytes.size());
    for (auto next = std::next(it); next != edits.replacements.end() &&
                                    sameSection((*next)->addr, edit->addr);
         ++next)
      (*next)->shift += shrink;
    insertion->calls.push_back(edit);
  }

  Function &F = Lookup(*ctx.functions, occPCs[0]);
  uint32_t firstVma = F.blocks.empty() ? F.startVma : F.blocks.front()->vma;
  char offset[16];
  std::snprintf(offset, sizeof offset, "%x", occPCs[0] - firstVma);
  const Verbose &verbose = ctx.context->verbose;
  verbose("In function: \"", F.name(), "\", ofs from func beginning: 0x",
          offset, ", seqLen: ", seqLen, ", numOccs: ", numOccs, "\n\n");
  InstSequence S(ctx.context->arch, occPCs[0], seqLen, *ctx.vmemMap);
  for (InstIterator it = S.first; !(it == S.last); ++it)
    ctx.context->arch.PrintInsn(verbose, *it);
  return 0;
}

GetOutlineInfoCB makeGetOutlineInfoCB(const RunContext &ctx) {
  // The context is copied, but it consists of pointers, so the model they refer to must outlive
  // the callback.
  return [ctx](OutlineInfo &info, uint32_t &seqLen,
               std::vector<uint32_t> &occPCs, uint32_t &numOccs,
               uint32_t &trimOfs) {
    return OfsLenWOPartialITBlocks(ctx, info, seqLen, occPCs, numOccs, trimOfs);
  };
}

ProcessRepeatedSequenceCB
makeProcessRepeatedSequenceCB(const RunContext &ctx, MovedRelocs &movedRelocs,
                              OutlineEdits &edits) {
  // movedRelocs and edits are captured by reference and have to live as long as the callback is
  // used.
  return [ctx, &movedRelocs, &edits](const OutlineInfo &, uint32_t seqLen,
                                     const std::vector<uint32_t> &occPCs,
                                     uint32_t numOccs) {
    return recordRepeatedSequence(ctx, movedRelocs, edits, seqLen, occPCs,
                                  numOccs);
  };
}

} // namespace pa
