// Test-only simulator of the Vexa instruction set, so that tests can check
// that an outlined program still computes what it did: a loader that lays
// out the code sections of one object and applies its call, jump and branch
// relocations, and an interpreter of the instructions the decoder's table
// names (registers, status flags, data memory, the stack, calls, returns
// and the skip instructions).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexasim {

// The machine state the tests compare.
struct State {
  std::array<uint8_t, 32> r{};      // r0..r31
  uint8_t sreg = 0;                 // I T H S V N Z C, bit 7 to bit 0
  uint16_t sp = 0;                  // stack pointer (data address)
  std::vector<uint8_t> data;        // data memory, from address 0
  bool operator==(const State &) const = default;
};

// Code of one linked object: program memory and the symbols' byte addresses.
struct Image {
  std::vector<uint8_t> flash;                 // program memory, bytes
  std::map<std::string, uint32_t> symbols;    // defined symbols -> byte address
};

// Lays out the object's executable sections one after another (each at an
// even address) and applies its relocations of types 0, 2, 3 and 18.
// Throws std::runtime_error on anything else.
Image loadObject(const std::string &path);

struct Outcome {
  State state;
  uint64_t steps = 0;
  bool finished = false;   // returned from the entry within the step limit
  std::string fault;       // why it stopped otherwise
};

constexpr uint32_t kDataSize = 0x900;   // registers' shadow, I/O and SRAM
constexpr uint16_t kStackTop = 0x8FF;

// Calls `entry` with the initial state and runs until it returns.
Outcome run(const Image &image, const std::string &entry, const State &initial,
            uint64_t stepLimit = 2000000);

// A state with the stack pointer at the top and memory cleared.
State initialState();

} // namespace vexasim
