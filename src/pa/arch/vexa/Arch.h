// The target description: everything the outliner knows of the Vexa processor
// (instruction lengths, decoding, skip blocks, call and return templates and
// costs, relocation types, target options). One object, the arch of the
// program run's Context.
#pragma once

#include <gelf.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pa/CodeOutliner.h"
#include "pa/Verbose.h"
#include "pa/arch/vexa/VEXAInstruction.h"

namespace pa {

// Relocation types the target knows, with their names; only membership counts.
extern const std::map<uint8_t, std::string> relocNames;

// Skip states kept by the instruction iteration.
enum SkipState : uint8_t {
  SS_Plain = 0,
  SS_Skip = 1,
  SS_ChainedSkip = 2, // a skip instruction right after a state-1 skip
  SS_Skipped = 3,     // a non-skip instruction after a skip instruction
};

class Arch {
public:
  Arch();
  virtual ~Arch();

  virtual void Init(const std::vector<std::string> &options);
  virtual bool IsUntypedFunctionSymbol(const GElf_Sym &sym) const;
  virtual bool GetSymbolOtherFlag(const GElf_Sym &sym) const;
  virtual bool GetSymbolSecondFlag(const GElf_Sym &sym) const;
  virtual bool IsZeroCode(uint8_t flag) const;
  virtual bool NeedsUsedRegisterCheck() const;
  virtual bool IsBlockingRegisterUse(bool flag, uint32_t regs) const;
  virtual bool UsesStackPointer(uint32_t regs) const;
  virtual bool IsReturnAddressUse(uint32_t regs) const;
  virtual bool AllowsOutlineWithoutFreeRegister() const;
  virtual bool IsReturnAddressRestore(uint32_t regs) const;
  virtual uint32_t FindFreeRegister(uint32_t regs) const;
  virtual uint32_t InsnLength(const uint8_t *p) const;
  virtual VEXAInstruction Decode(const uint8_t *p,
                                 const uint8_t *skipState) const;
  virtual bool IsSkipInsn(uint16_t w) const;
  virtual uint32_t SkipBlockLength(uint16_t w) const;
  virtual bool IsInSkipBlock(uint8_t state) const;
  virtual void StepSkipState(const uint8_t *p, uint8_t &state) const;
  virtual bool SkipBlocksMayChain() const;
  virtual void PrintInsn(const Verbose &verbose,
                         const VEXAInstruction &insn) const;
  virtual uint32_t CallSize(bool saved, bool freeReg) const;
  virtual uint32_t ReturnSize(bool saved, bool freeReg) const;
  virtual bool IsKnownRelocType(uint8_t type) const;
  virtual bool IsNoneRelocType(uint8_t type) const;
  virtual std::vector<uint8_t> GetCallTemplate() const;
  virtual std::vector<uint8_t> GetReturnTemplate() const;
  virtual bool UsesRelaRelocations() const;
  virtual uint8_t GetCallRelocType() const;
  virtual uint8_t GetNoneRelocType() const;
  virtual uint8_t GetAddressRelocType() const;
  virtual uint32_t MinSeqLen() const;
  virtual bool CheckRelocSymbol(const char *name) const;
  virtual bool SameOutlineInfo(const OutlineInfo &a,
                               const OutlineInfo &b) const;

  std::vector<uint16_t> rcallTemplate;
  std::vector<uint32_t> callTemplate;
  bool shortcall = false;
  bool callcostShortcall = false;
};

} // namespace pa
