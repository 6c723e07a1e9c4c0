// Vexa machine code: the instruction table as data, the first-match decoder
// and the operations of a decoded instruction.
#include "pa/arch/vexa/VEXAInstruction.h"

#include <bit>

#include "pa/PAException.h"
#include "pa/SymbolTables.h"

namespace pa {

// The table's order decides: the first matching row wins, so BRLO reads as
// BRCS, BRSH as BRCC, and the plain Y/Z loads and stores win over their
// displacement forms when the displacement is 0.
// One row a line, in columns.
// clang-format off
const std::array<VexaInsnRow, kVexaInsnRows> vexaInsnTable = {{
    {"ADC  Rd,Rr",      0, 16, 8, 0xFC00, 0x1C00, 2, 0x020F, 0x01F0},
    {"ADD  Rd,Rr",      1, 16, 8, 0xFC00, 0x0C00, 2, 0x020F, 0x01F0},
    {"ADIW Rd,K",       2, 16, 8, 0xFF00, 0x9600, 2, 0x00CF, 0x0030},
    {"AND  Rd,Rr",      3, 16, 8, 0xFC00, 0x2000, 2, 0x020F, 0x01F0},
    {"ANDI Rd,K",       4, 16, 8, 0xF000, 0x7000, 2, 0x0F0F, 0x00F0},
    {"ASR  Rd",         5, 16, 8, 0xFE0F, 0x9405, 1, 0x01F0, 0x0000},
    {"BLD  Rd,b",       6, 16, 1, 0xFE08, 0xF800, 2, 0x01F0, 0x0007},
    {"BRCC k",          7, 16, 5, 0xFC07, 0xF400, 1, 0x03F8, 0x0000},
    {"BRCS k",          8, 16, 5, 0xFC07, 0xF000, 1, 0x03F8, 0x0000},
    {"BREQ k",          9, 16, 5, 0xFC07, 0xF001, 1, 0x03F8, 0x0000},
    {"BRGE k",         10, 16, 5, 0xFC07, 0xF404, 1, 0x03F8, 0x0000},
    {"BRHC k",         11, 16, 5, 0xFC07, 0xF405, 1, 0x03F8, 0x0000},
    {"BRHS k",         12, 16, 5, 0xFC07, 0xF005, 1, 0x03F8, 0x0000},
    {"BRID k",         13, 16, 5, 0xFC07, 0xF407, 1, 0x03F8, 0x0000},
    {"BRIE k",         14, 16, 5, 0xFC07, 0xF007, 1, 0x03F8, 0x0000},
    {"BRLO k",         15, 16, 5, 0xFC07, 0xF000, 1, 0x03F8, 0x0000},
    {"BRLT k",         16, 16, 5, 0xFC07, 0xF004, 1, 0x03F8, 0x0000},
    {"BRMI k",         17, 16, 5, 0xFC07, 0xF002, 1, 0x03F8, 0x0000},
    {"BRNE k",         18, 16, 5, 0xFC07, 0xF401, 1, 0x03F8, 0x0000},
    {"BRPL k",         19, 16, 5, 0xFC07, 0xF402, 1, 0x03F8, 0x0000},
    {"BRSH k",         20, 16, 5, 0xFC07, 0xF400, 1, 0x03F8, 0x0000},
    {"BRTC k",         21, 16, 5, 0xFC07, 0xF406, 1, 0x03F8, 0x0000},
    {"BRTS k",         22, 16, 5, 0xFC07, 0xF006, 1, 0x03F8, 0x0000},
    {"BRVC k",         23, 16, 5, 0xFC07, 0xF403, 1, 0x03F8, 0x0000},
    {"BRVS k",         24, 16, 5, 0xFC07, 0xF003, 1, 0x03F8, 0x0000},
    {"BST  Rd,b",      25, 16, 1, 0xFE08, 0xFA00, 2, 0x01F0, 0x0007},
    {"CALL k",         26, 32, 0, 0xFE0E0000, 0x940E0000, 1, 0x01F1FFFF, 0x00000000},
    {"CBI  A,b",       27, 16, 1, 0xFF00, 0x9800, 2, 0x00F8, 0x0007},
    {"CLC",            28, 16, 1, 0xFFFF, 0x9488, 0, 0x0000, 0x0000},
    {"CLH",            29, 16, 1, 0xFFFF, 0x94D8, 0, 0x0000, 0x0000},
    {"CLI",            30, 16, 1, 0xFFFF, 0x94F8, 0, 0x0000, 0x0000},
    {"CLN",            31, 16, 1, 0xFFFF, 0x94A8, 0, 0x0000, 0x0000},
    {"CLS",            32, 16, 1, 0xFFFF, 0x94C8, 0, 0x0000, 0x0000},
    {"CLT",            33, 16, 1, 0xFFFF, 0x94E8, 0, 0x0000, 0x0000},
    {"CLV",            34, 16, 1, 0xFFFF, 0x94B8, 0, 0x0000, 0x0000},
    {"CLZ",            35, 16, 1, 0xFFFF, 0x9498, 0, 0x0000, 0x0000},
    {"COM  Rd",        36, 16, 1, 0xFE0F, 0x9400, 1, 0x01F0, 0x0000},
    {"CP   Rd,Rr",     37, 16, 8, 0xFC00, 0x1400, 2, 0x020F, 0x01F0},
    {"CPC  Rd,Rr",     38, 16, 8, 0xFC00, 0x0400, 2, 0x020F, 0x01F0},
    {"CPI  Rd,K",      39, 16, 8, 0xF000, 0x3000, 2, 0x0F0F, 0x00F0},
    {"CPSE Rd,Rr",     40, 16, 9, 0xFC00, 0x1000, 2, 0x020F, 0x01F0},
    {"DEC  Rd",        41, 16, 8, 0xFE0F, 0x940A, 1, 0x01F0, 0x0000},
    {"DES  K",         42, 16, 8, 0xFF0F, 0x940B, 1, 0x00F0, 0x0000},
    {"EICALL",         43, 16, 0, 0xFFFF, 0x9519, 0, 0x0000, 0x0000},
    {"EIJMP",          44, 16, 6, 0xFFFF, 0x9419, 0, 0x0000, 0x0000},
    {"ELPM",           45, 16, 3, 0xFFFF, 0x95D8, 0, 0x0000, 0x0000},
    {"ELPM Rd,Z",      45, 16, 3, 0xFE0F, 0x9006, 1, 0x01F0, 0x0000},
    {"ELPM Rd,Z+",     45, 16, 3, 0xFE0F, 0x9007, 1, 0x01F0, 0x0000},
    {"EOR  Rd,Rr",     46, 16, 8, 0xFC00, 0x2400, 2, 0x020F, 0x01F0},
    {"FMUL Rd,Rr",     47, 16, 8, 0xFF88, 0x0308, 2, 0x0070, 0x0007},
    {"FMULS Rd,Rr",    48, 16, 8, 0xFF88, 0x0380, 2, 0x0070, 0x0007},
    {"FMULSU Rd,Rr",   49, 16, 8, 0xFF88, 0x0388, 2, 0x0070, 0x0007},
    {"ICALL",          50, 16, 0, 0xFFFF, 0x9509, 0, 0x0000, 0x0000},
    {"IJMP",           51, 16, 6, 0xFFFF, 0x9409, 0, 0x0000, 0x0000},
    {"IN Rd,A",        52, 16, 3, 0xF800, 0xB000, 2, 0x060F, 0x01F0},
    {"INC  Rd",        53, 16, 8, 0xFE0F, 0x9403, 1, 0x01F0, 0x0000},
    {"JMP k",          54, 32, 6, 0xFE0E0000, 0x940C0000, 1, 0x01F1FFFF, 0x00000000},
    {"LAC Z,Rr",       55, 16, 3, 0xFE0F, 0x9206, 1, 0x01F0, 0x0000},
    {"LAS Z,Rr",       56, 16, 3, 0xFE0F, 0x9205, 1, 0x01F0, 0x0000},
    {"LAT Z,Rr",       57, 16, 3, 0xFE0F, 0x9207, 1, 0x01F0, 0x0000},
    {"LD Rd,X",        58, 16, 3, 0xFE0F, 0x900C, 1, 0x01F0, 0x0000},
    {"LD Rd,X+",       58, 16, 3, 0xFE0F, 0x900D, 1, 0x01F0, 0x0000},
    {"LD Rd,-X",       58, 16, 3, 0xFE0F, 0x900E, 1, 0x01F0, 0x0000},
    {"LD Rd,Y",        58, 16, 3, 0xFE0F, 0x8008, 1, 0x01F0, 0x0000},
    {"LD Rd,Y+",       58, 16, 3, 0xFE0F, 0x9009, 1, 0x01F0, 0x0000},
    {"LD Rd,-Y",       58, 16, 3, 0xFE0F, 0x900A, 1, 0x01F0, 0x0000},
    {"LD Rd,Y+q",      58, 16, 3, 0xD208, 0x8008, 2, 0x2C07, 0x01F0},
    {"LD Rd,Z",        58, 16, 3, 0xFE0F, 0x8000, 1, 0x01F0, 0x0000},
    {"LD Rd,Z+",       58, 16, 3, 0xFE0F, 0x9001, 1, 0x01F0, 0x0000},
    {"LD Rd,-Z",       58, 16, 3, 0xFE0F, 0x9002, 1, 0x01F0, 0x0000},
    {"LD Rd,Z+q",      58, 16, 3, 0xD208, 0x8000, 2, 0x2C07, 0x01F0},
    {"LDI Rd,K",       59, 16, 3, 0xF000, 0xE000, 2, 0x0F0F, 0x00F0},
    {"LDS Rd,k",       60, 32, 3, 0xFE0F0000, 0x90000000, 2, 0x01F00000, 0x0000FFFF},
    {"LDS Rd,k",       60, 16, 3, 0xF800, 0xA000, 2, 0x070F, 0x00F0},
    {"LPM",            61, 16, 3, 0xFFFF, 0x95C8, 0, 0x0000, 0x0000},
    {"LPM Rd,Z",       61, 16, 3, 0xFE0F, 0x9004, 1, 0x01F0, 0x0000},
    {"LPM Rd,Z+",      61, 16, 3, 0xFE0F, 0x9005, 1, 0x01F0, 0x0000},
    {"LSR  Rd",        62, 16, 8, 0xFE0F, 0x9406, 1, 0x01F0, 0x0000},
    {"MOV Rd,Rr",      63, 16, 3, 0xFC00, 0x2C00, 2, 0x020F, 0x01F0},
    {"MOVW Rd,Rr",     64, 16, 3, 0xFF00, 0x0100, 2, 0x00F0, 0x000F},
    {"MUL  Rd,Rr",     65, 16, 8, 0xFC00, 0x9C00, 2, 0x020F, 0x01F0},
    {"MULS  Rd,Rr",    66, 16, 8, 0xFF00, 0x0200, 2, 0x00F0, 0x000F},
    {"MULSU Rd,Rr",    67, 16, 8, 0xFF88, 0x0300, 2, 0x0070, 0x0007},
    {"NEG Rd",         68, 16, 8, 0xFE0F, 0x9401, 1, 0x01F0, 0x0000},
    {"NOP",            69, 16, 2, 0xFFFF, 0x0000, 0, 0x0000, 0x0000},
    {"OR Rd,Rr",       70, 16, 8, 0xFC00, 0x2800, 2, 0x020F, 0x01F0},
    {"ORI Rd,K",       71, 16, 8, 0xF000, 0x6000, 2, 0x0F0F, 0x00F0},
    {"OUT A,Rr",       72, 16, 3, 0xF800, 0xB800, 2, 0x060F, 0x01F0},
    {"POP Rd",         73, 16, 3, 0xFE0F, 0x900F, 1, 0x01F0, 0x0000},
    {"PUSH Rr",        74, 16, 3, 0xFE0F, 0x920F, 1, 0x01F0, 0x0000},
    {"RCALL k",        75, 16, 0, 0xF000, 0xD000, 1, 0x0FFF, 0x0000},
    {"RET",            76, 16, 4, 0xFFFF, 0x9508, 0, 0x0000, 0x0000},
    {"RETI",           77, 16, 4, 0xFFFF, 0x9518, 0, 0x0000, 0x0000},
    {"RJMP k",         78, 16, 6, 0xF000, 0xC000, 1, 0x0FFF, 0x0000},
    {"ROR  Rd",        79, 16, 8, 0xFE0F, 0x9407, 1, 0x01F0, 0x0000},
    {"SBC  Rd,Rr",     80, 16, 8, 0xFC00, 0x0800, 2, 0x020F, 0x01F0},
    {"SBCI Rd,K",      81, 16, 8, 0xF000, 0x4000, 2, 0x0F0F, 0x00F0},
    {"SBI  A,b",       82, 16, 1, 0xFF00, 0x9A00, 2, 0x00F8, 0x0007},
    {"SBIC A,b",       83, 16, 9, 0xFF00, 0x9900, 2, 0x00F8, 0x0007},
    {"SBIS A,b",       84, 16, 9, 0xFF00, 0x9B00, 2, 0x00F8, 0x0007},
    {"SBIW Rd,K",      85, 16, 8, 0xFF00, 0x9700, 2, 0x00CF, 0x0030},
    {"SBRC Rr,b",      86, 16, 9, 0xFE08, 0xFC00, 2, 0x01F0, 0x0007},
    {"SBRS Rr,b",      87, 16, 9, 0xFE08, 0xFE00, 2, 0x01F0, 0x0007},
    {"SEC",            88, 16, 1, 0xFFFF, 0x9408, 0, 0x0000, 0x0000},
    {"SEH",            89, 16, 1, 0xFFFF, 0x9458, 0, 0x0000, 0x0000},
    {"SEI",            90, 16, 1, 0xFFFF, 0x9478, 0, 0x0000, 0x0000},
    {"SEN",            91, 16, 1, 0xFFFF, 0x9428, 0, 0x0000, 0x0000},
    {"SES",            92, 16, 1, 0xFFFF, 0x9448, 0, 0x0000, 0x0000},
    {"SET",            93, 16, 1, 0xFFFF, 0x9468, 0, 0x0000, 0x0000},
    {"SEV",            94, 16, 1, 0xFFFF, 0x9438, 0, 0x0000, 0x0000},
    {"SEZ",            95, 16, 1, 0xFFFF, 0x9418, 0, 0x0000, 0x0000},
    {"SPM",            96, 16, 3, 0xFFFF, 0x95E8, 0, 0x0000, 0x0000},
    {"SPM Z+",         96, 16, 3, 0xFFFF, 0x95F8, 0, 0x0000, 0x0000},
    {"ST X,Rr",        97, 16, 3, 0xFE0F, 0x920C, 1, 0x01F0, 0x0000},
    {"ST X+,Rr",       97, 16, 3, 0xFE0F, 0x920D, 1, 0x01F0, 0x0000},
    {"ST -X,Rr",       97, 16, 3, 0xFE0F, 0x920E, 1, 0x01F0, 0x0000},
    {"ST Y,Rr",        97, 16, 3, 0xFE0F, 0x8208, 1, 0x01F0, 0x0000},
    {"ST Y+,Rr",       97, 16, 3, 0xFE0F, 0x9209, 1, 0x01F0, 0x0000},
    {"ST -Y,Rr",       97, 16, 3, 0xFE0F, 0x920A, 1, 0x01F0, 0x0000},
    {"ST Y+q,Rr",      97, 16, 3, 0xD208, 0x8208, 2, 0x2C07, 0x01F0},
    {"ST Z,Rr",        97, 16, 3, 0xFE0F, 0x8200, 1, 0x01F0, 0x0000},
    {"ST Z+,Rr",       97, 16, 3, 0xFE0F, 0x9201, 1, 0x01F0, 0x0000},
    {"ST -Z,Rr",       97, 16, 3, 0xFE0F, 0x9202, 1, 0x01F0, 0x0000},
    {"ST Z+q,Rr",      97, 16, 3, 0xD208, 0x8200, 2, 0x2C07, 0x01F0},
    {"STS Rd,k",       98, 32, 3, 0xFE0F0000, 0x92000000, 2, 0x01F00000, 0x0000FFFF},
    {"STS Rd,k",       98, 16, 3, 0xF800, 0xA800, 2, 0x070F, 0x00F0},
    {"SUB  Rd,Rr",     99, 16, 8, 0xFC00, 0x1800, 2, 0x020F, 0x01F0},
    {"SUBI Rd,K",     100, 16, 8, 0xF000, 0x5000, 2, 0x0F0F, 0x00F0},
    {"SWAP Rd",       101, 16, 8, 0xFE0F, 0x9402, 1, 0x01F0, 0x0000},
    {"XCH Z,Rr",      102, 16, 3, 0xFE0F, 0x9204, 1, 0x01F0, 0x0000},
    {"BRBC s,k",      103, 16, 5, 0xFC00, 0xF400, 2, 0x03F8, 0x0007},
    {"BRBS s,k",      104, 16, 5, 0xFC00, 0xF000, 2, 0x03F8, 0x0007},
    {"BREAK",         105, 16, 7, 0xFFFF, 0x9598, 0, 0x0000, 0x0000},
    {"SLEEP",         106, 16, 7, 0xFFFF, 0x9588, 0, 0x0000, 0x0000},
    {"WDR",           107, 16, 7, 0xFFFF, 0x95A8, 0, 0x0000, 0x0000},
}};
// clang-format on

int vexaMatchRow(uint16_t first) {
  // A linear scan from the top, so moving rows can change what a word decodes to. For example,
  // 0xF400 fits BRCC, BRSH and BRBC, and yields BRCC because its row comes first.
  for (std::size_t i = 0; i < vexaInsnTable.size(); ++i) {
    const VexaInsnRow &r = vexaInsnTable[i];
    // A 32-bit row keeps its opcode in the upper half, which corresponds to the first halfword in
    // memory. Shifting mask and opcode down lets one halfword select rows of either width; for
    // CALL the mask becomes 0xFE0E and the opcode 0x940E.
    uint32_t mask = r.width == 32 ? r.mask >> 16 : r.mask;
    uint32_t opcode = r.width == 32 ? r.opcode >> 16 : r.opcode;
    if ((first & mask) == opcode)
      return static_cast<int>(i);
  }
  // No row fits; DecodeVexa turns this into an exception.
  return -1;
}

uint32_t vexaInsnLength(uint16_t w) {
  // Finds the length without searching the table, so it also answers for words that no row
  // matches. The two tests have to agree with the 32-bit rows: if such a row is added, its opcode
  // is needed here as well. Bit 1 is what separates JMP from CALL, so setting it lets one
  // comparison cover both: 0x940C becomes 0x940E.
  if (((w | 0x0002u) & 0xFE0Eu) == 0x940Eu)
    return 4; // CALL, JMP
  // Bit 9 separates LDS from STS, and the mask drops the register bits. LDS 0x9010 becomes 0x9210
  // and then 0x9200, which means 4 bytes.
  if (((w | 0x0200u) & 0xFE0Fu) == 0x9200u)
    return 4; // LDS, STS (32-bit forms)
  return 2;
}

// Needs two readable bytes at p, and four when the first halfword selects a 32-bit row. No length
// is passed in, so the caller must make sure that the instruction is complete.
VEXAInstruction DecodeVexa(const uint8_t *p) {
  uint16_t first = vexaHalfword(p);
  int i = vexaMatchRow(first);
  // The check must precede the table access, since -1 converted to an index would lie far outside
  // the array. The message shows the halfword in decimal.
  if (i < 0)
    PA_THROW_IN("Decode", "Could not decode bytes \"" + std::to_string(first) +
                              "\" to an VEXA instruction");
  const VexaInsnRow &row = vexaInsnTable[static_cast<std::size_t>(i)];
  uint32_t word = first;
  if (row.width == 32)
    word = (uint32_t(first) << 16) | vexaHalfword(p + 2);
  return VEXAInstruction(word, row);
}

bool VEXAInstruction::IsNop() const { return row.mnemonicId == VM_NOP; }

bool VEXAInstruction::IsControlTransfer() const {
  // The same four classes that GetBranchType accepts, so a true result here means that
  // GetBranchType will not throw. The skip instructions have a class of their own in the table and
  // are not counted, although they too can change which instruction runs next.
  switch (row.insnClass) {
  case IC_Call:
  case IC_Return:
  case IC_CondBranch:
  case IC_Jump:
    return true;
  default:
    return false;
  }
}

// Collects the bits of word selected by operandMask1, lowest first, and packs them together
// without gaps. The operand may be scattered: IN uses mask 0x060F, so for 0xB7CD bits 0 to 3 give
// 13, bits 9 and 10 supply 16 and 32, and the result is 61. The value is unsigned, so branch
// distances still need signExtend. A row with an empty mask yields 0.
uint32_t VEXAInstruction::Operand1() const {
  uint32_t value = 0;
  unsigned taken = 0;
  for (unsigned bit = 0; bit < row.width; ++bit) {
    if (row.operandMask1 & (1u << bit)) {
      value |= ((word >> bit) & 1u) << taken;
      // Counts zero bits as well, otherwise the higher operand bits would slide into the wrong
      // position.
      ++taken;
    }
  }
  return value;
}

static int32_t signExtend(uint32_t value, unsigned bits) {
  // A width of 0 would make the shift below undefined, and a full 32-bit value needs no extension.
  if (bits == 0 || bits >= 32)
    return static_cast<int32_t>(value);
  uint32_t sign = 1u << (bits - 1);
  // Expects value to have no bits above the given width. Flipping the sign bit and subtracting it
  // leaves small values alone and wraps the upper half to negatives. With 7 bits, 5 becomes 0x45 -
  // 0x40 = 5, and 0x7E becomes 0x3E - 0x40 = -2.
  return static_cast<int32_t>((value ^ sign) - sign);
}

// Returns a register mask of the form that Arch::UsesStackPointer tests, for uses that do not show
// as a register operand.
uint32_t VEXAInstruction::GetImplicitRegs() const {
  switch (row.mnemonicId) {
  case VM_POP:
  case VM_PUSH:
  case VM_RCALL:
    return kStackPointerReg;
  case VM_IN:
  case VM_OUT: {
    // For both IN and OUT the first operand mask covers the I/O address, not the register, so one
    // test serves both. Only addresses 61 and 62 count as the stack pointer: 0xB7CD reads address
    // 61 and is reported, whatever register it loads.
    uint32_t io = Operand1();
    return (io == 61 || io == 62) ? kStackPointerReg : 0;
  }
  default:
    return 0;
  }
}

bool VEXAInstruction::IsReturnAddressSave() const { return false; }

// The second value is 1 only for conditional branches, which may also continue with the next
// instruction. Jumps of both sorts share BK_Jump, so code that must tell them apart has to look at
// that value.
BranchType VEXAInstruction::GetBranchType() const {
  switch (row.insnClass) {
  case IC_Call:
    return {BK_Call, 0};
  case IC_Return:
    return {BK_Return, 0};
  case IC_CondBranch:
    return {BK_Jump, 1};
  case IC_Jump:
    return {BK_Jump, 0};
  default:
    // Any other class is a caller's mistake, not an empty answer; ask IsControlTransfer first.
    PA_THROW_IN("GetBranchType", std::string("VEXA Instruction (") + row.text +
                                     "): Unknown branch type");
  }
}

bool VEXAInstruction::IsPCRelative() const {
  // These are the forms whose operand is a distance from the instruction's own place, so the
  // encoded bits mean something else once the instruction or its target moves. CALL and JMP carry
  // an absolute address and are left out.
  return row.insnClass == IC_CondBranch || row.mnemonicId == VM_RJMP ||
         row.mnemonicId == VM_RCALL;
}

static uint32_t targetFromReloc(const RelocInfo &r) {
  const SymbolInfo *s = r.symbol;
  // Without a symbol, or with one outside the code sections, there is no code address to give.
  // Callers must compare with kUnknownTarget before using the result as an address.
  if (!s || !s->inCodeSection)
    return kUnknownTarget;
  // Section start plus symbol offset plus addend: 0x1000, 0x20 and 4 give 0x1024. An addend stored
  // as a large unsigned number wraps and acts as negative, and an entry without a stored addend
  // contributes 0.
  return s->sectionVma + s->value + r.addend();
}

// Works for jumps and conditional branches only. pc is the VMA of this instruction, and relocs
// should be those that patch it, since one entry decides the target and two or more are refused as
// ambiguous.
uint32_t
VEXAInstruction::GetTargetVMA(uint32_t pc,
                              const std::vector<RelocInfo *> &relocs) const {
  // Throws by itself when the instruction is no control transfer at all.
  BranchType bt = GetBranchType();
  if (bt.kind == BK_Jump &&
      (row.insnClass == IC_CondBranch || row.mnemonicId == VM_RJMP)) {
    // Only without a relocation do the encoded bits hold the real distance; with one, the
    // relocation's symbol gives the target and the bits are ignored.
    if (relocs.empty()) {
      // The number of mask bits is the field width: 7 for the conditional branches and 12 for
      // RJMP.
      int32_t k = signExtend(
          Operand1(), static_cast<unsigned>(std::popcount(row.operandMask1)));
      // The distance counts halfwords from the following instruction, hence the doubling and the
      // final 2. RJMP 0xCFFE has the field 0xFFE, which is -2, so at pc 0x100 the target is 0x100
      // - 4 + 2 = 0xFE. The unsigned arithmetic wraps, which makes backward jumps come out right.
      return pc + 2u * static_cast<uint32_t>(k) + 2u;
    }
    if (relocs.size() == 1)
      return targetFromReloc(*relocs[0]);
    PA_THROW_IN("GetTargetVMA",
                "Cannot compute target VMA with multiple relocations");
  }
  // Neither word has operand bits, so the target is known only at run time; relocations are not
  // consulted.
  if (row.mnemonicId == VM_IJMP || row.mnemonicId == VM_EIJMP)
    return kUnknownTarget;
  if (row.mnemonicId == VM_JMP) {
    // Unlike the relative forms, JMP gets no target from its encoded address: without a relocation
    // the result is unknown even when the operand bits are set.
    if (relocs.empty())
      return kUnknownTarget;
    if (relocs.size() == 1)
      return targetFromReloc(*relocs[0]);
    PA_THROW_IN("GetTargetVMA",
                "Cannot compute target VMA for jmp with multiple relocations");
  }
  // Calls and returns end here, because GetBranchType accepts them but no case above handles them.
  // Callers should therefore ask only when the kind is BK_Jump.
  PA_THROW_IN("GetTargetVMA", "Unhandled branch: cannot compute target VMA");
}

} // namespace pa
