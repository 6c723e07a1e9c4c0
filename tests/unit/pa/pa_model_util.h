// Test helper: reads fixture objects into one run's tables and program model
// (symbols, relocations, accepted code sections cut into blocks, functions),
// and runs the search, callbacks, fixups and writer over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pa/Block.h"
#include "pa/CodeOutliner.h"
#include "pa/Context.h"
#include "pa/FixupTable.h"
#include "pa/Function.h"
#include "pa/OutlineEdits.h"
#include "pa/OutlineWriter.h"
#include "pa/PAElf.h"
#include "pa/Section.h"
#include "pa/arch/vexa/Arch.h"

namespace patest {

// Turns fixture object files into the in-memory state the outliner works on, then drives one
// outlining run over it. Loading fills the symbol and relocation tables first, because cutting a
// section into blocks and building functions both take them as input. One running vma counter
// continues from section to section and from file to file, so all loaded code shares a single
// address space. A run offers the clear stretches of the blocks to the search, whose callbacks
// record edits and moved relocations; the fixup table and the writer then turn those into the
// output files.
struct Model {
  // The target with the given -a options, diagnostics off (tests switch
  // them on in context.verbose).
  explicit Model(const std::vector<std::string> &archOptions = {}) { context.arch.Init(archOptions); }

  pa::Context context;
  pa::SymbolTables tables;
  // Maps start addresses to raw block pointers. The sections below own the blocks, so an entry is
  // valid only as long as its section lives.
  pa::VMemMap vmem;
  pa::FunctionMap functions;
  std::vector<std::unique_ptr<pa::Section>> sections;
  std::vector<std::string> paths;
  uint32_t vma = 0;
  bool seen = false;
  // Taken from the first accepted code section across all loaded files and handed to the writer.
  uint32_t firstFlags = 0, firstAlign = 0;

  void load(const std::string &path) {
    paths.push_back(path);
    // File numbers start at 1: file n is paths[n - 1].
    uint32_t file = static_cast<uint32_t>(paths.size());
    pa::ElfFile f(path.c_str(), file);
    for (; f.current.name; f.NextObject()) loadObject(f.current, file);
  }

  void loadObject(const pa::ElfObject &o, uint32_t file) {
    const pa::Arch &arch = context.arch;
    uint32_t obj = o.offset;
    auto symtab = pa::FindSymbolTable(o);
    ASSERT_TRUE(symtab);
    for (uint32_t i = 0; i < symtab->count; ++i) {
      GElf_Sym s = pa::GetSymbol(*symtab, i);
      auto name = pa::GetSymbolName(o, *symtab, s);
      unsigned type = GELF_ST_TYPE(s.st_info);
      bool codeSection = false;
      // Reserved indices such as SHN_ABS lie above the section count, so the bound keeps them from
      // being used as a section number.
      if (type == STT_SECTION && s.st_shndx != 0 && s.st_shndx < pa::NumSections(o.elf)) {
        pa::SectionRef r = pa::GetSection(o, s.st_shndx);
        codeSection = r.header->sh_type == SHT_PROGBITS && (r.header->sh_flags & SHF_EXECINSTR) && r.header->sh_size;
      }
      if (!(type == STT_FUNC || codeSection || arch.IsUntypedFunctionSymbol(s))) continue;
      auto info = std::make_unique<pa::SymbolInfo>();
      info->key = {file, obj, symtab->index, i};
      info->name = name ? tables.internName(*name) : nullptr;
      info->size = static_cast<uint32_t>(s.st_size);
      info->section = s.st_shndx;
      // Bit 0 is cleared, so a value of 5 is stored as 4.
      info->value = static_cast<uint32_t>(s.st_value) & ~1u;
      info->isFunction = type == STT_FUNC;
      info->noOutline = arch.GetSymbolOtherFlag(s);
      info->archFlag = arch.GetSymbolSecondFlag(s);
      tables.addSymbol(std::move(info));
    }
    pa::RelocationIterator it(o.elf);
    for (bool ok = it.First(); ok; ok = it.Next()) {
      const pa::RelocationRecord &r = it.record;
      uint8_t type = static_cast<uint8_t>(r.type);
      // Unknown types all collapse to 0x80, and this happens before the check for none types.
      if (!arch.IsKnownRelocType(type)) type = 0x80;
      if (arch.IsNoneRelocType(type)) continue;
      std::unique_ptr<pa::RelocInfo> rel;
      // SHT_REL entries have no addend field; in ELF the addend then sits in the relocated bytes.
      if (r.sectionType == SHT_REL)
        rel = std::make_unique<pa::RelInfo>();
      else
        rel = std::make_unique<pa::RelaInfo>(r.addend);
      rel->type = type;
      rel->key = {file, obj, r.relocationSection, r.entry};
      rel->place = {file, obj, r.targetSection, r.offset};
      rel->symbolKey = {file, obj, r.symbolTable, r.symbol};
      auto s = tables.symbolsByKey.find(rel->symbolKey);
      // The symbol loop above registers only functions, non-empty code sections and the untyped
      // symbols the target accepts. A relocation against another symbol keeps its symbolKey but
      // gets a null symbol.
      rel->symbol = s == tables.symbolsByKey.end() ? nullptr : s->second;
      tables.addReloc(std::move(rel));
    }
    size_t n = pa::NumSections(o.elf);
    for (uint32_t sec = 1; sec < n; ++sec) {
      pa::SectionRef r = pa::GetSection(o, sec);
      const Elf32_Shdr &h = *r.header;
      if (h.sh_type != SHT_PROGBITS || !(h.sh_flags & SHF_EXECINSTR) || h.sh_size == 0) continue;
      bool hasFunction = false;
      // Walks this section's symbols from offset 0 on. A section or untyped symbol is not enough:
      // without at least one STT_FUNC symbol the section is passed over and takes up no vma range.
      for (auto s = tables.symbolsByAddress.lower_bound({file, obj, sec, 0});
           s != tables.symbolsByAddress.end() && s->first.file == file && s->first.obj == obj && s->first.sec == sec;
           ++s)
        hasFunction = hasFunction || s->second->isFunction;
      if (!hasFunction) continue;
      if (!seen) {
        seen = true;
        firstFlags = h.sh_flags;
        firstAlign = h.sh_addralign;
      }
      // Must run before the block loop, which advances vma; at this point it still holds the
      // section's start address.
      for (auto &[a, s] : tables.symbolsByAddress)
        if (a.file == file && a.obj == obj && a.sec == sec) s->sectionVma = vma, s->inCodeSection = true;
      for (auto &[a, x] : tables.relocsByAddress)
        if (a.file == file && a.obj == obj && a.sec == sec) x->sectionVma = vma, x->inCodeSection = true;
      auto section = std::make_unique<pa::Section>(&tables);
      Elf_Data *d = pa::GetData(r.section);
      pa::BlockWalker w;
      w.data = static_cast<const uint8_t *>(d->d_buf);
      w.size = h.sh_size;
      w.base = {file, obj, sec, 0};
      w.tables = &tables;
      w.arch = &arch;
      w.verbose = context.verbose;
      // The walker keeps its position between calls and reports the end with a null blockData,
      // hence one call before the first test and one after each region.
      for (pa::forwardCodeBlock(w); w.blockData; pa::forwardCodeBlock(w)) {
        if (!w.skip) {
          std::unique_ptr<pa::Block> b;
          if (w.isData)
            b = std::make_unique<pa::DataBlock>(w.blockData, w.blockLen, w.blockAddr, &tables, vma);
          else
            b = std::make_unique<pa::BasicBlock>(w.blockData, w.blockLen, w.blockAddr, &tables, vma);
          vmem.emplace(vma, b.get());
          section->blocks.push_back(std::move(b));
        }
        // Skipped regions make no block but still take up addresses, so vma minus the section's
        // start stays equal to the section offset. After a 4-byte block at 0 and a 4-byte skipped
        // region, the next block gets vma 8.
        vma += w.blockLen;
      }
      // Runs once all blocks of the section exist, since building the functions can split blocks
      // and add the new parts to the section and to vmem.
      pa::LookupCreate(context, *section, tables, vmem, functions);
      sections.push_back(std::move(section));
    }
  }

  // The stretches the run offers: maximal runs of clear bits of enabled blocks.
  void offer(pa::CodeOutliner &co) {
    for (auto &s : sections)
      for (auto &b : s->blocks) {
        if (!b->isBasicBlock() || b->bytes.empty()) continue;
        auto *bb = static_cast<pa::BasicBlock *>(b.get());
        if (bb->disabled || bb->insnBits.size() == 0) continue;
        const uint8_t *p = bb->bytes.data(), *end = p + bb->bytes.size(), *open = nullptr;
        // Bit i belongs to the i-th instruction, not the i-th halfword, so p advances by
        // instruction length. For four 2-byte instructions with bits 0, 1, 0, 1 the ranges [0, 2)
        // and [4, 6) are offered.
        for (uint32_t i = 0; p < end; ++i) {
          if (bb->insnBits.test(i)) {
            if (open) co.addInsnSequence(open, p, bb->vma + uint32_t(open - bb->bytes.data()), *bb);
            open = nullptr;
          } else if (!open) {
            open = p;
          }
          p += context.arch.InsnLength(p);
        }
        // A stretch still open at the end is closed here, so no stretch crosses a block boundary.
        if (open) co.addInsnSequence(open, end, bb->vma + uint32_t(open - bb->bytes.data()), *bb);
      }
  }

  // Matches a block's exact start only; an address inside a block and the start of a data block
  // both give null.
  pa::BasicBlock *blockAt(uint32_t at) {
    auto it = vmem.find(at);
    return it == vmem.end() || !it->second->isBasicBlock() ? nullptr : static_cast<pa::BasicBlock *>(it->second);
  }
};

// One whole run over the model: search, edits, fixups and the rewrite.
struct RunResult {
  pa::OutlineEdits edits;
  pa::MovedRelocs moved;
  pa::FixupTable fixups;
  std::vector<std::string> written;
  pa::OutlinerStats stats;
};

// The order matters: the call and return templates are in the edits before the search callbacks
// get them, Fill needs the relocations the search moved, and replacements are applied to the
// filled table before the writer is filled from it.
inline void runOutliner(Model &m, RunResult &out, uint32_t paRun = 1, bool stackUsage = false) {
  const pa::Arch &arch = m.context.arch;
  auto co = pa::CodeOutliner::Impl(arch, arch.MinSeqLen(), m.context.verbose);
  m.offer(*co);
  out.edits.callBytes = arch.GetCallTemplate();
  out.edits.returnBytes = arch.GetReturnTemplate();
  pa::RunContext ctx{&m.tables, &m.vmem, &m.functions, &m.context};
  co->findRepeatedSequences(pa::makeGetOutlineInfoCB(ctx), pa::makeProcessRepeatedSequenceCB(ctx, out.moved, out.edits));
  out.stats = co->stats();
  out.fixups.Fill(m.tables, out.moved);
  // Borrowed pointers; out.edits keeps ownership of the replacements.
  std::vector<const pa::ReplacementEdit *> reps;
  for (const auto &r : out.edits.replacements) reps.push_back(r.get());
  out.fixups.ApplyReplacements(reps);
  pa::OutlineWriter w;
  w.callRelocType = arch.GetCallRelocType();
  w.noneRelocType = arch.GetNoneRelocType();
  w.addressRelocType = arch.GetAddressRelocType();
  w.useRela = arch.UsesRelaRelocations();
  w.objectPaths = m.paths;
  w.codeSectionSeen = m.seen ? 1 : 0;
  w.codeSectionFlags = m.firstFlags;
  w.codeSectionAlign = m.firstAlign;
  pa::fillOutlineWriter(w, out.edits, out.fixups, paRun);
  out.written = pa::Write(w, stackUsage);
}

}  // namespace patest
