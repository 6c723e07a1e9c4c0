// Outline rewriting: the decisions of one PA run (insertion and replacement
// edits, fixups) written into the temporary objects, one object at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pa/FixupTable.h"
#include "pa/OutlineEdits.h"

namespace pa {

// The target's answers the rewrite needs are copied in with the edits.
struct OutlineWriter {
  uint32_t callRelocType = 0;   // of the calls that replace occurrences
  uint8_t noneRelocType = 0;    // given to the relocations moved away
  uint8_t addressRelocType = 0; // of the stack descriptors' addresses
  bool useRela = true;
  // file -> obj -> fixups whose adjust is not 0, in table order
  std::map<uint32_t, std::map<uint32_t, std::vector<Fixup>>> fixupGroups;
  // file -> obj -> sec -> replacements by ascending vma
  std::map<uint32_t,
           std::map<uint32_t,
                    std::map<uint32_t, std::vector<const ReplacementEdit *>>>>
      replacementGroups;
  // file -> obj -> insertions in creation order
  std::map<uint32_t, std::map<uint32_t, std::vector<const InsertionEdit *>>>
      insertionGroups;
  std::vector<std::string> objectPaths; // file n is element n - 1
  uint32_t codeSectionSeen = 0;         // used as sh_type of the new sections
  uint32_t codeSectionFlags = 0;
  uint32_t codeSectionAlign = 0;
  // Section name of each outlined function: "." and its symbol name.
  std::map<const InsertionEdit *, std::string> functionNames;
};

// The name of the symbol of an outlined function: "__pa__", the run and the
// edit's index, both in lower-case hexadecimal.
std::string outlinedFunctionName(uint32_t paRun, uint32_t index);

// Fills the groups and names from a run's edits and fixups.
void fillOutlineWriter(OutlineWriter &w, const OutlineEdits &edits,
                       const FixupTable &fixups, uint32_t paRun);

// Rewrites every object that has replacements; returns their paths in file
// order.
std::vector<std::string> Write(const OutlineWriter &w, bool stackUsage);

} // namespace pa
