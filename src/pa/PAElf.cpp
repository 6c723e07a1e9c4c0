// The ELF layer of vexa-pa: reading objects and archive members, and the
// in-place writer. Every failed libelf call becomes an ElfErrorExn naming it.
#include "pa/PAElf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace pa {

// ---------------------------------------------------------------- FileHandle

FileHandle::FileHandle(const char *p, int flags) : path(p) {
  fd = ::open(path, flags, flags);
  if (fd < 0)
    throw std::system_error(errno, std::system_category(), path ? path : "");
}

FileHandle::~FileHandle() {
  if (fd >= 0)
    ::close(fd);
}

// ------------------------------------------------------------------- ElfFile

ElfFile::ElfFile(const char *p, uint32_t index)
    : path(p), fileIndex(index), file(p, O_RDONLY) {
  current.owner = this;
  elf_version(EV_CURRENT);
  elf = elf_begin(file.fd, ELF_C_READ, nullptr);
  if (!elf)
    PA_THROW_ELF("elf_begin");
  try {
    switch (elf_kind(elf)) {
    case ELF_K_ELF:
      current.elf = elf;
      if (is32BitElf(elf))
        current.name = path;
      break;
    case ELF_K_AR:
      visitMembers();
      break;
    default:
      PA_THROW_ELF("Not an ELF file");
    }
  } catch (...) {
    // the destructor does not run for an unfinished object
    if (member)
      elf_end(member);
    elf_end(elf);
    throw;
  }
}

ElfFile::~ElfFile() {
  if (member)
    elf_end(member);
  if (elf)
    elf_end(elf);
}

// Takes members until one is an ELF32 object. Members that are no ELF object
// at all (the symbol index "/", the long-name table "//", text files) are
// passed over before their identification is read, like members of another
// class.
void ElfFile::visitMembers() {
  for (;;) {
    Elf *m = elf_begin(file.fd, ELF_C_READ, elf);
    if (!m) {
      member = nullptr;
      current.name = nullptr;
      return;
    }
    if (elf_kind(m) == ELF_K_ELF) {
      bool is32;
      try {
        is32 = is32BitElf(m);
      } catch (...) {
        elf_end(m);
        throw;
      }
      if (is32) {
        member = m;
        FillObject(m);
        return;
      }
    }
    elf_next(m);
    elf_end(m);
  }
}

ElfFile &ElfFile::NextObject() {
  if (!member) {
    current.name = nullptr;
    return *this;
  }
  elf_next(member);
  elf_end(member);
  member = nullptr;
  visitMembers();
  return *this;
}

uint32_t ElfFile::currentObjectOffset() const {
  if (!member)
    PA_THROW_ELF("Not an archive file");
  return current.offset;
}

uint32_t ElfFile::currentObjectSize() const {
  if (!member)
    PA_THROW_ELF("Not an archive file");
  return current.size;
}

void ElfFile::FillObject(Elf *m) {
  current.elf = m;
  Elf_Arhdr *hdr = elf_getarhdr(m);
  if (!hdr)
    PA_THROW_ELF("elf_getarhdr");
  current.name = hdr->ar_name;
  int64_t base = elf_getbase(m);
  if (base < 0)
    throw std::out_of_range("elf_getbase offset was negative");
  if (base > int64_t(UINT32_MAX))
    throw std::out_of_range("elf_getbase offset too large");
  current.offset = static_cast<uint32_t>(base);
  current.size = static_cast<uint32_t>(hdr->ar_size);
}

bool is32BitElf(Elf *e) {
  char *ident = elf_getident(e, nullptr);
  if (!ident)
    PA_THROW_ELF("elf_getident");
  return ident[EI_CLASS] == ELFCLASS32;
}

size_t NumSections(Elf *e) {
  size_t n = 0;
  if (elf_getshdrnum(e, &n) != 0)
    PA_THROW_ELF("elf_getshdrnum");
  return n;
}

SectionRef GetSection(const ElfObject &object, uint32_t index) {
  SectionRef ref;
  ref.index = index;
  ref.object = object;
  ref.section = elf_getscn(object.elf, index);
  if (!ref.section)
    PA_THROW_ELF("elf_getscn");
  ref.header = elf32_getshdr(ref.section);
  if (!ref.header)
    PA_THROW_ELF("elf32_getshdr");
  return ref;
}

Elf_Data *GetData(Elf_Scn *section) {
  Elf_Data *d = elf_getdata(section, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  return d;
}

// The NUL-terminated text at `off` of a data block, bounded by the block.
static std::optional<std::string_view> textAt(const Elf_Data *d, size_t off) {
  if (!d->d_buf || off >= d->d_size)
    return std::nullopt;
  const char *p = static_cast<const char *>(d->d_buf) + off;
  const void *nul = std::memchr(p, 0, d->d_size - off);
  if (!nul)
    return std::nullopt;
  return std::string_view(p, static_cast<const char *>(nul) - p);
}

std::optional<std::string_view> GetSectionNameInternal(Elf *e,
                                                       uint32_t nameOffset) {
  size_t strndx = 0;
  if (elf_getshdrstrndx(e, &strndx) != 0)
    PA_THROW_ELF("elf_getshdrstrndx");
  Elf_Scn *scn = elf_getscn(e, strndx);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *d = elf_getdata(scn, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  size_t off = nameOffset;
  while (off >= d->d_size) {
    off -= d->d_size;
    d = elf_getdata(scn, d);
    if (!d)
      return std::nullopt;
  }
  return textAt(d, off);
}

std::optional<SymbolTableRef> FindSymbolTable(const ElfObject &object) {
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(object.elf, scn)) != nullptr) {
    Elf32_Shdr *h = elf32_getshdr(scn);
    if (!h)
      PA_THROW_ELF("elf32_getshdr");
    if (h->sh_type != SHT_SYMTAB)
      continue;
    SymbolTableRef t;
    t.index = static_cast<uint32_t>(elf_ndxscn(scn));
    t.section = scn;
    t.header = h;
    t.data = elf_getdata(scn, nullptr);
    if (!t.data)
      PA_THROW_ELF("elf_getdata");
    if (h->sh_entsize == 0)
      PA_THROW_ELF("Invalid symbol entry size");
    t.count = h->sh_size / h->sh_entsize;
    return t;
  }
  return std::nullopt;
}

GElf_Sym GetSymbol(const SymbolTableRef &table, uint32_t index) {
  GElf_Sym sym;
  if (!gelf_getsym(table.data, static_cast<int>(index), &sym))
    PA_THROW_ELF("gelf_getsym");
  return sym;
}

std::optional<std::string_view> GetSymbolName(const ElfObject &object,
                                              const SymbolTableRef &table,
                                              const GElf_Sym &sym) {
  Elf_Scn *strscn = elf_getscn(object.elf, table.header->sh_link);
  if (!strscn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *d = elf_getdata(strscn, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  std::optional<std::string_view> name = textAt(d, sym.st_name);
  if (GELF_ST_TYPE(sym.st_info) == STT_SECTION && (!name || name->empty()) &&
      sym.st_shndx != 0) {
    SectionRef s = GetSection(object, sym.st_shndx);
    name = GetSectionNameInternal(object.elf, s.header->sh_name);
  }
  return name;
}

// --------------------------------------------------------------- relocations

bool targetsRelevantSection(Elf *e, const Elf32_Shdr &rh) {
  if (rh.sh_type != SHT_REL && rh.sh_type != SHT_RELA)
    return false;
  Elf_Scn *scn = elf_getscn(e, rh.sh_info);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf32_Shdr *h = elf32_getshdr(scn);
  if (!h)
    PA_THROW_ELF("elf32_getshdr");
  if (h->sh_flags & SHF_ALLOC)
    return true;
  std::optional<std::string_view> name = GetSectionNameInternal(e, h->sh_name);
  return name && *name == ".stack.descriptors";
}

// Relocation sections without entries are passed over: there is nothing in
// them to read. An entry size of 0 makes the object unreadable.
void RelocationIterator::GetNextRelocationSection() {
  data = nullptr;
  ++sectionIndex;
  for (;;) {
    section = elf_getscn(elf, sectionIndex);
    if (!section) {
      elf_errno(); // running off the end is no error
      return;
    }
    header = elf32_getshdr(section);
    if (!header) {
      section = nullptr;
      PA_THROW_ELF("elf32_getshdr");
    }
    if (targetsRelevantSection(elf, *header) && header->sh_size != 0) {
      if (header->sh_entsize == 0)
        PA_THROW_ELF("Invalid relocation entry size");
      data = elf_getdata(section, nullptr);
      if (!data)
        PA_THROW_ELF("elf_getdata");
      count = header->sh_size / header->sh_entsize;
      current = 0;
      if (count != 0)
        return;
      data = nullptr;
    }
    ++sectionIndex;
  }
}

bool RelocationIterator::GetCurrentRelocation() {
  if (!data)
    return false;
  record.sectionType = header->sh_type;
  record.targetSection = header->sh_info;
  record.entry = static_cast<uint32_t>(current);
  record.symbolTable = header->sh_link;
  record.relocationSection = static_cast<uint32_t>(sectionIndex);
  GElf_Xword info;
  if (header->sh_type == SHT_REL) {
    GElf_Rel r;
    if (!gelf_getrel(data, static_cast<int>(current), &r))
      PA_THROW_ELF("gelf_getrel");
    record.offset = static_cast<uint32_t>(r.r_offset);
    info = r.r_info;
    record.addend = 0;
  } else {
    GElf_Rela r;
    if (!gelf_getrela(data, static_cast<int>(current), &r))
      PA_THROW_ELF("gelf_getrela");
    record.offset = static_cast<uint32_t>(r.r_offset);
    info = r.r_info;
    record.addend = static_cast<uint32_t>(r.r_addend);
  }
  // ELF32 r_info: symbol in the high 24 bits, type in the low 8
  record.type = static_cast<uint32_t>(GELF_R_TYPE(info) & 0xff);
  record.symbol = static_cast<uint32_t>(GELF_R_SYM(info));
  return true;
}

bool RelocationIterator::First() {
  sectionIndex = 0;
  GetNextRelocationSection();
  if (GetCurrentRelocation())
    return true;
  *this = RelocationIterator(elf);
  return false;
}

bool RelocationIterator::Next() {
  ++current;
  if (current >= count)
    GetNextRelocationSection();
  if (GetCurrentRelocation())
    return true;
  *this = RelocationIterator(elf);
  return false;
}

// ----------------------------------------------------------------- ElfWriter

ElfWriter::ElfWriter(const char *path) : file(path, O_RDWR) {
  elf_version(EV_CURRENT);
  elf = elf_begin(file.fd, ELF_C_RDWR, nullptr);
  if (!elf)
    PA_THROW_ELF("elf_begin");
  // Only an object can take new sections: an archive is rewritten member by
  // member through copies, never in place.
  Elf_Kind k = elf_kind(elf);
  if (k != ELF_K_ELF) {
    ElfErrorExn e("Not an ELF file", __FILE__, __LINE__, "ElfWriter");
    elf_end(elf);
    elf = nullptr;
    throw e;
  }
  // libelf reads the section headers from the file on the first request;
  // made before any new section, it cannot mistake the new one for a stored
  // one.
  if (Elf_Scn *s = elf_getscn(elf, 0))
    elf32_getshdr(s);
  elf_errno();
}

ElfWriter::~ElfWriter() {
  if (elf)
    elf_end(elf);
}

ElfWriter::SectionTest ElfWriter::ByNameTypeFlags(std::string name,
                                                  uint32_t type,
                                                  uint32_t flags) const {
  Elf *e = elf;
  return [e, name = std::move(name), type, flags](const Elf32_Shdr &h) {
    if (h.sh_type != type || h.sh_flags != flags)
      return false;
    std::optional<std::string_view> n = GetSectionNameInternal(e, h.sh_name);
    return n && *n == name;
  };
}

ElfWriter::SectionTest ElfWriter::SymbolTableTest() {
  return [](const Elf32_Shdr &h) { return h.sh_type == SHT_SYMTAB; };
}

ElfWriter::SectionTest ElfWriter::RelocSectionFor(uint32_t type,
                                                  uint32_t target) {
  return [type, target](const Elf32_Shdr &h) {
    return h.sh_type == type && h.sh_info == target;
  };
}

ElfWriter::SymbolModifier ElfWriter::SetValue(uint32_t value) {
  return [value](GElf_Sym &s) { s.st_value = value; };
}

ElfWriter::SymbolModifier ElfWriter::SetSize(uint32_t size) {
  return [size](GElf_Sym &s) { s.st_size = size; };
}

uint32_t ElfWriter::CreateSection(const char *name, uint32_t type,
                                  uint32_t flags, uint32_t size,
                                  uint32_t entsize, uint32_t addralign,
                                  uint32_t info, uint32_t link, void *data,
                                  Elf_Type dataType) {
  Elf_Scn *scn = elf_newscn(elf);
  if (!scn)
    PA_THROW_ELF("elf_newscn");
  Elf32_Shdr *h = elf32_getshdr(scn);
  if (!h)
    PA_THROW_ELF("elf32_getshdr");
  h->sh_type = type;
  h->sh_flags = flags;
  h->sh_size = size;
  h->sh_entsize = entsize;
  h->sh_addralign = addralign;
  h->sh_info = info;
  h->sh_link = link;
  if (relocSectionsRead && (type == SHT_REL || type == SHT_RELA))
    if (size_t created = elf_ndxscn(scn))
      relocSections.try_emplace({type, info}, static_cast<uint32_t>(created));
  size_t strndx = 0;
  if (elf_getshdrstrndx(elf, &strndx) != 0)
    PA_THROW_ELF("elf_getshdrstrndx");
  Elf_Scn *strscn = elf_getscn(elf, strndx);
  if (!strscn)
    PA_THROW_ELF("elf_getscn");
  if (!elf32_getshdr(strscn))
    PA_THROW_ELF("elf32_getshdr");
  h->sh_name =
      AppendData(static_cast<uint32_t>(strndx), const_cast<char *>(name),
                 static_cast<uint32_t>(std::strlen(name) + 1));
  size_t index = elf_ndxscn(scn);
  if (index == 0)
    PA_THROW_ELF("elf_ndxscn");
  InitData(static_cast<uint32_t>(index), data, size, addralign, dataType);
  return static_cast<uint32_t>(index);
}

void ElfWriter::InitData(uint32_t index, void *data, uint32_t size,
                         uint32_t align, Elf_Type type) {
  Elf_Scn *scn = elf_getscn(elf, index);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *d = elf_newdata(scn);
  if (!d)
    PA_THROW_ELF("elf_newdata");
  d->d_align = align;
  d->d_buf = data;
  d->d_size = size;
  d->d_type = type;
}

// The offset returned is the sum of the sizes of the blocks before the new
// bytes, as libelf lays them out when no alignment padding falls between
// them. An append joins the tail block only where libelf would put no
// padding before it either, so the layout is the one of one block per append.
uint32_t ElfWriter::AppendData(uint32_t sectionIndex, void *data,
                               uint32_t size) {
  Elf_Scn *scn = elf_getscn(elf, sectionIndex);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *first = elf_getdata(scn, nullptr);
  if (!first)
    PA_THROW_ELF("elf_getdata");
  auto [it, fresh] = appends.try_emplace(sectionIndex);
  AppendState &st = it->second;
  if (fresh)
    for (Elf_Data *d = first; d; d = elf_getdata(scn, d))
      st.size += d->d_size;
  elf_errno(); // the end of the walk is no error
  finishSweepOf(sectionIndex);
  uint64_t offset = st.size;
  size_t align = first->d_align;
  bool joins =
      st.tail && (align == 1 || (align > 1 && (align & (align - 1)) == 0 &&
                                 st.tail->d_size % align == 0));
  if (!joins) {
    // libelf places a new block at the section's alignment: the bytes land
    // there, and so must every offset handed back for them.
    if (align > 1 && (align & (align - 1)) == 0)
      offset = (offset + align - 1) & ~static_cast<uint64_t>(align - 1);
    st.size = offset;
    Elf_Data *nd = elf_newdata(scn);
    if (!nd)
      PA_THROW_ELF("elf_newdata");
    nd->d_align = first->d_align;
    nd->d_type = first->d_type;
    nd->d_version = first->d_version;
    nd->d_off = first->d_off;
    nd->d_buf = nullptr;
    nd->d_size = 0;
    st.tail = nd;
    st.tailBytes = &tailBuffers.emplace_back();
  }
  if (size != 0) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    st.tailBytes->insert(st.tailBytes->end(), bytes, bytes + size);
  }
  // the vector may have moved: libelf reads the block only in Save
  st.tail->d_buf = st.tailBytes->empty() ? nullptr : st.tailBytes->data();
  st.tail->d_size = st.tailBytes->size();
  st.size += size;
  return static_cast<uint32_t>(offset);
}

Elf_Scn *ElfWriter::FindFirstSection(const SectionTest &test, uint32_t &index) {
  if (sweep)
    finishSweep(); // a test may read section names
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    Elf32_Shdr *h = elf32_getshdr(scn);
    if (!h)
      PA_THROW_ELF("elf32_getshdr");
    if (test(*h)) {
      index = static_cast<uint32_t>(elf_ndxscn(scn));
      return scn;
    }
  }
  return nullptr;
}

// New sections come after every existing one, so the first symbol table,
// once found, stays the first.
uint32_t ElfWriter::findSymtab(const char *function) {
  if (symtabIndex != 0)
    return symtabIndex;
  uint32_t index = 0;
  if (!FindFirstSection(SymbolTableTest(), index))
    PA_THROW_IN(function, "Unable to find symtab section");
  symtabIndex = index;
  return index;
}

// The same answer as FindFirstSection with RelocSectionFor, from one pass
// over the sections kept up to date by CreateSection.
uint32_t ElfWriter::findRelocSection(uint32_t type, uint32_t target) {
  if (!relocSectionsRead) {
    Elf_Scn *scn = nullptr;
    while ((scn = elf_nextscn(elf, scn)) != nullptr) {
      Elf32_Shdr *h = elf32_getshdr(scn);
      if (!h)
        PA_THROW_ELF_IN("FindFirstSection", "elf32_getshdr");
      if (h->sh_type == SHT_REL || h->sh_type == SHT_RELA)
        relocSections.try_emplace({h->sh_type, h->sh_info},
                                  static_cast<uint32_t>(elf_ndxscn(scn)));
    }
    relocSectionsRead = true;
  }
  auto it = relocSections.find({type, target});
  return it == relocSections.end() ? 0 : it->second;
}

uint32_t ElfWriter::CreateSymbol(const char *name, uint16_t sectionIndex,
                                 uint32_t size, uint8_t info) {
  uint32_t symtab = findSymtab("CreateSymbol");
  Elf_Scn *scn = elf_getscn(elf, symtab);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf32_Shdr *h = elf32_getshdr(scn);
  if (!h)
    PA_THROW_ELF("elf32_getshdr");
  uint32_t nameOff = AppendData(h->sh_link, const_cast<char *>(name),
                                static_cast<uint32_t>(std::strlen(name) + 1));
  Elf32_Sym s;
  s.st_name = nameOff;
  s.st_value = 0;
  s.st_size = size;
  s.st_info = info;
  s.st_other = 0;
  s.st_shndx = sectionIndex;
  uint32_t off = AppendData(symtab, &s, sizeof(Elf32_Sym));
  return off / sizeof(Elf32_Sym);
}

void ElfWriter::UpdateSymbol(SecOff symbol, const SymbolModifier &modifier) {
  uint32_t symtab = findSymtab("UpdateSymbol");
  finishSweepOf(symtab);
  Elf_Scn *scn = elf_getscn(elf, symtab);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *d = elf_getdata(scn, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  GElf_Sym s;
  if (!gelf_getsym(d, static_cast<int>(symbol.off), &s))
    PA_THROW_ELF("gelf_getsym");
  modifier(s);
  if (!gelf_update_sym(d, static_cast<int>(symbol.off), &s))
    PA_THROW_ELF("gelf_update_sym");
}

// A new relocation section takes the entry kept in `store` as its first
// block; later entries are appended to the section found for the target.
template <class Entry>
void ElfWriter::createReloc(Entry entry, std::list<Entry> &store, uint32_t type,
                            uint32_t target, Elf_Type dataType) {
  if (uint32_t index = findRelocSection(type, target)) {
    AppendData(index, &entry, sizeof entry);
    return;
  }
  Entry &r = store.emplace_back(entry);
  Elf_Scn *scn = elf_getscn(elf, target);
  if (!scn)
    PA_THROW_ELF_IN("CreateRelocInternal", "elf_getscn");
  Elf32_Shdr *th = elf32_getshdr(scn);
  if (!th)
    PA_THROW_ELF_IN("CreateRelocInternal", "elf32_getshdr");
  if (sweep)
    finishSweep(); // the name is read from the section-name table
  std::string name =
      (type == SHT_RELA ? ".rela" : ".rel") +
      std::string(GetSectionNameInternal(elf, th->sh_name).value_or(""));
  uint32_t symtab = findSymtab("CreateRelocInternal");
  CreateSection(name.c_str(), type, SHF_INFO_LINK, sizeof r, sizeof r, 4,
                target, symtab, &r, dataType);
}

void ElfWriter::CreateRelocInternal(uint8_t type, SecOff place, uint32_t symbol,
                                    int32_t addend) {
  Elf32_Rela entry;
  entry.r_offset = place.off;
  entry.r_info = ELF32_R_INFO(symbol, type);
  entry.r_addend = addend;
  createReloc(entry, relas, SHT_RELA, place.sec, ELF_T_RELA);
}

void ElfWriter::CreateRelocInternal(uint8_t type, SecOff place,
                                    uint32_t symbol) {
  Elf32_Rel entry;
  entry.r_offset = place.off;
  entry.r_info = ELF32_R_INFO(symbol, type);
  createReloc(entry, rels, SHT_REL, place.sec, ELF_T_REL);
}

// The header of the section holding a relocation entry, for `function`.
Elf32_Shdr *ElfWriter::relocHeader(const char *function, Elf_Scn *&scn,
                                   SecOff entry) {
  finishSweepOf(entry.sec);
  scn = elf_getscn(elf, entry.sec);
  if (!scn)
    PA_THROW_ELF_IN(function, "elf_getscn");
  Elf32_Shdr *h = elf32_getshdr(scn);
  if (!h)
    PA_THROW_ELF_IN(function, "elf32_getshdr");
  return h;
}

namespace {

// Reads entry number entry.off of a REL or RELA section, lets `edit` change
// it (as GElf_Rel or GElf_Rela) and writes it back.
template <class Edit>
void editRelocEntry(const char *function, Elf_Scn *scn, bool rela, SecOff entry,
                    Edit edit) {
  Elf_Data *d = elf_getdata(scn, nullptr);
  if (!d)
    PA_THROW_ELF_IN(function, "elf_getdata");
  int index = static_cast<int>(entry.off);
  bool ok;
  if (rela) {
    GElf_Rela r;
    if (!gelf_getrela(d, index, &r))
      PA_THROW_ELF_IN(function, "elf_getrel/elf_getrela");
    edit(r);
    ok = gelf_update_rela(d, index, &r);
  } else {
    GElf_Rel r;
    if (!gelf_getrel(d, index, &r))
      PA_THROW_ELF_IN(function, "elf_getrel/elf_getrela");
    edit(r);
    ok = gelf_update_rel(d, index, &r);
  }
  if (!ok)
    PA_THROW_ELF_IN(function, "elf_updaterel/elf_updaterela");
}

} // namespace

void ElfWriter::SetRelocOffsetInternal(Elf_Scn *scn, bool rela, SecOff entry,
                                       uint32_t offset) {
  editRelocEntry(__func__, scn, rela, entry,
                 [&](auto &r) { r.r_offset = offset; });
}

void ElfWriter::SetRelocTypeInternal(Elf_Scn *scn, bool rela, SecOff entry,
                                     uint8_t type) {
  editRelocEntry(__func__, scn, rela, entry, [&](auto &r) {
    r.r_info = GELF_R_INFO(GELF_R_SYM(r.r_info), type);
  });
}

void ElfWriter::SetRelocOffset(SecOff entry, uint32_t offset) {
  Elf_Scn *scn = nullptr;
  Elf32_Shdr *h = relocHeader(__func__, scn, entry);
  if (h->sh_type != SHT_RELA && h->sh_type != SHT_REL)
    PA_THROW("address is not in a reloc section");
  SetRelocOffsetInternal(scn, h->sh_type == SHT_RELA, entry, offset);
}

void ElfWriter::SetRelocType(SecOff entry, uint8_t type) {
  Elf_Scn *scn = nullptr;
  Elf32_Shdr *h = relocHeader(__func__, scn, entry);
  if (h->sh_type != SHT_RELA && h->sh_type != SHT_REL)
    PA_THROW("address is not in a reloc section");
  SetRelocTypeInternal(scn, h->sh_type == SHT_RELA, entry, type);
}

void ElfWriter::SetRelocAddend(SecOff entry, int32_t addend) {
  Elf_Scn *scn = nullptr;
  Elf32_Shdr *h = relocHeader(__func__, scn, entry);
  if (h->sh_type != SHT_RELA)
    PA_THROW("address is not in a reloca section");
  Elf_Data *d = elf_getdata(scn, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  GElf_Rela r;
  if (!gelf_getrela(d, static_cast<int>(entry.off), &r))
    PA_THROW_ELF("elf_getrela");
  r.r_addend = addend;
  if (!gelf_update_rela(d, static_cast<int>(entry.off), &r))
    PA_THROW_ELF("elf_updaterela");
}

// A range may end exactly at the end of the data (a loop closed by the
// section's last instruction); only a range running past it is refused.
// Replacements at rising offsets of one section move each byte at most once
// (see Sweep); one below the last replacement finishes the pass first.
void ElfWriter::ReplaceData(SecOff place, const uint8_t *bytes,
                            uint32_t newLength, uint32_t oldLength) {
  if (oldLength < newLength)
    PA_THROW("Replacement cannot be longer than original sequence");
  Elf_Scn *scn = elf_getscn(elf, place.sec);
  if (!scn)
    PA_THROW_ELF("elf_getscn");
  Elf_Data *d = elf_getdata(scn, nullptr);
  if (!d)
    PA_THROW_ELF("elf_getdata");
  if (uint64_t(place.off) + oldLength > d->d_size || !d->d_buf)
    PA_THROW("Cannot replace contents past section length");
  if (sweep &&
      (sweep->sec != place.sec || sweep->data != d || place.off < sweep->done))
    finishSweep();
  if (!sweep)
    sweep = Sweep{place.sec, d, 0, 0, d->d_size};
  Sweep &s = *sweep;
  uint8_t *buf = static_cast<uint8_t *>(d->d_buf);
  size_t kept =
      place.off - s.done; // the unchanged bytes since the last replacement
  std::memmove(buf + s.done, buf + s.from, kept);
  if (bytes && newLength)
    std::memmove(buf + place.off, bytes, newLength);
  s.from += kept + oldLength;
  s.done = place.off + newLength;
  d->d_size -= oldLength - newLength;
  if (auto it = appends.find(place.sec); it != appends.end())
    it->second.size -= oldLength - newLength;
  elf_flagdata(d, ELF_C_SET, ELF_F_DIRTY);
}

void ElfWriter::finishSweep() {
  Sweep &s = *sweep;
  uint8_t *buf = static_cast<uint8_t *>(s.data->d_buf);
  std::memmove(buf + s.done, buf + s.from, s.end - s.from);
  sweep.reset();
}

void ElfWriter::Save() {
  if (sweep)
    finishSweep();
  if (elf_update(elf, ELF_C_WRITE) == -1)
    PA_THROW_ELF("elf_update");
}

} // namespace pa
