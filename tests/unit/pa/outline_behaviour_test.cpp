// An outlined program still does what it did: seeded generated programs
// (repeated sequences, calls, loops, skips, forward jumps, pushes and
// memory traffic) run on the Vexa simulator before and after a whole
// standalone outliner run; registers, flags, the stack pointer and the data
// memory must end up the same. The simulator itself is checked first on a
// few hand-made programs whose results are known.
#include "pa/Application.h"
#include "pa_test_util.h"
#include "paelf.h"
#include "vexa_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using patest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------ program generator

constexpr uint16_t kRet = 0x9508;
constexpr uint8_t kCounter = 24; // loop counter register, used by loops alone

uint16_t ldi(int d, uint8_t k) { return uint16_t(0xE000 | ((k & 0xF0) << 4) | ((d - 16) << 4) | (k & 0x0F)); }
uint16_t twoReg(uint16_t op, int d, int r) { return uint16_t(op | ((r & 0x10) << 5) | (d << 4) | (r & 0x0F)); }
uint16_t immOp(uint16_t op, int d, uint8_t k) { return uint16_t(op | ((k & 0xF0) << 4) | ((d - 16) << 4) | (k & 0x0F)); }
uint16_t oneReg(uint16_t op, int d) { return uint16_t(op | (d << 4)); }

// One function's code with the relocations it needs, offsets from its start.
struct Code {
  std::vector<uint16_t> words;
  struct Fix {
    uint32_t at;        // byte offset of the instruction
    uint8_t type;       // 2, 3 or 18
    std::string symbol; // ".text" for local targets
    int32_t target;     // byte offset in the function of a local target
  };
  std::vector<Fix> fixes;
  uint32_t bytes() const { return uint32_t(words.size() * 2); }
};

class Generator {
public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  paelf::Object program() {
    int phrases = pick(3, 6);
    for (int i = 0; i < phrases; ++i)
      pool_.push_back(phrase());
    int functions = pick(2, 5);
    paelf::Object o;
    std::vector<uint8_t> text;
    std::vector<std::string> names;
    std::vector<uint32_t> starts;
    std::vector<std::pair<size_t, int>> locals; // (relocation, its function)
    for (int f = 0; f <= functions; ++f) {
      bool isMain = f == functions;
      std::string name = isMain ? "main" : "f" + std::to_string(f);
      Code c = body(names, isMain);
      uint32_t start = uint32_t(text.size());
      for (uint16_t w : c.words) {
        text.push_back(uint8_t(w));
        text.push_back(uint8_t(w >> 8));
      }
      for (const Code::Fix &x : c.fixes) {
        bool local = x.symbol == ".text";
        if (local)
          locals.emplace_back(o.relocs.size(), f);
        o.relocs.push_back({".text", start + x.at, x.type, x.symbol, local ? int32_t(start) + x.target : 0});
        if (local) // the displacement an assembler would have written
          patchLocal(text, start + x.at, x.type, int32_t(start) + x.target);
      }
      o.symbols.push_back({name, ".text", start, c.bytes(), STB_GLOBAL, STT_FUNC});
      names.push_back(name);
      starts.push_back(start);
    }
    // Every third local target is named from the next function's symbol,
    // as an assembler may: a negative addend, with code between the
    // target and the symbol that outlining may shrink.
    for (size_t i = 0; i < locals.size(); i += 3) {
      auto [at, f] = locals[i];
      if (size_t(f) + 1 >= names.size())
        continue;
      o.relocs[at].symbol = names[size_t(f) + 1];
      o.relocs[at].addend -= int32_t(starts[size_t(f) + 1]);
    }
    o.sections.insert(o.sections.begin(), {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, text});
    return o;
  }

private:
  std::mt19937 rng_;
  std::vector<std::vector<uint16_t>> pool_;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int hiReg() { return pick(16, 23); }
  int anyReg() { return pick(0, 3) == 0 ? pick(2, 7) : hiReg(); }
  uint16_t address() { return uint16_t(0x100 + pick(0, 31)); }

  // One instruction (one or two words) that computes, moves or stores.
  void alu(std::vector<uint16_t> &out) {
    switch (pick(0, 19)) {
    case 0: out.push_back(ldi(hiReg(), uint8_t(pick(0, 255)))); break;
    case 1: out.push_back(twoReg(0x2C00, anyReg(), anyReg())); break; // MOV
    case 2: out.push_back(twoReg(0x0C00, anyReg(), anyReg())); break; // ADD
    case 3: out.push_back(twoReg(0x1C00, anyReg(), anyReg())); break; // ADC
    case 4: out.push_back(twoReg(0x1800, anyReg(), anyReg())); break; // SUB
    case 5: out.push_back(twoReg(0x0800, anyReg(), anyReg())); break; // SBC
    case 6: out.push_back(immOp(0x5000, hiReg(), uint8_t(pick(0, 255)))); break; // SUBI
    case 7: out.push_back(twoReg(0x2000, anyReg(), anyReg())); break; // AND
    case 8: out.push_back(twoReg(0x2800, anyReg(), anyReg())); break; // OR
    case 9: out.push_back(twoReg(0x2400, anyReg(), anyReg())); break; // EOR
    case 10: out.push_back(immOp(0x6000, hiReg(), uint8_t(pick(0, 255)))); break; // ORI
    case 11: out.push_back(oneReg(0x9403, anyReg())); break; // INC
    case 12: out.push_back(oneReg(0x940A, anyReg())); break; // DEC
    case 13: out.push_back(oneReg(0x9400 | uint16_t(pick(0, 1)), anyReg())); break; // COM, NEG
    case 14: out.push_back(oneReg(pick(0, 1) ? 0x9406 : 0x9407, anyReg())); break; // LSR, ROR
    case 15: out.push_back(twoReg(0x1400, anyReg(), anyReg())); break; // CP
    case 16: out.push_back(pick(0, 1) ? 0x9408 : 0x9488); break; // SEC, CLC
    case 17: // LDS
      out.push_back(oneReg(0x9000, anyReg()));
      out.push_back(address());
      break;
    case 18: // STS
      out.push_back(oneReg(0x9200, anyReg()));
      out.push_back(address());
      break;
    default: // a balanced push and pop around a move
      out.push_back(oneReg(0x920F, anyReg()));
      out.push_back(twoReg(0x2C00, anyReg(), anyReg()));
      out.push_back(oneReg(0x900F, anyReg()));
      break;
    }
  }

  // A skip instruction and the one it may skip (possibly a two-word one).
  void skipPair(std::vector<uint16_t> &out) {
    switch (pick(0, 2)) {
    case 0: out.push_back(uint16_t(0xFC00 | (anyReg() << 4) | pick(0, 7))); break; // SBRC
    case 1: out.push_back(uint16_t(0xFE00 | (anyReg() << 4) | pick(0, 7))); break; // SBRS
    default: out.push_back(twoReg(0x1000, anyReg(), anyReg())); break;            // CPSE
    }
    std::vector<uint16_t> one;
    do {
      one.clear();
      alu(one);
    } while (one.size() > 2); // exactly one instruction
    out.insert(out.end(), one.begin(), one.end());
  }

  std::vector<uint16_t> phrase() {
    std::vector<uint16_t> p;
    int n = pick(3, 8);
    for (int i = 0; i < n; ++i) {
      if (pick(0, 5) == 0)
        skipPair(p);
      else
        alu(p);
    }
    return p;
  }

  void append(Code &c, const std::vector<uint16_t> &ws) { c.words.insert(c.words.end(), ws.begin(), ws.end()); }

  Code body(const std::vector<std::string> &callees, bool isMain) {
    Code c;
    int items = pick(3, 9);
    for (int i = 0; i < items; ++i) {
      int what = pick(0, 19);
      if (what < 11) {
        append(c, pool_[size_t(pick(0, int(pool_.size()) - 1))]);
      } else if (what < 13) {
        std::vector<uint16_t> one;
        alu(one);
        append(c, one);
      } else if (what < 15) {
        std::vector<uint16_t> p;
        skipPair(p);
        append(c, p);
      } else if (what < 17) { // a loop of 1 to 4 rounds over a phrase
        c.words.push_back(ldi(kCounter, uint8_t(pick(1, 4))));
        int32_t top = int32_t(c.bytes());
        append(c, pool_[size_t(pick(0, int(pool_.size()) - 1))]);
        c.words.push_back(oneReg(0x940A, kCounter));                     // DEC
        c.fixes.push_back({c.bytes(), 2, ".text", top});
        c.words.push_back(0xF401);                                       // BRNE top
      } else if (what < 18) { // a forward jump over one instruction
        uint32_t at = c.bytes();
        c.words.push_back(0xC000);                                        // RJMP
        std::vector<uint16_t> one;
        alu(one);
        append(c, one);
        c.fixes.push_back({at, 3, ".text", int32_t(c.bytes())});
      } else if (!callees.empty()) {
        const std::string &callee = callees[size_t(pick(0, int(callees.size()) - 1))];
        c.fixes.push_back({c.bytes(), 18, callee, 0});
        c.words.push_back(0x940E);
        c.words.push_back(0x0000);
      }
    }
    if (isMain) // main calls every function once more, in order
      for (const std::string &callee : callees) {
        c.fixes.push_back({c.bytes(), 18, callee, 0});
        c.words.push_back(0x940E);
        c.words.push_back(0x0000);
      }
    c.words.push_back(kRet);
    return c;
  }

  static void patchLocal(std::vector<uint8_t> &text, uint32_t at, uint8_t type, int32_t target) {
    int32_t disp = (target - int32_t(at) - 2) / 2;
    uint16_t w = uint16_t(text[at] | (text[at + 1] << 8));
    if (type == 2)
      w = uint16_t((w & ~0x03F8u) | ((uint32_t(disp) & 0x7F) << 3));
    else
      w = uint16_t((w & 0xF000u) | (uint32_t(disp) & 0x0FFF));
    text[at] = uint8_t(w);
    text[at + 1] = uint8_t(w >> 8);
  }
};

// ------------------------------------------------------------ outlining

// Runs the outliner in standalone mode over `object` (in its directory,
// keeping its files) and returns the path of the last run's copy.
std::string outline(const ScratchDir &dir, const std::string &name) {
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  pa::Context ctx;
  pa::OptionValues &o = ctx.options;
  o.standalone = true;
  o.keep = true;
  o.positional = {name};
  std::ostringstream ignored;
  pa::evaluateSettings(ctx, nullptr, ignored);
  ctx.config = std::make_unique<pa::PAConfig>();
  ctx.config->commandWords = o.positional;
  testing::internal::CaptureStdout();
  std::string failure;
  try {
    pa::runStandalone(ctx, o.positional, {});
  } catch (...) {
    std::ostringstream line;
    pa::reportFailure(std::current_exception(), line);
    failure = line.str();
  }
  testing::internal::GetCapturedStdout();
  fs::current_path(old);
  EXPECT_EQ(failure, "");
  std::string last;
  uint32_t lastRun = 0;
  for (const auto &e : fs::directory_iterator(dir.path())) {
    std::string d = e.path().filename().string();
    if (d.rfind("__pa_temp_", 0) != 0)
      continue;
    uint32_t run = uint32_t(std::stoul(d.substr(10)));
    if (last.empty() || run >= lastRun) {
      lastRun = run;
      last = (e.path() / name).string();
    }
  }
  return last;
}

std::string describe(const vexasim::State &s) {
  std::ostringstream o;
  for (int i = 0; i < 32; ++i)
    o << "r" << i << "=" << int(s.r[size_t(i)]) << " ";
  o << "sreg=" << int(s.sreg) << " sp=" << s.sp;
  return o.str();
}

// The state that must agree: the stack area below the top is scratch that
// deeper calls overwrite, so memory is compared below it.
bool sameOutcome(const vexasim::State &a, const vexasim::State &b) {
  constexpr size_t kCompared = 0x500;
  return a.r == b.r && a.sreg == b.sreg && a.sp == b.sp &&
         std::equal(a.data.begin(), a.data.begin() + kCompared, b.data.begin());
}

} // namespace

// The simulator on programs with known results: arithmetic and flags, a
// loop, a skipped two-word store, a call through a relocation, push and pop.
TEST(VexaSimulator, KnownPrograms) {
  ScratchDir dir;
  paelf::Object o;
  std::vector<uint16_t> w = {
      ldi(16, 200), ldi(17, 100), twoReg(0x0C00, 16, 17), // ADD r16,r17: 44, carry
      ldi(24, 3), oneReg(0x9403, 18), oneReg(0x940A, 24), 0xF7E9, // r18 += 3 (BRNE -3)
      uint16_t(0xFE00 | (16 << 4) | 2),                            // SBRS r16,2: 44 has bit 2
      oneReg(0x9200, 18), 0x0100,                                  // STS 0x100 skipped
      oneReg(0x9200, 16), 0x0101,                                  // STS 0x101,r16
      oneReg(0x920F, 16), ldi(16, 1), oneReg(0x900F, 19),          // PUSH r16, POP r19
      0x940E, 0x0000, kRet,                                        // CALL g
      ldi(20, 7), kRet,                                            // g
  };
  std::vector<uint8_t> text;
  for (uint16_t x : w)
    text.push_back(uint8_t(x)), text.push_back(uint8_t(x >> 8));
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, text});
  o.symbols.push_back({"main", ".text", 0, 36, STB_GLOBAL, STT_FUNC});
  o.symbols.push_back({"g", ".text", 36, 4, STB_GLOBAL, STT_FUNC});
  o.relocs.push_back({".text", 30, 18, "g", 0});
  paelf::writeObject(dir / "k.o", o);
  vexasim::Outcome r = vexasim::run(vexasim::loadObject(dir / "k.o"), "main", vexasim::initialState());
  ASSERT_TRUE(r.finished) << r.fault;
  EXPECT_EQ(r.state.r[16], 1);
  EXPECT_EQ(r.state.r[18], 3);
  EXPECT_EQ(r.state.r[19], 44);
  EXPECT_EQ(r.state.r[20], 7);
  EXPECT_EQ(r.state.r[24], 0);
  EXPECT_EQ(r.state.data[0x100], 0);
  EXPECT_EQ(r.state.data[0x101], 44);
  EXPECT_EQ(r.state.sp, vexasim::kStackTop);

  // an instruction the simulator does not know stops it with a fault
  o.sections[0].bytes = paelf::words({0x95C8}); // LPM
  o.symbols = {{"main", ".text", 0, 2, STB_GLOBAL, STT_FUNC}};
  o.relocs.clear();
  paelf::writeObject(dir / "u.o", o);
  r = vexasim::run(vexasim::loadObject(dir / "u.o"), "main", vexasim::initialState());
  EXPECT_FALSE(r.finished);
  EXPECT_NE(r.fault.find("not simulated"), std::string::npos) << r.fault;
}

// A few hundred seeded programs: the same end state before and after
// outlining, and most of them really outlined.
TEST(OutlineBehaviour, GeneratedProgramsComputeTheSameAfterOutlining) {
  constexpr uint32_t kPrograms = 300;
  uint32_t changed = 0;
  for (uint32_t seed = 1; seed <= kPrograms; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    paelf::writeObject(dir / "prog.o", Generator(seed).program());
    vexasim::Outcome before = vexasim::run(vexasim::loadObject(dir / "prog.o"), "main", vexasim::initialState());
    ASSERT_TRUE(before.finished) << before.fault;
    std::string after = outline(dir, "prog.o");
    ASSERT_FALSE(after.empty());
    if (patest::readFile(after) != patest::readFile(dir / "prog.o"))
      ++changed;
    vexasim::Outcome now = vexasim::run(vexasim::loadObject(after), "main", vexasim::initialState());
    if (!now.finished && std::getenv("PA_SIM_KEEP"))
      fs::copy(dir.path(), std::getenv("PA_SIM_KEEP"), fs::copy_options::recursive);
    ASSERT_TRUE(now.finished) << now.fault;
    ASSERT_TRUE(sameOutcome(before.state, now.state))
        << "before: " << describe(before.state) << "\nafter:  " << describe(now.state);
  }
  EXPECT_GT(changed, kPrograms / 2);
}
