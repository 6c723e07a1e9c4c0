// Registration and queries of the run's symbol and relocation tables.
#include "pa/SymbolTables.h"

#include "pa/PAException.h"

#include <sstream>

namespace pa {

// Keeps symbols and relocations in maps ordered by Address, so that lookups by place become binary
// searches. addSymbol and addReloc hand each record to one owning multimap and enter plain
// pointers to it in the other indexes. Keys are computed once at registration, so a record's
// place, value and symbol must be final before it is added.
std::string Address::str() const {
  std::ostringstream os;
  os << *this;
  return os.str();
}

std::ostream &operator<<(std::ostream &os, const Address &a) {
  return os << "Address(file: " << a.file << ", obj: " << a.obj
            << ", sec: " << a.sec << ", off: " << a.off << ")";
}

Address SymbolAddress(const SymbolInfo &sym) {
  return Address{sym.key.file, sym.key.obj, sym.section, sym.value};
}

Address RelocTarget(const RelocInfo &rel) {
  const SymbolInfo &s = *rel.symbol;
  // The sum wraps at 32 bits, which lets an addend act as negative: value 10 with addend
  // 0xFFFFFFFE gives offset 8.
  return Address{s.key.file, s.key.obj, s.section, s.value + rel.addend()};
}

SymbolInfo *SymbolTables::addSymbol(std::unique_ptr<SymbolInfo> sym) {
  SymbolInfo *p = sym.get();
  Address at = SymbolAddress(*p);
  symbolsByAddress.emplace(at, std::move(sym)); // equal keys: goes after them
  if (p->isFunction)
    functionSymbols.emplace(at, p); // first one at an address keeps it
  symbolsByKey.emplace(p->key, p);
  return p;
}

RelocInfo *SymbolTables::addReloc(std::unique_ptr<RelocInfo> rel) {
  RelocInfo *p = rel.get();
  relocsByAddress.emplace(p->place, std::move(rel));
  if (p->symbol)
    relocsByTarget.emplace(RelocTarget(*p), p);
  return p;
}

const char *SymbolTables::internName(std::string_view name) {
  auto it = symbolNames.find(name);
  if (it == symbolNames.end())
    it = symbolNames.emplace(name).first;
  // Set nodes do not move, so the pointer stays valid while other names are added.
  return it->c_str();
}

const SymbolTables::FunctionEntry *FindContainingFunction(const SymbolTables &t,
                                                          const Address &a) {
  auto it = t.functionSymbols.upper_bound(a);
  if (it == t.functionSymbols.begin())
    return nullptr;
  // Now the last function starting at or before a; only this one is tested.
  --it;
  const Address &k = it->first;
  if (k.file != a.file || k.obj != a.obj || k.sec != a.sec)
    return nullptr;
  // u32 arithmetic, as the offsets are: off - start < size
  if (a.off - k.off >= it->second->size)
    return nullptr;
  return &*it;
}

std::vector<RelocInfo *> GetRelocationsAt(const SymbolTables &t,
                                          const Address &a) {
  std::vector<RelocInfo *> out;
  auto [b, e] = t.relocsByAddress.equal_range(a);
  for (auto it = b; it != e; ++it)
    out.push_back(it->second.get());
  return out;
}

std::vector<RelocInfo *> GetRelocationsInRange(const SymbolTables &t,
                                               const Address &first,
                                               const Address &last) {
  std::vector<RelocInfo *> out;
  // With reversed bounds the loop could start beyond e and never meet it.
  if (last < first)
    return out;
  auto e = t.relocsByAddress.upper_bound(last);
  for (auto it = t.relocsByAddress.lower_bound(first); it != e; ++it)
    out.push_back(it->second.get());
  return out;
}

bool SymbolKindAt(const SymbolTables &t, const Address &a) {
  if (t.symbolsByAddress.empty())
    PA_THROW("no symbol governs " + a.str());
  auto it = t.symbolsByAddress.lower_bound(a);
  // The begin test also protects the decrement below, which needs an earlier entry. Among symbols
  // sharing address a, the first registered answers.
  if (it == t.symbolsByAddress.begin() ||
      (it != t.symbolsByAddress.end() && it->first == a))
    return it->second->archFlag;
  --it;
  return it->second->archFlag;
}

} // namespace pa
