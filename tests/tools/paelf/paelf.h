// Test fixture builder: writes ELF relocatable objects (ELF32 of the Vexa
// machine by default) from hand-chosen section bytes, symbols and relocations,
// reads a small text description of one, and makes archives with the host ar.
#pragma once

#include <gelf.h>

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace paelf {

// The machine number the Vexa GNU tools stamp on their objects.
constexpr uint16_t kVexaMachine = 83;

struct Section {
  std::string name;
  uint32_t type = SHT_PROGBITS;
  uint32_t flags = SHF_ALLOC | SHF_EXECINSTR;
  uint32_t align = 2;
  std::vector<uint8_t> bytes;
  uint32_t nobitsSize = 0; // size of an SHT_NOBITS section
};

struct Symbol {
  std::string name;
  std::string section; // "" undefined, "*ABS*" absolute, else a section name
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t bind = STB_GLOBAL;
  uint8_t type = STT_FUNC;
  uint8_t other = 0;
};

struct Reloc {
  std::string section; // the section patched
  uint32_t offset = 0;
  uint8_t type = 0;
  // A symbol name; a section's name means its section symbol; "#N" is raw
  // symbol index N; "" is index 0.
  std::string symbol;
  int32_t addend = 0;
};

struct Object {
  std::vector<Section> sections;
  std::vector<Symbol> symbols;
  std::vector<Reloc> relocs;
  bool rela = true;           // relocation sections are SHT_RELA (else SHT_REL)
  bool sectionSymbols = true; // one local STT_SECTION symbol per section
  int elfClass = ELFCLASS32;
  uint16_t machine = kVexaMachine;
  uint32_t flags = 0;
};

// Symbol-table layout the builder uses: index 0 null, then one section symbol
// per section (when sectionSymbols), then the locals, then the rest in order.
// Relocation sections follow the user's sections, then .symtab, .strtab, .shstrtab.

// Writes the object; throws std::runtime_error on failure.
void writeObject(const std::string &path, const Object &obj);
// Parses the text description (see paelf_main.cpp) into an object.
Object parseObject(std::istream &in);
// Runs the host ar (fork and execv of /usr/bin/ar, "rc") to make an archive
// of the given member files, in order; throws on failure.
void writeArchive(const std::string &path, const std::vector<std::string> &members);

// "0e 94 00 00" -> bytes.
std::vector<uint8_t> hex(std::string_view text);
// Little-endian halfwords -> bytes.
std::vector<uint8_t> words(std::initializer_list<uint16_t> ws);

// Index of a section symbol / named symbol in the table the builder writes.
uint32_t symbolIndex(const Object &obj, const std::string &name);
// Index of a section in the written object (user sections start at 1).
uint32_t sectionIndex(const Object &obj, const std::string &name);

} // namespace paelf
