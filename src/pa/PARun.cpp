// The PA runs of one link: each run reads every temporary object into the
// run's symbol and relocation tables and program model, offers the
// outlinable stretches to the outliner, derives the fixups of its edits and
// rewrites the objects. Nothing but the files, the context's run number and
// the result map outlives a run.
#include "pa/PARun.h"
#include "pa/Verbose.h"

#include "pa/Application.h"
#include "pa/Block.h"
#include "pa/CodeOutliner.h"
#include "pa/FixupTable.h"
#include "pa/Function.h"
#include "pa/OutlineEdits.h"
#include "pa/OutlineWriter.h"
#include "pa/PAElf.h"
#include "pa/Section.h"
#include "pa/SymbolTables.h"
#include "pa/arch/vexa/Arch.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

namespace pa {

namespace {

using ObjectSections = std::vector<std::unique_ptr<Section>>;

// Everything one run makes, destroyed together when the run ends; members
// are declared so that borrowers go before what they borrow.
struct Run {
  explicit Run(Context &context) : context(context) {}

  Context &context; // the program run's settings and target
  SymbolTables tables;
  std::vector<ObjectSections> objects;
  // Holds plain pointers to blocks that the sections in objects own, so it stands after objects
  // and is destroyed before them.
  VMemMap vmemMap;
  FunctionMap functions;
  OutlineEdits edits;
  MovedRelocs movedRelocs;
  std::unique_ptr<CodeOutliner> outliner;
  // Next free address of one address space shared by every accepted section of the run. It is
  // never reset between objects, so a block's VMA identifies it across files.
  uint32_t vma = 0;
  bool codeSectionSeen = false;
  uint32_t codeSectionFlags = 0;
  uint32_t codeSectionAlign = 0;
};

bool isCodeSection(const Elf32_Shdr &h) {
  return h.sh_type == SHT_PROGBITS && (h.sh_flags & SHF_EXECINSTR) &&
         h.sh_size != 0;
}

bool ignoredFunction(const OptionValues &options, std::string_view name) {
  for (const std::string &f : options.ignoredFunctions)
    if (f == name)
      return true;
  return false;
}

// Has to run before the object's relocations and sections are read: relocations look their symbols
// up in the tables filled here, and a section without a function symbol is skipped.
void readSymbols(Run &run, const ElfObject &obj, uint32_t file,
                 size_t numSections) {
  std::optional<SymbolTableRef> table = FindSymbolTable(obj);
  if (!table)
    return;
  const Arch &arch = run.context.arch;
  for (uint32_t i = 0; i < table->count; ++i) {
    GElf_Sym sym = GetSymbol(*table, i);
    std::string_view name = GetSymbolName(obj, *table, sym).value_or("");
    unsigned type = GELF_ST_TYPE(sym.st_info);
    bool codeSectionSymbol = false;
    // The bound keeps reserved section indices such as SHN_ABS, which name no real section, away
    // from GetSection in ordinary objects.
    if (type == STT_SECTION && sym.st_shndx != SHN_UNDEF &&
        sym.st_shndx < numSections)
      codeSectionSymbol = isCodeSection(*GetSection(obj, sym.st_shndx).header);
    bool noOutline = ignoredFunction(run.context.options, name) ||
                     arch.GetSymbolOtherFlag(sym);
    if (type != STT_FUNC && !codeSectionSymbol &&
        !arch.IsUntypedFunctionSymbol(sym))
      continue;
    auto info = std::make_unique<SymbolInfo>();
    info->key = SymbolKey{file, obj.offset, table->index, i};
    // A nameless symbol is stored with a null name, not an empty one, so users of the field must
    // expect null.
    info->name = name.empty() ? nullptr : run.tables.internName(name);
    info->size = static_cast<uint32_t>(sym.st_size);
    info->section = sym.st_shndx;
    // The lowest bit is cleared, so a symbol value of 0x1001 is recorded as 0x1000.
    info->value = static_cast<uint32_t>(sym.st_value) & ~1u;
    info->archFlag = arch.GetSymbolSecondFlag(sym);
    info->isFunction = type == STT_FUNC;
    info->noOutline = noOutline;
    run.tables.addSymbol(std::move(info));
  }
}

void readRelocations(Run &run, const ElfObject &obj, uint32_t file) {
  const Arch &arch = run.context.arch;
  RelocationIterator it(obj.elf);
  for (bool ok = it.First(); ok; ok = it.Next()) {
    const RelocationRecord &r = it.record;
    uint8_t type = static_cast<uint8_t>(r.type);
    if (!arch.IsKnownRelocType(type)) {
      std::cout << "Warning: unrecognized relocation type: " << r.type
                << " in object " << obj.name << "\n";
      // The relocation is still recorded under this substitute type unless the test below counts
      // it as a none type, which is why the substitution comes first.
      type = R_VEXA_ME_TOO;
    }
    if (arch.IsNoneRelocType(type))
      continue;
    std::unique_ptr<RelocInfo> info;
    if (r.sectionType == SHT_REL)
      info = std::make_unique<RelInfo>();
    else
      info = std::make_unique<RelaInfo>(r.addend);
    info->type = type;
    info->key = RelocKey{file, obj.offset, r.relocationSection, r.entry};
    info->place = Address{file, obj.offset, r.targetSection, r.offset};
    info->symbolKey = SymbolKey{file, obj.offset, r.symbolTable, r.symbol};
    // Finds only symbols that readSymbols kept. A relocation against another symbol, such as a
    // data object, gets a null symbol, while symbolKey still tells which table entry it refers to.
    auto sym = run.tables.symbolsByKey.find(info->symbolKey);
    info->symbol = sym == run.tables.symbolsByKey.end() ? nullptr : sym->second;
    run.tables.addReloc(std::move(info));
  }
}

void skipping(const Run &run, const ElfObject &obj, std::string_view section,
              const char *why) {
  run.context.verbose("Skipping ", obj.name, "(", section, ") - ", why, "\n");
}

bool hasFunctionSymbol(const SymbolTables &t, uint32_t file, uint32_t obj,
                       uint32_t sec) {
  // Relies on addresses being ordered by file, object, section and offset. The search lands on the
  // first function symbol at or after the section's start. With one function at offset 0x40 of
  // section 5 it finds that one; with none it lands in a later section or at the end, which the
  // comparisons reject.
  auto it = t.functionSymbols.lower_bound(Address{file, obj, sec, 0});
  return it != t.functionSymbols.end() && it->first.file == file &&
         it->first.obj == obj && it->first.sec == sec;
}

// Gives the symbols and relocations of an accepted section its VMA.
void placeSection(Run &run, uint32_t file, uint32_t obj, uint32_t sec) {
  Address lo{file, obj, sec, 0};
  // The range is half open: section 3 covers everything from its offset 0 up to, but not
  // including, offset 0 of section 4. For the largest index sec + 1 would wrap to 0 and put hi
  // below lo, so the next object's start is the bound instead.
  Address hi = sec == UINT32_MAX ? Address{file, obj + 1, 0, 0}
                                 : Address{file, obj, sec + 1, 0};
  for (auto it = run.tables.symbolsByAddress.lower_bound(lo);
       it != run.tables.symbolsByAddress.end() && it->first < hi; ++it) {
    it->second->sectionVma = run.vma;
    it->second->inCodeSection = true;
  }
  for (auto it = run.tables.relocsByAddress.lower_bound(lo);
       it != run.tables.relocsByAddress.end() && it->first < hi; ++it) {
    it->second->sectionVma = run.vma;
    it->second->inCodeSection = true;
  }
}

void readSections(Run &run, const ElfObject &obj, uint32_t file,
                  const TempObject &temp, size_t numSections) {
  ObjectSections sections;
  // Index 0 is the reserved null section of every ELF file.
  for (uint32_t idx = 1; idx < numSections; ++idx) {
    SectionRef s = GetSection(obj, idx);
    std::string name(
        GetSectionNameInternal(obj.elf, s.header->sh_name).value_or(""));
    if (temp.discardedSections.count(name)) {
      skipping(run, obj, name, "section discarded by linker");
      continue;
    }
    if (!isCodeSection(*s.header)) {
      skipping(run, obj, name, "not an instruction section");
      continue;
    }
    if (!hasFunctionSymbol(run.tables, file, obj.offset, idx)) {
      skipping(run, obj, name, "does not have any function symbols");
      continue;
    }
    // Only the first accepted section of the whole run sets these values, which performRun later
    // hands to the writer; sections that follow do not change them.
    if (!run.codeSectionSeen) {
      run.codeSectionSeen = true;
      run.codeSectionFlags = s.header->sh_flags;
      run.codeSectionAlign = s.header->sh_addralign;
    }
    // Must come before the block loop, while run.vma is still the section's start address; the
    // loop moves it on.
    placeSection(run, file, obj.offset, idx);

    auto section = std::make_unique<Section>(&run.tables);
    Elf_Data *data = GetData(s.section);
    BlockWalker w;
    w.data = static_cast<const uint8_t *>(data->d_buf);
    // never past the bytes libelf really holds
    w.size = data->d_buf ? static_cast<uint32_t>(std::min<uint64_t>(
                               data->d_size, s.header->sh_size))
                         : 0;
    w.base = Address{file, obj.offset, idx, 0};
    w.tables = &run.tables;
    w.arch = &run.context.arch;
    w.verbose = run.context.verbose;
    // Each call moves the walker to its next stretch, and a null blockData ends the section. A
    // skipped stretch makes no block but still uses up addresses: after 0x20 bytes of data at VMA
    // 0x100 and 0x10 skipped bytes, the next block starts at 0x130.
    for (;;) {
      forwardCodeBlock(w);
      if (!w.blockData)
        break;
      std::unique_ptr<Block> block;
      if (w.isData)
        block = std::make_unique<DataBlock>(w.blockData, w.blockLen,
                                            w.blockAddr, &run.tables, run.vma);
      else if (!w.skip)
        block = std::make_unique<BasicBlock>(w.blockData, w.blockLen,
                                             w.blockAddr, &run.tables, run.vma);
      if (block) {
        // Registered before the move below, which leaves block null. The block itself stays where
        // it is when its ownership passes to the section, so the stored pointer remains valid.
        run.vmemMap.emplace(run.vma,
                            block.get()); // an earlier block at this VMA stays
        section->blocks.push_back(std::move(block));
      }
      run.vma += w.blockLen;
    }
    LookupCreate(run.context, *section, run.tables, run.vmemMap, run.functions);
    sections.push_back(std::move(section));
  }
  // Added even when no section was accepted, so objects has one entry for each object visited.
  run.objects.push_back(std::move(sections));
}

// Offers every stretch of unmarked instructions of a block to the outliner.
void offerBlock(const Arch &arch, CodeOutliner &outliner, const BasicBlock &b) {
  if (b.disabled || b.insnBits.size() == 0)
    return;
  const uint8_t *first = b.bytes.data();
  const uint32_t size = static_cast<uint32_t>(b.bytes.size());
  const uint8_t *open = nullptr;
  uint32_t openVma = 0;
  uint32_t pos = 0;
  // Here i counts instructions and pos counts bytes, since insnBits has one bit per instruction.
  // With lengths 2, 4, 2, 4 and only the third instruction marked, the ranges offered are bytes 0
  // to 6 and, after the loop, 8 to 12, end excluded.
  for (uint32_t i = 0; pos < size; ++i) {
    // an instruction without its bit (there should be none) is not offered
    bool marked = i >= b.insnBits.size() || b.insnBits.test(i);
    if (!marked && !open) {
      open = first + pos;
      openVma = b.vma + pos;
    } else if (marked && open) {
      outliner.addInsnSequence(open, first + pos, openVma, b);
      open = nullptr;
    }
    // InsnLength is asked only when two bytes are left; a single last byte counts as its own
    // instruction. The clamp below keeps pos from passing the block's end when a decoded length is
    // larger than what remains.
    uint32_t len = size - pos >= 2 ? arch.InsnLength(first + pos) : size - pos;
    pos += std::min(len, size - pos);
  }
  if (open)
    outliner.addInsnSequence(open, first + size, openVma, b);
}

void printStatistics(const OutlinerStats &s) {
  double pct = s.bytes == 0 ? 0.0 : s.gain * 100.0 / s.bytes;
  std::cout << "insns: " << s.insns << " (considered: " << s.considered
            << ", unique: " << s.uniqueInsns << "), seqs: " << s.seqs
            << ", occs: " << s.occs << ", gain: " << s.gain << " of " << s.bytes
            << "bytes (" << pct << " %), elapsed time: " << s.elapsed << "\n";
}

std::vector<std::string> performRun(Context &ctx, FileManager &files) {
  files.NewPARun(ctx.paRun);
  Arch &arch = ctx.arch;
  // The target takes its options before anything asks it for values such as the minimum sequence
  // length.
  arch.Init(ctx.options.archOptions);
  Run run(ctx);
  run.outliner = CodeOutliner::Impl(arch, arch.MinSeqLen(), ctx.verbose);

  uint32_t file = 0;
  for (const TempObject &temp : files.tempObjects) {
    // File numbers start at 1, so file 1 is tempObjects[0].
    ++file;
    ElfFile elf(temp.path.c_str(), file);
    for (; elf.current.name; elf.NextObject()) {
      const ElfObject &obj = elf.current;
      size_t numSections = NumSections(obj.elf);
      readSymbols(run, obj, file, numSections);
      readRelocations(run, obj, file);
      readSections(run, obj, file, temp, numSections);
    }
  }

  // Blocks are offered only after every object has been read, so repeats can be found across files
  // and the tables are complete when the callbacks use them.
  for (const ObjectSections &sections : run.objects)
    for (const auto &section : sections)
      for (const auto &block : section->blocks)
        if (!block->bytes.empty() && block->isBasicBlock())
          offerBlock(arch, *run.outliner,
                     static_cast<const BasicBlock &>(*block));

  run.edits.callBytes = arch.GetCallTemplate();
  run.edits.returnBytes = arch.GetReturnTemplate();
  // The model only borrows from run and ctx, and both outlive the search that uses it.
  RunContext model{&run.tables, &run.vmemMap, &run.functions, &ctx};
  // The callbacks record the outcome in run.movedRelocs and run.edits, so the fixups and the
  // writer can be filled only after this call.
  run.outliner->findRepeatedSequences(
      makeGetOutlineInfoCB(model),
      makeProcessRepeatedSequenceCB(model, run.movedRelocs, run.edits));
  if (ctx.verbose.enabled())
    printStatistics(run.outliner->stats());

  FixupTable fixups;
  // The table is filled from the relocations first, and then the replacements are applied to it.
  // The pointers collected below are borrowed from run.edits, which keeps ownership.
  fixups.Fill(run.tables, run.movedRelocs);
  std::vector<const ReplacementEdit *> replacements;
  for (const auto &r : run.edits.replacements)
    replacements.push_back(r.get());
  fixups.ApplyReplacements(replacements);

  OutlineWriter writer;
  writer.callRelocType = arch.GetCallRelocType();
  writer.noneRelocType = arch.GetNoneRelocType();
  writer.addressRelocType = arch.GetAddressRelocType();
  writer.useRela = arch.UsesRelaRelocations();
  fillOutlineWriter(writer, run.edits, fixups, ctx.paRun);
  // Same order as the reading loop, so the path of file number n is at index n - 1.
  for (const TempObject &temp : files.tempObjects)
    writer.objectPaths.push_back(temp.path);
  writer.codeSectionSeen = run.codeSectionSeen ? 1 : 0;
  writer.codeSectionFlags = run.codeSectionFlags;
  writer.codeSectionAlign = run.codeSectionAlign;

  bool stackUsage = false;
  if (const PAConfig *config = ctx.config.get())
    stackUsage =
        std::find(config->commandWords.begin(), config->commandWords.end(),
                  "--kvrl-stack-usage") != config->commandWords.end();
  return Write(writer, stackUsage);
}

} // namespace

// The result is keyed by the copy's name in the temporary directory, which
// the FileManager keeps unique, so that a run's rewrite of an object replaces
// an earlier run's and two objects of one base name stay apart.
void performRuns(Context &ctx, FileManager &files,
                 std::vector<std::string> &finalObjects) {
  std::map<std::string, std::string> result;
  for (;;) {
    // The limit is tested only after a run, so at least one run takes place even when paRun
    // already exceeds paMaxRun.
    std::vector<std::string> written = performRun(ctx, files);
    // A run that writes nothing ends the series without advancing paRun; results of earlier runs
    // are kept.
    if (written.empty())
      break;
    for (const std::string &p : written)
      result[FileManager::BaseName(p)] = p;
    ++ctx.paRun;
    // The limit is inclusive: starting at 1 with a maximum of 3 gives at most three runs and
    // leaves paRun at 4.
    if (ctx.paRun > ctx.paMaxRun)
      break;
  }
  // Reached only when no run threw, so a failure leaves the caller's list untouched. The new list
  // is in order of the map's keys, not of the input objects, and is empty if the first run wrote
  // nothing.
  finalObjects.clear();
  for (const auto &[name, path] : result)
    finalObjects.push_back(path);
}

} // namespace pa
