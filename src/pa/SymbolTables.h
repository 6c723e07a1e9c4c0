// Places, symbols and relocations of one PA run: the Address/SymbolKey/RelocKey
// value types, the SymbolInfo and RelocInfo records, the run's SymbolTables and
// the queries the program model and the writer ask of them.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pa {

// One byte of one input section: file number (1-based), archive member
// offset (0 for a plain object), section index and offset in its contents.
struct Address {
  uint32_t file = 0;
  uint32_t obj = 0;
  uint32_t sec = 0;
  uint32_t off = 0;
  auto operator<=>(const Address &) const = default;
  std::string str() const;
};
std::ostream &operator<<(std::ostream &os, const Address &a);

// A symbol: file, obj, symbol-table section index, symbol index.
struct SymbolKey {
  uint32_t file = 0;
  uint32_t obj = 0;
  uint32_t symtab = 0;
  uint32_t index = 0;
  auto operator<=>(const SymbolKey &) const = default;
};

// A relocation entry: file, obj, relocation section index, entry index.
struct RelocKey {
  uint32_t file = 0;
  uint32_t obj = 0;
  uint32_t relSection = 0;
  uint32_t index = 0;
  auto operator<=>(const RelocKey &) const = default;
};

struct SymbolInfo {
  SymbolKey key;
  const char *name =
      nullptr;          // interned in SymbolTables::symbolNames; null when none
  uint32_t size = 0;    // st_size
  uint32_t section = 0; // st_shndx
  uint32_t value = 0;   // st_value with bit 0 cleared
  bool archFlag = false;
  bool isFunction = false;
  uint32_t sectionVma = 0;
  bool noOutline = false;
  bool inCodeSection = false;
  bool sizeFixup = true;
};

// The type given to relocations the target does not know.
constexpr uint8_t R_VEXA_ME_TOO = 0x80;

struct RelocInfo {
  virtual ~RelocInfo() {}
  virtual bool hasAddend() const = 0;
  virtual uint32_t addend() const = 0;

  uint8_t type = 0;
  RelocKey key;
  Address place; // file, obj, patched section (sh_info), r_offset
  SymbolInfo *symbol = nullptr; // retained symbol under symbolKey, or none
  SymbolKey symbolKey;          // file, obj, sh_link, symbol index
  uint32_t sectionVma = 0;
  bool inCodeSection = false;
};

// An entry of an SHT_REL section: no addend.
struct RelInfo : RelocInfo {
  bool hasAddend() const override { return false; }
  uint32_t addend() const override { return 0; }
};

// An entry of an SHT_RELA section with its stored r_addend.
struct RelaInfo : RelocInfo {
  explicit RelaInfo(uint32_t a = 0) : storedAddend(a) {}
  bool hasAddend() const override { return true; }
  uint32_t addend() const override { return storedAddend; }
  uint32_t storedAddend;
};

struct SymbolTables {
  using FunctionMap = std::map<Address, SymbolInfo *>;
  using FunctionEntry = FunctionMap::value_type;

  // Every retained symbol by (file, obj, st_shndx, value); owns the records.
  std::multimap<Address, std::unique_ptr<SymbolInfo>> symbolsByAddress;
  // Function symbols only; the first registered at an address keeps it.
  FunctionMap functionSymbols;
  // The first record registered under a key keeps it.
  std::map<SymbolKey, SymbolInfo *> symbolsByKey;
  // Every relocation entry kept, by the place it patches; owns the records.
  std::multimap<Address, std::unique_ptr<RelocInfo>> relocsByAddress;
  // Entries with a symbol, by (symbol's file, obj, section, value + addend).
  std::multimap<Address, RelocInfo *> relocsByTarget;
  // Interned symbol names, each distinct text stored once.
  std::set<std::string, std::less<>> symbolNames;

  // Registers a symbol in symbolsByAddress, functionSymbols (functions only)
  // and symbolsByKey; returns the record, now owned by the tables.
  SymbolInfo *addSymbol(std::unique_ptr<SymbolInfo> sym);
  // Registers a relocation in relocsByAddress and, with a symbol, in
  // relocsByTarget.
  RelocInfo *addReloc(std::unique_ptr<RelocInfo> rel);
  // Returns the stored copy of a name, adding it when new.
  const char *internName(std::string_view name);
};

// The key of a symbol in symbolsByAddress: (file, obj, section, value).
Address SymbolAddress(const SymbolInfo &sym);
// The key of a relocation in relocsByTarget (needs a symbol).
Address RelocTarget(const RelocInfo &rel);

// The entry of functionSymbols whose function covers a, or null.
const SymbolTables::FunctionEntry *FindContainingFunction(const SymbolTables &t,
                                                          const Address &a);
// Every relocation patching exactly a, in table order.
std::vector<RelocInfo *> GetRelocationsAt(const SymbolTables &t,
                                          const Address &a);
// Every relocation whose place lies in [first, last], in table order.
std::vector<RelocInfo *> GetRelocationsInRange(const SymbolTables &t,
                                               const Address &first,
                                               const Address &last);
// archFlag of the symbol that governs a: the first symbol at a, else the last
// one before it, else (a before every symbol) the first of the table.
bool SymbolKindAt(const SymbolTables &t, const Address &a);

} // namespace pa
