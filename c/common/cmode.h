// Compatibility modes: the table of input dialects a tool can be told to
// accept (--cmode), and the program's current mode.
#pragma once

#include <cstdint>

// The mode bits: each mode is one bit, so that a caller tests several modes
// with one mask (cmode_is(CMODE_OBC | CMODE_PLX)).
inline constexpr uint32_t CMODE_OBC = 0x1;
inline constexpr uint32_t CMODE_TOVAN = 0x2;
inline constexpr uint32_t CMODE_TOVANE = 0x4;
inline constexpr uint32_t CMODE_QUENRA = 0x8;
inline constexpr uint32_t CMODE_TRELVO = 0x10;
inline constexpr uint32_t CMODE_SONDREL = 0x20;
inline constexpr uint32_t CMODE_PLX = 0x40;
inline constexpr uint32_t CMODE_IAR = 0x80;

struct CmodeEntry {
    const char* name;
    const char* display;
    uint32_t bit;
};

extern const CmodeEntry cmode_table[];

uint32_t cmode_set(const char* name);
uint32_t cmode_get(void);
uint32_t cmode_is(uint32_t mask);
const char* cmode_name(void);  // null when no mode is set
