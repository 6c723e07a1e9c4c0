// Function construction: collecting the blocks of the function's range, the
// control-flow graph (fall-through edges, branch resolution with splits at
// jump targets, tail calls), the register scan and the eligibility bits.
#include "pa/Function.h"
#include "pa/Verbose.h"

#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "pa/PAException.h"
#include "pa/arch/vexa/Arch.h"

namespace pa {

// Builds the control-flow graph of a single function and marks in the insnBits of its nodes which
// instructions must stay where they are; a set bit means not outlinable. The constructor runs the
// passes in a fixed order over the shared nodes vector: fall-through edges record where the last
// instruction of a node sits, branch resolution reads that record and may split blocks, and the
// later scans work on the final nodes. A pass that meets something it cannot handle disables a
// node or the whole function, and the register and eligibility scans skip disabled nodes.
// LookupCreate drives construction for a section, and Lookup finds the result by VMA.
static const uint8_t kPseudoByte = 0;

Function::Function(const Context &context_, Section &section,
                   SymbolTables &tables_, SymbolInfo &sym_, uint32_t startVma_,
                   VMemMap &vmemMap)
    : context(&context_), tables(&tables_), sym(&sym_), startVma(startVma_),
      entry(&kPseudoByte, 1, Address{}, &tables_, 0),
      exit(&kPseudoByte, 1, Address{}, &tables_, 0) {
  entry.index = 0;
  exit.index = 1;
  uint32_t end = startVma + sym->size;
  if (!vmemMap.empty()) {
    // Steps back to the nearest key at or below startVma. If that key lies below startVma, the
    // loop ends at once and no blocks are collected.
    auto it = vmemMap.upper_bound(startVma);
    if (it != vmemMap.begin())
      --it;
    for (; it != vmemMap.end() && it->first >= startVma && it->first < end;
         ++it)
      blocks.push_back(it->second);
  }
  // Indices 0 and 1 are the pseudo nodes, so real blocks start at 2, in address order until a
  // split appends its tail at the end. The passes below rely on this numbering.
  nodes.push_back(&entry);
  nodes.push_back(&exit);
  for (Block *b : blocks)
    if (b->isBasicBlock()) {
      auto *bb = static_cast<BasicBlock *>(b);
      bb->index = static_cast<uint32_t>(nodes.size());
      nodes.push_back(bb);
    }

  // Runs parallel to nodes: entry i describes nodes[i], so a split has to grow both vectors
  // together.
  std::vector<LastInsn> last(nodes.size());
  addFallThroughEdges(last);
  if (nodes.size() > 2)
    resolveBranches(section, vmemMap, last);
  checkUnrelocatedDisplacements();
  getUsedRegs();
  determineEligibleInstructions();
}

// Keeps at most one edge per ordered pair of nodes by merging the kinds. A conditional jump to the
// block right behind it thus yields one edge carrying both EK_FallThrough and EK_Jump. The shorter
// of the two lists is searched, and a new edge is owned by edges while succs and preds hold plain
// pointers.
void Function::addEdge(BasicBlock *from, BasicBlock *to, uint32_t kind) {
  if (from->succs.size() <= to->preds.size()) {
    for (Edge *e : from->succs)
      if (e->to == to) {
        e->kinds |= kind;
        return;
      }
  } else {
    for (Edge *e : to->preds)
      if (e->from == from) {
        e->kinds |= kind;
        return;
      }
  }
  edges.push_back(std::make_unique<Edge>(Edge{from, to, kind}));
  from->succs.push_back(edges.back().get());
  to->preds.push_back(edges.back().get());
}

// Takes the whole function out of outlining. Callers return right afterwards, and getUsedRegs and
// determineEligibleInstructions then find no enabled node, so the cleared bits are not filled
// again.
void Function::disableOutlining() {
  if (nodes.empty())
    PA_THROW("disableOutlining() called on empty CFG");
  for (BasicBlock *n : nodes) {
    n->insnBits.clear();
    n->disabled = true;
  }
}

void Function::addFallThroughEdges(std::vector<LastInsn> &last) {
  std::size_t n = nodes.size();
  // A function without real blocks still gets a connected graph, from entry straight to exit.
  addEdge(&entry, n > 2 ? nodes[2] : &exit, EK_FallThrough);
  for (std::size_t i = 2; i < n; ++i) {
    BasicBlock *b = nodes[i];
    InstIterator it = getLastInstIterator(context->arch, *b);
    last[i].known = true;
    last[i].ofs = static_cast<uint32_t>(it.pos - b->bytes.data());
    last[i].skipState = it.skipState;
    const VEXAInstruction &insn = *it;
    if (insn.IsControlTransfer()) {
      BranchType bt = insn.GetBranchType();
      // Unconditional jumps and returns do not continue into the next node. Here i + 1 is the next
      // block by address, since no split has happened yet.
      if (bt.conditional || bt.kind == BK_Call)
        addEdge(b, i + 1 < n ? nodes[i + 1] : &exit, EK_FallThrough);
    } else {
      // A block that does not end in a control transfer is excluded alone; the rest of the
      // function stays eligible, and no fall-through edge is added for it.
      b->insnBits.clear();
      b->disabled = true;
    }
  }
}

// Adds the jump edges by visiting the last instruction of each node. A target in the middle of a
// block splits that block, so nodes grows during the loop and its size is read anew on each pass;
// appended tails are visited too. The handled set holds split halves that do not own a branch to
// resolve.
void Function::resolveBranches(Section &section, VMemMap &vmemMap,
                               std::vector<LastInsn> &last) {
  const std::size_t n = nodes.size();
  std::set<uint32_t> handled;
  std::unordered_set<const BasicBlock *> isNode(nodes.begin(), nodes.end());

  for (uint32_t idx = 2; idx < nodes.size(); ++idx) {
    if (handled.count(idx))
      continue;
    BasicBlock *X = nodes[idx];
    if (!last[idx].known)
      continue;
    uint32_t p = last[idx].ofs;
    if (X->bytes.empty())
      throw std::out_of_range("block idx too large");
    VEXAInstruction I = context->arch.Decode(X->bytes.data() + p, nullptr);
    if (!I.IsControlTransfer())
      continue;
    BranchType bt = I.GetBranchType();
    if (bt.kind == BK_Call)
      continue;
    if (bt.kind == BK_Return) {
      addEdge(X, &exit, EK_Jump);
      continue;
    }
    // Transfers other than calls, returns and jumps have no edge to model them, so the graph would
    // be incomplete; the whole function is given up.
    if (bt.kind != BK_Jump) {
      disableOutlining();
      return;
    }
    Address place = X->addr;
    place.off += p;
    uint32_t vma = X->vma + p;
    std::vector<RelocInfo *> R = GetRelocationsAt(*tables, place);
    uint32_t T = I.GetTargetVMA(vma, R);

    bool checkRelocs = false;
    if (T == kUnknownTarget) {
      checkRelocs = true;
    } else {
      try {
        // A sequence of one instruction serves as a check that T is mapped and falls on an
        // instruction boundary. A failure arrives as a PAException below and leaves the decision
        // to the relocation.
        InstSequence S(context->arch, T, 1, vmemMap);
        if (context->arch.IsInSkipBlock(S.first.skipState))
          continue;
        BasicBlock *D = S.block;
        if (!isNode.count(D)) {
          const SymbolTables::FunctionEntry *E =
              FindContainingFunction(*tables, D->addr);
          // n is the node count from before any split, so n - 1 is the last original block by
          // address. A jump from there into another known function is treated as leaving this one.
          if (E && X->index == n - 1) {
            context->verbose("Jump from function ", name(), " to function ",
                             (E->second->name ? E->second->name : ""),
                             ". Tailcall?\n");
            addEdge(X, &exit, EK_Jump);
            continue;
          }
          context->verbose(
              "dst_bb not found in crt function; relocation, tailcall?\n");
          checkRelocs = true;
        } else {
          // Offset of the target within D. Zero means the jump hits the block's start and no split
          // is needed.
          uint32_t k = T - D->vma;
          if (k == 0) {
            addEdge(X, D, EK_Jump);
            continue;
          }
          // Split D at the jump target.
          bool dHandled = handled.count(D->index) != 0;
          BasicBlock *N = section.SplitBlock(D, k);
          // Later lookups of T, or of an address behind it, must land on N, because findBlock
          // picks the nearest key at or below the address.
          vmemMap.emplace(T, N);
          blocks.push_back(N);
          N->index = static_cast<uint32_t>(nodes.size());
          nodes.push_back(N);
          isNode.insert(N);
          last.emplace_back();
          // Normally the front half D no longer ends in the branch and is skipped, while N is
          // visited for it. If D was itself a front half from an earlier split, its end was no
          // branch either, so N is skipped instead.
          handled.insert(dHandled ? N->index : D->index);
          // The outgoing edges leave from the tail now. The successors' preds point at the same
          // Edge objects, so rewriting from is enough to keep both ends consistent.
          std::swap(N->succs, D->succs);
          for (Edge *e : N->succs)
            e->from = N;
          if (!dHandled && last[D->index].known) {
            // The last instruction moves to N and its offset is rebased: at offset 10 in D with a
            // split at 4, it is at offset 6 in N.
            last[N->index] = last[D->index];
            last[N->index].ofs -= k;
          }
          addEdge(D, N, EK_FallThrough);
          // When a block jumps into its own middle, the branch now sits in the tail, so the edge
          // has to start at N.
          addEdge(X == D ? N : X, N, EK_Jump);
          continue;
        }
      } catch (const PAException &e) {
        context->verbose("Skipping function: ", name(), " - '", e.what(),
                         "' at insn address ", place, "\n");
        checkRelocs = true;
      }
    }
    if (checkRelocs) {
      // Without a resolved target, a relocation symbol accepted by the target lets the jump pass
      // without an edge; otherwise the function is disabled.
      if (!R.empty() && R[0]->symbol &&
          context->arch.CheckRelocSymbol(R[0]->symbol->name ? R[0]->symbol->name
                                                            : ""))
        continue;
      disableOutlining();
      return;
    }
  }
}

// A PC-relative transfer whose displacement the object resolved itself has no
// relocation: nothing would correct it when outlining shrinks the code it
// spans, so the function stays as it is.
void Function::checkUnrelocatedDisplacements() {
  for (std::size_t i = 2; i < nodes.size(); ++i) {
    BasicBlock *b = nodes[i];
    if (b->bytes.empty())
      continue;
    const uint8_t *data = b->bytes.data();
    for (uint32_t p = 0; p + 2 <= b->bytes.size();) {
      uint32_t len = context->arch.InsnLength(data + p);
      // Stops before an instruction that would reach past the block's bytes, so Decode is not
      // handed a truncated one.
      if (p + len > b->bytes.size())
        break;
      // Halfwords that match no row are stepped over by length and not decoded.
      if (vexaMatchRow(vexaHalfword(data + p)) >= 0) {
        VEXAInstruction insn = context->arch.Decode(data + p, nullptr);
        Address place = b->addr;
        place.off += p;
        if (insn.IsPCRelative() && GetRelocationsAt(*tables, place).empty()) {
          context->verbose("Skipping function: ", name(), " - '", insn.Text(),
                           "' without relocation at insn address ", place,
                           "\n");
          disableOutlining();
          return;
        }
      }
      p += len;
    }
  }
}

// Collects the implicit registers, sizes insnBits to one bit per instruction, and decides whether
// the return address is saved for good in the first block. It has to run before
// determineEligibleInstructions, which throws on an enabled block with no bits.
void Function::getUsedRegs() {
  usedRegs = 0;
  lrSaveOk = false;
  uint32_t otherMask = 0;
  for (std::size_t i = 2; i < nodes.size(); ++i) {
    BasicBlock *b = nodes[i];
    if (b->disabled)
      continue;
    bool first = i == 2;
    if (b->bytes.empty())
      throw PAException("Empty BasicBlock", "inc/pa/Block", __LINE__,
                        first ? "getUsedRegsLRSave" : "getUsedRegs");
    uint32_t mask = 0, count = 0;
    int64_t L = -1, S = -1;
    for (InstIterator it(context->arch, b->bytes.data(),
                         b->bytes.data() + b->bytes.size());
         !it.atEnd(); ++it, ++count) {
      uint32_t m = (*it).GetImplicitRegs();
      mask |= m;
      // L is the index of the last instruction that uses the return address, S that of the last
      // one that saves it. They are equal when the final use is a save or when there is no use at
      // all (both -1). A save at 0 and another use at 3 give S = 0, L = 3 and fail.
      if (first && context->arch.IsReturnAddressUse(m)) {
        L = count;
        if ((*it).IsReturnAddressSave())
          S = count;
      }
    }
    b->insnBits.resize(count);
    if (first) {
      lrSaveOk = S == L;
      // Instructions up to and including the save must stay in place: with S = 2, bits 0 to 2 are
      // set.
      if (lrSaveOk && S != -1)
        for (int64_t j = 0; j <= S; ++j)
          b->insnBits.set(static_cast<uint32_t>(j));
    } else {
      otherMask |= mask;
    }
    usedRegs |= mask;
  }
  // A use of the return address in a later block undoes the first block's verdict, so the bits set
  // for the save are withdrawn too.
  if (lrSaveOk && context->arch.IsReturnAddressUse(otherMask)) {
    lrSaveOk = false;
    if (nodes.size() > 2 && !nodes[2]->disabled && nodes[2]->insnBits.size())
      nodes[2]->insnBits.resetAll();
  }
  stackOutlinable_ = context->arch.IsBlockingRegisterUse(lrSaveOk, usedRegs);
}

void Function::determineEligibleInstructions() {
  for (std::size_t i = 2; i < nodes.size(); ++i) {
    BasicBlock *b = nodes[i];
    if (b->disabled)
      continue;
    if (b->bytes.empty() || b->insnBits.size() == 0)
      throw PAException("Empty BasicBlock/insnBits", "inc/pa/Block", __LINE__,
                        "determineEligibleInstructions");
    InstIterator it(context->arch, b->bytes.data(),
                    b->bytes.data() + b->bytes.size());
    for (uint32_t j = 0; j < b->insnBits.size() && !it.atEnd(); ++j, ++it) {
      uint32_t p = static_cast<uint32_t>(it.pos - b->bytes.data());
      Address place = b->addr;
      place.off += p;
      const VEXAInstruction &insn = *it;
      bool ineligible = false;
      // A control transfer at the end of a block stays, except a jump to the start of its own
      // block: such a loop lies completely inside the block.
      if (j + 1 == b->insnBits.size() && insn.IsControlTransfer()) {
        ineligible = true;
        if (insn.GetBranchType().kind == BK_Jump &&
            insn.GetTargetVMA(b->vma + p, GetRelocationsAt(*tables, place)) ==
                b->vma)
          ineligible = false;
      } else {
        uint32_t m = insn.GetImplicitRegs();
        if (context->arch.IsReturnAddressRestore(m))
          ineligible = true;
        else if (context->arch.UsesStackPointer(m) && !stackOutlinable_)
          ineligible = true;
      }
      // An address that a relocation targets or a symbol names must not vanish inside a sequence.
      // Instruction 0 is exempt: sequences are confined to one block, so it can only be their
      // start, where the call is placed.
      if (!ineligible && j != 0)
        ineligible = tables->relocsByTarget.count(place) != 0 ||
                     tables->symbolsByAddress.count(place) != 0;
      if (ineligible)
        b->insnBits.set(j);
    }
  }
}

// Takes the nearest start at or below vma and checks its size. The sum is done in 64 bits so that
// a function at the top of the address space does not wrap: 0xFFFFFF00 + 0x200 stays above the
// VMAs it covers. A function of size 0 holds no address.
Function &Lookup(const FunctionMap &functions, uint32_t vma) {
  auto it = functions.upper_bound(vma);
  if (it != functions.begin()) {
    --it;
    if (uint64_t(vma) < uint64_t(it->first) + it->second->sym->size)
      return *it->second;
  }
  PA_THROW("No function found for VMA = " + std::to_string(vma));
}

void LookupCreate(const Context &context, Section &section,
                  SymbolTables &tables, VMemMap &vmemMap,
                  FunctionMap &functions) {
  // Constructing a Function can split blocks of this same section, so the loop goes by index and
  // rereads the size instead of holding iterators.
  for (std::size_t bi = 0; bi < section.blocks.size(); ++bi) {
    Block *b = section.blocks[bi].get();
    if (!b->isBasicBlock())
      continue;
    uint32_t vma = b->vma;
    auto f = functions.upper_bound(vma);
    if (f != functions.begin()) {
      --f;
      if (uint64_t(vma) < uint64_t(f->first) + f->second->sym->size)
        continue;
    }
    auto m = vmemMap.upper_bound(vma);
    if (m == vmemMap.begin())
      PA_THROW("VMA not found in VMemMap");
    --m;
    Block *holder = m->second;
    if (uint64_t(vma) >= uint64_t(holder->vma) + holder->bytes.size())
      PA_THROW("VMA not found in VMemMap");
    const SymbolTables::FunctionEntry *fs =
        FindContainingFunction(tables, holder->addr);
    if (!fs)
      PA_THROW("Function not found for Block");
    // The holder's VMA less its section offset is the VMA of the section start. With a holder at
    // 0x1040 and offset 0x40, a function at offset 0x20 starts at 0x1020.
    uint32_t start = holder->vma - holder->addr.off + fs->first.off;
    // A second Function at a start that has one would split blocks again and,
    // once dropped, leave the blocks pointing at the edges it owned.
    if (functions.count(start))
      continue;
    auto fn = std::make_unique<Function>(context, section, tables, *fs->second,
                                         start, vmemMap);
    functions.emplace(start, std::move(fn));
  }
}

} // namespace pa
