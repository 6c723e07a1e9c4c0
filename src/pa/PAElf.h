// The ELF layer of vexa-pa over libelf: ElfFile reads one object or the ELF32
// members of an archive (sections, names, data, symbols, relevant relocations);
// ElfWriter rewrites one relocatable ELF32 object in place.
#pragma once

#include "pa/PAException.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pa {

// A failed libelf call (or a check of the ELF layer itself). Takes over
// libelf's error number when made, which also clears libelf's error state.
class ElfErrorExn : public PAException {
public:
  ElfErrorExn(const std::string &message, std::string_view file, int line,
              std::string_view function)
      : PAException(message, file, line, function),
        elfError(static_cast<uint32_t>(elf_errno())) {}
  ~ElfErrorExn() override {}
  uint32_t elfError;
};

// Section index and offset: the last half of an Address, RelocKey or SymbolKey.
struct SecOff {
  uint32_t sec = 0;
  uint32_t off = 0;
};

// An open file descriptor, closed on destruction.
class FileHandle {
public:
  // open(2) with the given flags; the same value is passed as the mode.
  // Throws std::system_error when the file cannot be opened.
  FileHandle(const char *path, int flags);
  ~FileHandle();
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  int fd = -1;
  const char *path;
};

class ElfFile;

// The object being visited: a plain object or one archive member.
struct ElfObject {
  ElfFile *owner = nullptr;
  Elf *elf = nullptr;
  uint32_t offset =
      0; // member contents' offset in the archive; 0 for a plain object
  uint32_t size = 0; // member size; 0 for a plain object
  const char *name =
      nullptr; // member name or file path; null when no object is left
};

struct SectionRef {
  uint32_t index = 0;
  ElfObject object;
  Elf_Scn *section = nullptr;
  Elf32_Shdr *header = nullptr;
};

struct RelocationRecord {
  uint32_t sectionType = 0;       // SHT_REL or SHT_RELA
  uint32_t targetSection = 0;     // sh_info
  uint32_t entry = 0;             // index within its relocation section
  uint32_t offset = 0;            // r_offset
  uint32_t type = 0;              // low 8 bits of r_info
  uint32_t symbol = 0;            // r_info >> 8
  uint32_t addend = 0;            // r_addend (0 for SHT_REL)
  uint32_t relocationSection = 0; // index of the relocation section
  uint32_t symbolTable = 0;       // sh_link
};

// One input file: a lone ELF object, or an archive whose ELF32 members are
// presented one after the other in `current`.
class ElfFile {
public:
  ElfFile(const char *path, uint32_t fileIndex);
  ~ElfFile();
  ElfFile(const ElfFile &) = delete;
  ElfFile &operator=(const ElfFile &) = delete;

  // Advances to the next ELF32 member; current.name is null at the end.
  ElfFile &NextObject();
  // Offset and size of the current archive member; throw on a plain object.
  uint32_t currentObjectOffset() const;
  uint32_t currentObjectSize() const;

  const char *path;
  uint32_t fileIndex;
  FileHandle file;
  Elf *elf = nullptr;
  Elf *member = nullptr;
  ElfObject current;

private:
  void FillObject(Elf *memberElf);
  void visitMembers();
};

bool is32BitElf(Elf *elf);
size_t NumSections(Elf *elf);
SectionRef GetSection(const ElfObject &object, uint32_t index);
Elf_Data *GetData(Elf_Scn *section);
// The name at offset nameOffset of the section-name table; none when the
// offset or the text runs past the table.
std::optional<std::string_view> GetSectionNameInternal(Elf *elf,
                                                       uint32_t nameOffset);

// The object's first SHT_SYMTAB section, when it has one.
struct SymbolTableRef {
  uint32_t index = 0;
  Elf_Scn *section = nullptr;
  Elf32_Shdr *header = nullptr;
  Elf_Data *data = nullptr;
  uint32_t count = 0; // sh_size / sh_entsize
};
std::optional<SymbolTableRef> FindSymbolTable(const ElfObject &object);
// Symbol `index` of the table (gelf_getsym); throws "gelf_getsym" on failure.
GElf_Sym GetSymbol(const SymbolTableRef &table, uint32_t index);
// The symbol's name from the table's string table (sh_link); for a section
// symbol without a name, the name of its section. None when there is no name.
std::optional<std::string_view> GetSymbolName(const ElfObject &object,
                                              const SymbolTableRef &table,
                                              const GElf_Sym &sym);

// Walks the relocations that matter for outlining: those of SHT_REL/SHT_RELA
// sections patching an SHF_ALLOC section or ".stack.descriptors".
class RelocationIterator {
public:
  explicit RelocationIterator(Elf *elf) : elf(elf) {}
  void GetNextRelocationSection();
  bool GetCurrentRelocation();
  // Starts the walk and reads the first entry; false when there is none.
  bool First();
  // Advances to the next entry; false when the walk is over.
  bool Next();

  Elf *elf;
  uint64_t sectionIndex = 0;
  Elf_Scn *section = nullptr;
  Elf32_Shdr *header = nullptr;
  Elf_Data *data = nullptr;
  uint64_t count = 0;
  uint64_t current = 0;
  RelocationRecord record;
};

bool targetsRelevantSection(Elf *elf, const Elf32_Shdr &relocHeader);

// Rewrites one relocatable ELF32 object; the file changes only in Save.
class ElfWriter {
public:
  using SectionTest = std::function<bool(const Elf32_Shdr &)>;
  using SymbolModifier = std::function<void(GElf_Sym &)>;

  explicit ElfWriter(const char *path);
  ~ElfWriter();
  ElfWriter(const ElfWriter &) = delete;
  ElfWriter &operator=(const ElfWriter &) = delete;

  // Tests for FindFirstSection.
  SectionTest ByNameTypeFlags(std::string name, uint32_t type,
                              uint32_t flags) const;
  static SectionTest SymbolTableTest();
  static SectionTest RelocSectionFor(uint32_t type, uint32_t targetIndex);
  // Modifiers for UpdateSymbol.
  static SymbolModifier SetValue(uint32_t value);
  static SymbolModifier SetSize(uint32_t size);

  // `data` must stay alive until Save has run; AppendData copies its bytes.
  // The bytes of a section that ReplaceData changed are complete in `elf`
  // only once another operation reads that section, or in Save.
  uint32_t CreateSection(const char *name, uint32_t type, uint32_t flags,
                         uint32_t size, uint32_t entsize, uint32_t addralign,
                         uint32_t info, uint32_t link, void *data,
                         Elf_Type dataType);
  uint32_t AppendData(uint32_t sectionIndex, void *data, uint32_t size);
  Elf_Scn *FindFirstSection(const SectionTest &test, uint32_t &index);
  uint32_t CreateSymbol(const char *name, uint16_t sectionIndex, uint32_t size,
                        uint8_t info);
  void UpdateSymbol(SecOff symbol, const SymbolModifier &modifier);
  void CreateRelocInternal(uint8_t type, SecOff place, uint32_t symbol,
                           int32_t addend);                              // RELA
  void CreateRelocInternal(uint8_t type, SecOff place, uint32_t symbol); // REL
  void SetRelocOffset(SecOff entry, uint32_t offset);
  void SetRelocType(SecOff entry, uint8_t type);
  void SetRelocAddend(SecOff entry, int32_t addend);
  void ReplaceData(SecOff place, const uint8_t *bytes, uint32_t newLength,
                   uint32_t oldLength);
  void Save();

  FileHandle file;
  Elf *elf = nullptr;

private:
  // What the writer knows of a section it has appended to. libelf finds the
  // block after a given one by walking the section's list from its start, so
  // the running size is kept here, and appended bytes are gathered into
  // blocks the writer owns and grows instead of one block per append.
  struct AppendState {
    uint64_t size = 0;        // sum of d_size over the section's blocks
    Elf_Data *tail = nullptr; // the block that takes further appends
    std::vector<uint8_t> *tailBytes = nullptr;
  };

  void InitData(uint32_t index, void *data, uint32_t size, uint32_t align,
                Elf_Type type);
  Elf32_Shdr *relocHeader(const char *function, Elf_Scn *&scn, SecOff entry);
  template <class Entry>
  void createReloc(Entry entry, std::list<Entry> &store, uint32_t type,
                   uint32_t target, Elf_Type dataType);
  void SetRelocOffsetInternal(Elf_Scn *scn, bool rela, SecOff entry,
                              uint32_t offset);
  void SetRelocTypeInternal(Elf_Scn *scn, bool rela, SecOff entry,
                            uint8_t type);
  uint32_t findSymtab(const char *function);
  // The first relocation section of the type for the target section; 0 when
  // none.
  uint32_t findRelocSection(uint32_t type, uint32_t target);
  // Moves the rest of a section being swept down behind its last replacement.
  void finishSweep();
  void finishSweepOf(uint32_t section) {
    if (sweep && sweep->sec == section)
      finishSweep();
  }

  // The replacements of one section at rising offsets close their gaps in a
  // single pass over the bytes: those before `done` are final, those from
  // `from` to `end` still have to move down to `done`. The block's d_size is
  // always the final size. Anything that reads the section's bytes first
  // finishes the pass.
  struct Sweep {
    uint32_t sec = 0;
    Elf_Data *data = nullptr;
    size_t done = 0, from = 0, end = 0;
  };
  std::optional<Sweep> sweep;

  // RELA and REL entries handed to libelf as the first block of a new
  // relocation section; later entries are copied into the tail blocks.
  std::list<Elf32_Rela> relas;
  std::list<Elf32_Rel> rels;
  std::map<uint32_t, AppendState> appends;     // by section index
  std::list<std::vector<uint8_t>> tailBuffers; // the tail blocks' bytes
  // (type, target) -> first relocation section, once the sections were read;
  // section headers change only through this writer.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> relocSections;
  bool relocSectionsRead = false;
  uint32_t symtabIndex = 0; // the first symbol table, once found
};

} // namespace pa

// Throw an ElfErrorExn naming the enclosing function (or a given operation).
#define PA_THROW_ELF(msg)                                                      \
  throw ::pa::ElfErrorExn((msg), __FILE__, __LINE__, __func__)
#define PA_THROW_ELF_IN(func, msg)                                             \
  throw ::pa::ElfErrorExn((msg), __FILE__, __LINE__, (func))
