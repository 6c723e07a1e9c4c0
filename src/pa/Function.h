// One function of the input code: its blocks, its control-flow graph and the
// decision which of its instructions may be outlined, all made when it is
// constructed; and the run's map of functions by start VMA.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "pa/Block.h"
#include "pa/Context.h"
#include "pa/InstSequence.h"
#include "pa/Section.h"

namespace pa {

class Function {
public:
  Function(const Context &context, Section &section, SymbolTables &tables,
           SymbolInfo &sym, uint32_t startVma, VMemMap &vmemMap);
  Function(const Function &) = delete;
  Function &operator=(const Function &) = delete;

  void addEdge(BasicBlock *from, BasicBlock *to, uint32_t kind);
  void disableOutlining();
  const char *name() const { return sym->name ? sym->name : ""; }

  const Context *context; // the target and the diagnostic switch
  SymbolTables *tables;
  SymbolInfo *sym;
  uint32_t startVma;
  std::vector<Block *> blocks;
  uint32_t usedRegs = 0;
  bool lrSaveOk = false;
  BasicBlock entry;
  BasicBlock exit;
  std::vector<BasicBlock *> nodes;
  std::vector<std::unique_ptr<Edge>> edges;

private:
  struct LastInsn {
    bool known = false;
    uint32_t ofs = 0; // offset of the instruction in the node's bytes
    uint32_t skipState = 0;
  };
  void addFallThroughEdges(std::vector<LastInsn> &last);
  void resolveBranches(Section &section, VMemMap &vmemMap,
                       std::vector<LastInsn> &last);
  void checkUnrelocatedDisplacements();
  void getUsedRegs();
  void determineEligibleInstructions();
  bool stackOutlinable_ = false;
};

using FunctionMap = std::map<uint32_t, std::unique_ptr<Function>>;

// The Function whose range holds vma.
Function &Lookup(const FunctionMap &functions, uint32_t vma);

// Makes the Functions that cover the BasicBlocks of a newly read section.
void LookupCreate(const Context &context, Section &section,
                  SymbolTables &tables, VMemMap &vmemMap,
                  FunctionMap &functions);

// What the outlining callbacks of a run read of the program model, and the
// program run's context.
struct RunContext {
  SymbolTables *tables;
  VMemMap *vmemMap;
  FunctionMap *functions;
  const Context *context;
};

} // namespace pa
