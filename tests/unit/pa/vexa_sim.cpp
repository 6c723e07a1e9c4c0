// The Vexa simulator of the outliner's behaviour tests: loader and
// interpreter. Instructions are recognised through the outliner's own
// decoder, so the simulator and the outliner agree on what each word is.
#include "vexa_sim.h"

#include "pa/arch/vexa/VEXAInstruction.h"

#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace vexasim {

namespace {

// Bit numbers of the status register, used as shift counts by flag() and setFlag(). A conditional
// branch carries the same number in its low three bits.
enum : uint8_t { C = 0, Z = 1, N = 2, V = 3, S = 4, H = 5, T = 6, I = 7 };

// ------------------------------------------------------------------ loader

struct ElfHandle {
  int fd = -1;
  Elf *elf = nullptr;
  explicit ElfHandle(const std::string &path) {
    elf_version(EV_CURRENT);
    fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
      throw std::runtime_error("cannot open " + path);
    elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF)
      throw std::runtime_error("not an ELF object: " + path);
  }
  ~ElfHandle() {
    if (elf)
      elf_end(elf);
    if (fd >= 0)
      ::close(fd);
  }
};

uint16_t halfword(const std::vector<uint8_t> &f, uint32_t at) { return uint16_t(f[at] | (f[at + 1] << 8)); }
void setHalfword(std::vector<uint8_t> &f, uint32_t at, uint16_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}

// Overwrites only the operand bits of the instruction at place and keeps its opcode. place and
// target are byte addresses in the laid-out code; a displacement that does not fit throws instead
// of being truncated.
void relocate(std::vector<uint8_t> &f, uint32_t type, uint32_t place, int64_t target) {
  if (place + 2 > f.size())
    throw std::runtime_error("relocation outside the code");
  // Counted in words from the end of the two-byte instruction: place 0x10 and target 0x20 give
  // (0x20 - 0x10 - 2) / 2 = 7, and a jump to itself gives -1.
  int64_t disp = (target - int64_t(place) - 2) / 2;
  switch (type) {
  case 0: // R_VEXA_NONE
    return;
  case 2: // R_VEXA_7_PCREL: conditional branches
    if (disp < -64 || disp > 63)
      throw std::runtime_error("branch out of range");
    setHalfword(f, place, uint16_t((halfword(f, place) & ~0x03F8u) | ((uint32_t(disp) & 0x7F) << 3)));
    return;
  case 3: // R_VEXA_13_PCREL: RJMP, RCALL
    if (disp < -2048 || disp > 2047)
      throw std::runtime_error("relative jump out of range");
    setHalfword(f, place, uint16_t((halfword(f, place) & 0xF000u) | (uint32_t(disp) & 0x0FFF)));
    return;
  case 18: { // R_VEXA_CALL: CALL, JMP with the word address
    if (place + 4 > f.size())
      throw std::runtime_error("relocation outside the code");
    uint32_t k = uint32_t(target / 2);
    // The word address is split: bit 16 goes to bit 0, bits 17 to 21 go to bits 4 to 8, and the
    // low half fills the second word. Target 0x20004 gives k = 0x10002, hence bit 0 set and a
    // second word of 2.
    setHalfword(f, place, uint16_t((halfword(f, place) & ~0x01F1u) | ((k >> 16) & 1) | (((k >> 17) & 0x1F) << 4)));
    setHalfword(f, place + 2, uint16_t(k));
    return;
  }
  default:
    throw std::runtime_error("relocation type " + std::to_string(type) + " not simulated");
  }
}

} // namespace

// Works in three passes whose order matters: placing the sections fixes their bases, the symbol
// pass turns those into addresses, and relocation needs both. Index 0 of the section table is the
// reserved null entry, so the loops start at 1.
Image loadObject(const std::string &path) {
  ElfHandle h(path);
  size_t count = 0;
  elf_getshdrnum(h.elf, &count);
  std::vector<int64_t> base(count, -1);
  Image img;
  for (size_t i = 1; i < count; ++i) {
    Elf_Scn *scn = elf_getscn(h.elf, i);
    GElf_Shdr sh;
    gelf_getshdr(scn, &sh);
    if (sh.sh_type != SHT_PROGBITS || !(sh.sh_flags & SHF_EXECINSTR))
      continue;
    // Instructions are addressed in words, so a section after an odd length is padded: 3 bytes of
    // code put the next base at 4.
    if (img.flash.size() % 2)
      img.flash.push_back(0);
    base[i] = int64_t(img.flash.size());
    Elf_Data *d = elf_getdata(scn, nullptr);
    if (d && d->d_buf)
      img.flash.insert(img.flash.end(), static_cast<uint8_t *>(d->d_buf),
                       static_cast<uint8_t *>(d->d_buf) + d->d_size);
  }
  // symbols: defined ones get their address; others count as 0
  std::vector<int64_t> symAddr;
  size_t symtabIndex = 0;
  for (size_t i = 1; i < count; ++i) {
    Elf_Scn *scn = elf_getscn(h.elf, i);
    GElf_Shdr sh;
    gelf_getshdr(scn, &sh);
    if (sh.sh_type != SHT_SYMTAB)
      continue;
    symtabIndex = i;
    Elf_Data *d = elf_getdata(scn, nullptr);
    size_t n = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
    for (size_t k = 0; k < n; ++k) {
      GElf_Sym s;
      gelf_getsym(d, int(k), &s);
      // -1 marks a symbol without an address in the placed code. It is still pushed, because
      // relocations find their symbol by its index in symAddr.
      int64_t a = -1;
      if (s.st_shndx > 0 && s.st_shndx < count && base[s.st_shndx] >= 0)
        a = base[s.st_shndx] + int64_t(s.st_value);
      symAddr.push_back(a);
      const char *name = elf_strptr(h.elf, sh.sh_link, s.st_name);
      if (a >= 0 && name && *name && GELF_ST_TYPE(s.st_info) != STT_SECTION)
        img.symbols.emplace(name, uint32_t(a));
    }
  }
  for (size_t i = 1; i < count; ++i) {
    Elf_Scn *scn = elf_getscn(h.elf, i);
    GElf_Shdr sh;
    gelf_getshdr(scn, &sh);
    if (sh.sh_type != SHT_RELA && sh.sh_type != SHT_REL)
      continue;
    if (sh.sh_info >= count || base[sh.sh_info] < 0 || sh.sh_link != symtabIndex)
      continue;
    Elf_Data *d = elf_getdata(scn, nullptr);
    size_t n = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
    for (size_t k = 0; k < n; ++k) {
      GElf_Rela r{};
      if (sh.sh_type == SHT_RELA) {
        gelf_getrela(d, int(k), &r);
      } else {
        GElf_Rel rel;
        gelf_getrel(d, int(k), &rel);
        r.r_offset = rel.r_offset;
        r.r_info = rel.r_info;
      }
      uint32_t type = uint32_t(GELF_R_TYPE(r.r_info));
      size_t sym = GELF_R_SYM(r.r_info);
      // Tested before the symbol, since a no-op relocation may refer to the undefined symbol 0 and
      // would otherwise throw.
      if (type == 0)
        continue;
      if (sym >= symAddr.size() || symAddr[sym] < 0)
        throw std::runtime_error("relocation against an undefined symbol");
      relocate(img.flash, type, uint32_t(base[sh.sh_info] + int64_t(r.r_offset)), symAddr[sym] + r.r_addend);
    }
  }
  return img;
}

State initialState() {
  State s;
  s.sp = kStackTop;
  s.data.assign(kDataSize, 0);
  return s;
}

namespace {

// ------------------------------------------------------------- interpreter

struct Machine {
  const Image &img;
  State st;
  uint32_t pc = 0; // byte address
  std::string fault;

  bool flag(int b) const { return (st.sreg >> b) & 1; }
  void setFlag(int b, bool v) { st.sreg = uint8_t(v ? st.sreg | (1u << b) : st.sreg & ~(1u << b)); }
  // S is derived from N and V, so V must be up to date before this is called.
  void setNZS(uint8_t r) {
    setFlag(N, r & 0x80);
    setFlag(Z, r == 0);
    setFlag(S, flag(N) != flag(V));
  }
  void logic(uint8_t &d, uint8_t v) {
    d = v;
    setFlag(V, false);
    setNZS(d);
  }
  // 0x7F + 1 gives 0x80: the low nibbles carry, so H is set; both operands differ in sign from the
  // result, so V is set; N is set too, which leaves S clear, and C stays clear.
  uint8_t add(uint8_t a, uint8_t b, bool carry) {
    unsigned r = unsigned(a) + b + carry;
    uint8_t res = uint8_t(r);
    setFlag(H, ((a & 0xF) + (b & 0xF) + carry) > 0xF);
    setFlag(C, r > 0xFF);
    setFlag(V, ((a ^ res) & (b ^ res) & 0x80) != 0);
    setNZS(res);
    return res;
  }
  // a - b - borrow; keepZ for the carry forms, which only clear Z
  uint8_t sub(uint8_t a, uint8_t b, bool borrow, bool keepZ) {
    int r = int(a) - int(b) - int(borrow);
    uint8_t res = uint8_t(r);
    // Z is saved before setNZS overwrites it. Comparing 0x0001 with 0 byte by byte, the low byte
    // clears Z and the equal high bytes must not set it again.
    bool z = flag(Z);
    setFlag(H, (int(a & 0xF) - int(b & 0xF) - int(borrow)) < 0);
    setFlag(C, r < 0);
    setFlag(V, ((a ^ b) & (a ^ res) & 0x80) != 0);
    setNZS(res);
    if (keepZ)
      setFlag(Z, res == 0 && z);
    setFlag(S, flag(N) != flag(V));
    return res;
  }
  bool memOk(uint32_t a) {
    if (a < 0x100 || a >= kDataSize) {
      fault = "data access outside SRAM at " + std::to_string(a);
      return false;
    }
    return true;
  }
  // Stores first and decrements afterwards, so sp names the next free byte: from 0x8FF the value
  // lands at 0x8FF and sp becomes 0x8FE. pop() mirrors this by incrementing first.
  void push(uint8_t v) {
    if (memOk(st.sp))
      st.data[st.sp] = v;
    st.sp = uint16_t(st.sp - 1);
  }
  uint8_t pop() {
    st.sp = uint16_t(st.sp + 1);
    return memOk(st.sp) ? st.data[st.sp] : 0;
  }
  // Past the end it yields 0xFFFF rather than reading outside flash, which lets a skip at the last
  // instruction ask for a length.
  uint16_t word(uint32_t at) const { return at + 1 < img.flash.size() ? halfword(img.flash, at) : 0xFFFF; }
  uint32_t lengthAt(uint32_t at) const { return pa::vexaInsnLength(word(at)); }

  // One instruction; false when the machine stops.
  bool step(uint32_t returnSentinel);
};

int regD(uint16_t w) { return (w >> 4) & 0x1F; }
int regR(uint16_t w) { return (w & 0xF) | ((w >> 5) & 0x10); }
int regHi(uint16_t w) { return 16 + ((w >> 4) & 0xF); }
// The byte is split around the register field: 0xE12F holds 0x1F here and register 18 in regHi().
uint8_t imm8(uint16_t w) { return uint8_t(((w >> 4) & 0xF0) | (w & 0xF)); }
// Moves the seven-bit field to the top of a byte and shifts back arithmetically to extend the
// sign: 0x7F becomes 0xFE, that is -2, then -1.
int branchDisp(uint16_t w) { return int8_t(uint8_t(((w >> 3) & 0x7F) << 1)) >> 1; }
int jumpDisp(uint16_t w) { return int16_t(uint16_t((w & 0xFFF) << 4)) >> 4; }

// The mnemonic from the decoder's text selects the operation, while operands come from the raw
// word. next starts at the following instruction, and only skips, branches, calls, jumps and
// returns change it. False means either a fault or the return to the sentinel; fault tells them
// apart.
bool Machine::step(uint32_t returnSentinel) {
  if (pc + 2 > img.flash.size()) {
    fault = "execution outside the code at " + std::to_string(pc);
    return false;
  }
  const uint8_t *p = img.flash.data() + pc;
  // DecodeVexa receives a bare pointer, so the whole instruction must be inside flash before it is
  // called.
  if (pc + pa::vexaInsnLength(halfword(img.flash, pc)) > img.flash.size()) {
    fault = "instruction cut off at " + std::to_string(pc);
    return false;
  }
  pa::VEXAInstruction insn = pa::DecodeVexa(p);
  std::string_view text(insn.row.text);
  std::string_view m = text.substr(0, text.find(' '));
  uint16_t w = halfword(img.flash, pc);
  uint32_t next = pc + insn.Length();
  uint8_t *r = st.r.data();
  // Adds the length of the skipped instruction, so a two-word CALL is stepped over whole.
  auto skipNext = [&] { next += lengthAt(next); };

  if (m == "NOP") {
  } else if (m == "LDI") {
    r[regHi(w)] = imm8(w);
  } else if (m == "MOV") {
    r[regD(w)] = r[regR(w)];
  } else if (m == "ADD") {
    r[regD(w)] = add(r[regD(w)], r[regR(w)], false);
  } else if (m == "ADC") {
    r[regD(w)] = add(r[regD(w)], r[regR(w)], flag(C));
  } else if (m == "SUB") {
    r[regD(w)] = sub(r[regD(w)], r[regR(w)], false, false);
  } else if (m == "SBC") {
    r[regD(w)] = sub(r[regD(w)], r[regR(w)], flag(C), true);
  } else if (m == "SUBI") {
    r[regHi(w)] = sub(r[regHi(w)], imm8(w), false, false);
  } else if (m == "SBCI") {
    r[regHi(w)] = sub(r[regHi(w)], imm8(w), flag(C), true);
  } else if (m == "CP") {
    sub(r[regD(w)], r[regR(w)], false, false);
  } else if (m == "CPC") {
    sub(r[regD(w)], r[regR(w)], flag(C), true);
  } else if (m == "CPI") {
    sub(r[regHi(w)], imm8(w), false, false);
  } else if (m == "AND") {
    logic(r[regD(w)], r[regD(w)] & r[regR(w)]);
  } else if (m == "OR") {
    logic(r[regD(w)], r[regD(w)] | r[regR(w)]);
  } else if (m == "EOR") {
    logic(r[regD(w)], r[regD(w)] ^ r[regR(w)]);
  } else if (m == "ANDI") {
    logic(r[regHi(w)], r[regHi(w)] & imm8(w));
  } else if (m == "ORI") {
    logic(r[regHi(w)], r[regHi(w)] | imm8(w));
  } else if (m == "COM") {
    logic(r[regD(w)], uint8_t(~r[regD(w)]));
    setFlag(C, true);
  } else if (m == "NEG") {
    r[regD(w)] = sub(0, r[regD(w)], false, false);
  } else if (m == "INC" || m == "DEC") {
    uint8_t &d = r[regD(w)];
    // V depends on the value before the change, and setNZS needs it for S. C is left alone.
    setFlag(V, m == "INC" ? d == 0x7F : d == 0x80);
    d = uint8_t(m == "INC" ? d + 1 : d - 1);
    setNZS(d);
  } else if (m == "LSR" || m == "ROR" || m == "ASR") {
    uint8_t &d = r[regD(w)];
    // The outgoing bit and, for ROR, the old carry are read before C is overwritten.
    bool out = d & 1;
    uint8_t top = m == "ROR" ? uint8_t(flag(C) << 7) : m == "ASR" ? uint8_t(d & 0x80) : 0;
    d = uint8_t((d >> 1) | top);
    setFlag(C, out);
    // setNZS does not fit here: V comes from the new N and C, and S in turn from V.
    setFlag(N, d & 0x80);
    setFlag(Z, d == 0);
    setFlag(V, flag(N) != flag(C));
    setFlag(S, flag(N) != flag(V));
  } else if (m == "SWAP") {
    uint8_t &d = r[regD(w)];
    d = uint8_t((d << 4) | (d >> 4));
  } else if (m == "SEC" || m == "CLC" || m == "SEZ" || m == "CLZ" || m == "SET" || m == "CLT") {
    int bit = m[2] == 'C' ? C : m[2] == 'Z' ? Z : T;
    setFlag(bit, m[0] == 'S');
  } else if (m == "BST") {
    setFlag(T, (r[regD(w)] >> (w & 7)) & 1);
  } else if (m == "BLD") {
    uint8_t &d = r[regD(w)];
    d = uint8_t(flag(T) ? d | (1u << (w & 7)) : d & ~(1u << (w & 7)));
  } else if (m == "PUSH") {
    push(r[regD(w)]);
  } else if (m == "POP") {
    r[regD(w)] = pop();
  } else if (m == "LDS" && insn.Length() == 4) {
    uint16_t a = word(pc + 2);
    if (memOk(a))
      r[regD(w)] = st.data[a];
  } else if (m == "STS" && insn.Length() == 4) {
    uint16_t a = word(pc + 2);
    if (memOk(a))
      st.data[a] = r[regD(w)];
  } else if (m == "CPSE") {
    if (r[regD(w)] == r[regR(w)])
      skipNext();
  } else if (m == "SBRC" || m == "SBRS") {
    bool set = (r[regD(w)] >> (w & 7)) & 1;
    if (set == (m == "SBRS"))
      skipNext();
  } else if (m.substr(0, 2) == "BR" && m != "BREAK") {
    // every conditional branch is BRBS or BRBC of one status bit
    bool want = !(w & 0x0400);
    if (flag(w & 7) == want)
      next = uint32_t(int64_t(pc) + 2 + 2 * branchDisp(w));
  } else if (m == "RJMP") {
    next = uint32_t(int64_t(pc) + 2 + 2 * jumpDisp(w));
  } else if (m == "RCALL" || m == "CALL") {
    uint32_t ret = next / 2;
    // Low byte first, so RET pops the high byte first. With next = 0x0246 the word address 0x0123
    // is pushed as 0x23, then 0x01.
    push(uint8_t(ret));
    push(uint8_t(ret >> 8));
    next = m == "CALL" ? 2 * ((uint32_t(w & 1) << 16) | (uint32_t((w >> 4) & 0x1F) << 17) | word(pc + 2))
                       : uint32_t(int64_t(pc) + 2 + 2 * jumpDisp(w));
  } else if (m == "JMP") {
    next = 2 * ((uint32_t(w & 1) << 16) | (uint32_t((w >> 4) & 0x1F) << 17) | word(pc + 2));
  } else if (m == "RET") {
    uint32_t hi = pop(), lo = pop();
    next = 2 * ((hi << 8) | lo);
    // Both pops have already moved sp, so a balanced run ends with the stack pointer it started
    // with.
    if (next == returnSentinel)
      return false;
  } else {
    fault = "instruction not simulated: " + std::string(text) + " at " + std::to_string(pc);
    return false;
  }
  pc = next;
  return fault.empty();
}

} // namespace

Outcome run(const Image &image, const std::string &entry, const State &initial, uint64_t stepLimit) {
  Outcome out;
  auto e = image.symbols.find(entry);
  if (e == image.symbols.end()) {
    out.fault = "no symbol " + entry;
    return out;
  }
  Machine mc{image, initial, 0, {}};
  // the entry returns to an address past the code, which ends the run
  uint32_t sentinel = uint32_t((image.flash.size() + 2) & ~1u);
  // Same byte order as a call. Ten bytes of code give sentinel 12, pushed as word address 6, an
  // address no instruction can be fetched from.
  mc.push(uint8_t(sentinel / 2));
  mc.push(uint8_t((sentinel / 2) >> 8));
  mc.pc = e->second;
  while (out.steps < stepLimit) {
    ++out.steps;
    if (!mc.step(sentinel)) {
      out.finished = mc.fault.empty();
      break;
    }
  }
  if (out.steps >= stepLimit && mc.fault.empty())
    mc.fault = "step limit reached";
  out.fault = mc.fault;
  out.state = mc.st;
  return out;
}

} // namespace vexasim
