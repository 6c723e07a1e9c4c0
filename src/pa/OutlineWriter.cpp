// Writing the outlined functions, the calls that replace the occurrences,
// the neutralised inner relocations, the fixups and the stack descriptors
// into each temporary object through one ElfWriter.
#include "pa/OutlineWriter.h"

#include <sstream>
#include <unordered_map>
#include <utility>

#include "pa/PAElf.h"
#include "pa/PAException.h"

namespace pa {

// Applies the recorded edits to the object files, one file at a time. fillOutlineWriter first
// sorts edits and fixups into groups by file and object; Write then builds an ObjectRewrite for a
// file that has replacements and runs its steps in order. They share symbolOf, which maps an
// insertion to its symbol in the current object: inserting fills it with defined symbols,
// replacing adds undefined ones for bodies living elsewhere, and the stack descriptors read it
// last. File numbers start at 1, so a path is found at file - 1.
std::string outlinedFunctionName(uint32_t paRun, uint32_t index) {
  std::ostringstream os;
  os << "__pa__" << std::hex << paRun << "_" << index;
  return os.str();
}

void fillOutlineWriter(OutlineWriter &w, const OutlineEdits &edits,
                       const FixupTable &fixups, uint32_t paRun) {
  // Fixups that would change nothing are dropped here, so an object without real moves has no
  // group.
  for (const auto &[end, f] : fixups.entries)
    if (f.adjust != 0)
      w.fixupGroups[f.key[0]][f.key[1]].push_back(f);
  // The replacements are iterated by ascending VMA and push_back keeps that order in the lists,
  // which ApplyReplacementEdits depends on.
  for (const auto &r : edits.replacements)
    w.replacementGroups[r->addr.file][r->addr.obj][r->addr.sec].push_back(
        r.get());
  for (const auto &e : edits.insertions) {
    w.insertionGroups[e->addr.file][e->addr.obj].push_back(e.get());
    // The stored name is the section name; the symbol name is the same text without the leading
    // dot, taken as c_str() + 1. Both numbers are printed in hex: run 0x1a and index 10 give
    // ".__pa__1a_a".
    w.functionNames[e.get()] = "." + outlinedFunctionName(paRun, e->index);
  }
}

namespace {

// The state of one object while it is rewritten; the buffers live until Save.
struct ObjectRewrite {
  const OutlineWriter &w;
  uint32_t file;
  ElfWriter elf;
  std::map<const InsertionEdit *, uint32_t> symbolOf;
  std::vector<uint8_t> header;
  std::vector<uint8_t> records;
  // Pairs of a record's offset in records and the symbol its address field refers to. The offsets
  // stay relative until the final place of the records is known.
  std::vector<std::pair<uint32_t, uint32_t>> descriptorRelocs;
  // (file, obj) -> relocation -> adjust of its first RelocTarget fixup there
  std::map<std::pair<uint32_t, uint32_t>,
           std::unordered_map<const void *, uint32_t>>
      targetAdjustsByObject;

  ObjectRewrite(const OutlineWriter &w, uint32_t file)
      : w(w), file(file), elf(w.objectPaths[file - 1].c_str()) {}

  const std::string &nameOf(const InsertionEdit *e) const {
    auto it = w.functionNames.find(e);
    if (it == w.functionNames.end())
      PA_THROW_IN("Write", "Outlined function without a name");
    return it->second;
  }

  // Read once per object instead of searching its fixups per relocation.
  const std::unordered_map<const void *, uint32_t> &
  targetAdjusts(uint32_t file, uint32_t obj) {
    // The entry is created even when the object has no fixups, so an empty result is cached as
    // well. The returned reference stays valid because later insertions into a std::map do not
    // move its elements.
    auto [it, fresh] = targetAdjustsByObject.try_emplace({file, obj});
    if (fresh)
      if (auto fg = w.fixupGroups.find(file); fg != w.fixupGroups.end())
        if (auto og = fg->second.find(obj); og != fg->second.end())
          for (const Fixup &f : og->second)
            if (f.type == Fixup::RelocTarget)
              it->second.try_emplace(f.subject, f.adjust);
    return it->second;
  }

  // Without explicit addends the addend is not passed on, so the caller must not rely on a nonzero
  // value there.
  void addReloc(uint8_t type, SecOff place, uint32_t symbol, int32_t addend) {
    if (w.useRela)
      elf.CreateRelocInternal(type, place, symbol, addend);
    else
      elf.CreateRelocInternal(type, place, symbol);
  }

  void ApplyInsertionEdits() {
    auto g = w.insertionGroups.find(file);
    if (g == w.insertionGroups.end())
      return;
    for (const auto &[obj, list] : g->second)
      for (const InsertionEdit *e : list) {
        const std::string &N = nameOf(e);
        // The section is handed a pointer to the edit's own body, so the InsertionEdit must stay
        // unchanged until Save.
        uint32_t S = elf.CreateSection(
            N.c_str(), w.codeSectionSeen, w.codeSectionFlags,
            static_cast<uint32_t>(e->body.size()), 1, w.codeSectionAlign, 0, 0,
            const_cast<uint8_t *>(e->body.data()), ELF_T_BYTE);
        uint32_t sym =
            elf.CreateSymbol(N.c_str() + 1, static_cast<uint16_t>(S),
                             static_cast<uint32_t>(e->body.size()), 0x12);
        symbolOf[e] = sym;
        if (e->calls.empty())
          PA_THROW_IN("ApplyInsertionEdits", "Insertion without replacements.");
        const ReplacementEdit *r = nullptr;
        // Relocations are copied from an occurrence in this very file, because their symbol
        // indices refer to this file's symbol table.
        for (const ReplacementEdit *c : e->calls)
          if (c->addr.file == file) {
            r = c;
            break;
          }
        if (!r)
          PA_THROW_IN(
              "ApplyInsertionEdits",
              "No ReplacementEdit found in file containing InsertionEdit");
        for (const RelocInfo *x : r->relocs) {
          // Rebases the place from the original section to the new one: a relocation at 0x48 in an
          // occurrence at 0x40 lands at offset 8 of the body.
          SecOff at{S, x->place.off - r->addr.off};
          if (!w.useRela) {
            elf.CreateRelocInternal(x->type, at, x->symbolKey.index);
            continue;
          }
          int32_t addend = static_cast<int32_t>(x->addend());
          const auto &adjusts = targetAdjusts(x->place.file, x->place.obj);
          // The fixup for a moved target changes the original relocation entry, which is
          // neutralised later, so the copy needs the adjustment applied here.
          if (auto a = adjusts.find(x); a != adjusts.end())
            addend = adjustedAddend(*x, a->second);
          elf.CreateRelocInternal(x->type, at, x->symbolKey.index, addend);
        }
      }
  }

  void ApplyReplacementEdits() {
    for (const auto &[obj, secs] : w.replacementGroups.at(file))
      for (const auto &[sec, list] : secs)
        for (const ReplacementEdit *r : list) {
          // The place after the section's earlier replacements have shrunk it: offset 0x40 with
          // shift 6 is now 0x3A. This holds only if the list is worked off in ascending order.
          SecOff P{r->addr.sec, r->addr.off - r->shift};
          elf.ReplaceData(P, r->callBytes.data(),
                          static_cast<uint32_t>(r->callBytes.size()),
                          r->length);
          uint32_t sym;
          auto s = symbolOf.find(r->insertion);
          if (s != symbolOf.end()) {
            sym = s->second;
          } else {
            // The body is defined in another object. A symbol with section index 0 is undefined in
            // ELF and left to the linker; it is remembered so that further calls in this file
            // share it.
            sym =
                elf.CreateSymbol(nameOf(r->insertion).c_str() + 1, 0, 0, 0x10);
            symbolOf[r->insertion] = sym;
          }
          addReloc(static_cast<uint8_t>(w.callRelocType), P, sym, 0);
          for (const RelocInfo *x : r->relocs) {
            // The bytes these relocations patched are gone. The entries are turned into no-ops
            // instead of being removed, so the indices by which ApplyFixups addresses the others
            // stay correct.
            SecOff entry{x->key.relSection, x->key.index};
            elf.SetRelocOffset(entry, 0);
            elf.SetRelocType(entry, w.noneRelocType);
          }
        }
  }

  // The cases write the originally read value less the adjustment rather than changing what the
  // file holds now, so the result does not depend on the edits made before.
  void ApplyFixups() {
    auto g = w.fixupGroups.find(file);
    if (g == w.fixupGroups.end())
      return;
    for (const auto &[obj, list] : g->second)
      for (const Fixup &f : list) {
        if (!f.valid)
          continue;
        switch (f.type) {
        case Fixup::RelocOffset: {
          const RelocInfo *x = f.reloc();
          elf.SetRelocOffset(SecOff{x->key.relSection, x->key.index},
                             x->place.off - f.adjust);
          break;
        }
        case Fixup::RelocTarget: {
          const RelocInfo *x = f.reloc();
          elf.SetRelocAddend(SecOff{x->key.relSection, x->key.index},
                             adjustedAddend(*x, f.adjust));
          break;
        }
        case Fixup::SymbolValue: {
          const SymbolInfo *s = f.symbol();
          elf.UpdateSymbol(SecOff{s->key.symtab, s->key.index},
                           ElfWriter::SetValue(s->value - f.adjust));
          break;
        }
        case Fixup::SymbolSize: {
          const SymbolInfo *s = f.symbol();
          elf.UpdateSymbol(SecOff{s->key.symtab, s->key.index},
                           ElfWriter::SetSize(s->size - f.adjust));
          break;
        }
        default:
          PA_THROW_IN("ApplyFixups", "Unknown Fixup type");
        }
      }
  }

  void AddStackDescriptors() {
    for (const auto &[e, sym] : symbolOf) {
      // Symbols of bodies defined in another file are passed over, so a body is described once,
      // beside its definition.
      if (e->addr.file != file)
        continue;
      // The record starts with four zero bytes that the address relocation refers to, followed by
      // the name and ten zero bytes. A 10-character name makes a 24-byte record, so the next one
      // starts at offset 24.
      descriptorRelocs.emplace_back(static_cast<uint32_t>(records.size()), sym);
      const std::string &N = nameOf(e);
      records.insert(records.end(), 4, 0);
      records.insert(records.end(), N.begin() + 1, N.end());
      records.insert(records.end(), 10,
                     0); // the name's NUL, eight 0 bytes, one 0 byte
    }
    if (records.empty())
      return;
    uint32_t index = 0;
    // An object that has the header section keeps it; a second one is not added.
    if (!elf.FindFirstSection(
            elf.ByNameTypeFlags(".stack.descriptors.hdr", SHT_PROGBITS, 0),
            index)) {
      header.assign(14, 0);
      header[0] = 0x0E;
      header[1] = 0x01;
      elf.CreateSection(".stack.descriptors.hdr", SHT_PROGBITS, 0, 14, 1, 1, 0,
                        0, header.data(), ELF_T_BYTE);
    }
    uint32_t D = 0, B = 0;
    if (elf.FindFirstSection(
            elf.ByNameTypeFlags(".stack.descriptors", SHT_PROGBITS, 0), D)) {
      // B is where the appended records begin in the existing section. For a new section it stays
      // 0, so B + off is right in both cases.
      B = elf.AppendData(D, records.data(),
                         static_cast<uint32_t>(records.size()));
    } else {
      D = elf.CreateSection(".stack.descriptors", SHT_PROGBITS, 0,
                            static_cast<uint32_t>(records.size()), 1, 1, 0, 0,
                            records.data(), ELF_T_BYTE);
    }
    for (const auto &[off, sym] : descriptorRelocs) {
      SecOff at{D, B + off};
      if (w.useRela)
        elf.CreateRelocInternal(w.addressRelocType, at, sym, 0);
      else
        elf.CreateRelocInternal(w.addressRelocType, at, sym);
    }
  }
};

} // namespace

std::vector<std::string> Write(const OutlineWriter &w, bool stackUsage) {
  std::vector<std::string> written;
  for (uint32_t file = 1; file <= w.objectPaths.size(); ++file) {
    // Objects without replacements are left alone and not reported. A file that holds an insertion
    // has a replacement too, since the insertion takes its file from the first occurrence.
    if (!w.replacementGroups.count(file))
      continue;
    ObjectRewrite o(w, file);
    // Insertions go first so that calls find the defined symbols; otherwise the replacements would
    // create undefined ones for bodies in this same file.
    o.ApplyInsertionEdits();
    o.ApplyReplacementEdits();
    o.ApplyFixups();
    if (stackUsage)
      o.AddStackDescriptors();
    // Saves while o and its header and records buffers are still alive, since the new sections
    // were given pointers to them.
    o.elf.Save();
    written.push_back(w.objectPaths[file - 1]);
  }
  return written;
}

} // namespace pa
