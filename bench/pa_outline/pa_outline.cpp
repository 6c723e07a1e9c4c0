// Benchmark of the outliner: generates one object whose code section holds N
// instructions (default 100000) in functions built from a pool of common
// snippets with a skewed choice, between unique instructions, then performs
// one PA run over it and prints the time per instruction and the bytes saved.
// usage: pa_outline [N] [--search-only]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pa/Application.h"
#include "pa/CodeOutliner.h"
#include "pa/Context.h"
#include "pa/FileManager.h"
#include "pa/PAElf.h"
#include "pa/PARun.h"
#include "pa/arch/vexa/Arch.h"
#include "paelf.h"

namespace {

// Builds random instruction words into functions held in one byte buffer, which both measurements
// start from. The search is timed first, straight on that buffer and with fixed answers from its
// callbacks. Unless only the search was asked for, the same bytes then go into an object in a
// temporary directory and through the whole run. Both steps share one Context, whose run numbers
// are set after the search. The bytes saved are counted from the files before and after the run,
// not taken from the gain the search reports.
uint16_t randomInsn(std::mt19937 &rng) {
  static const uint16_t bases[] = {0x2C00, 0xE000, 0x7000, 0x5000, 0x0C00, 0x2400};
  uint16_t base = bases[rng() % 6];
  // The random bits fill only positions that are zero in the base, so the OR cannot change the
  // base itself: 0x5000 takes 12 bits and stays within 0x5000 to 0x5FFF, 0x2C00 takes 10 and stays
  // within 0x2C00 to 0x2FFF.
  uint16_t bits = base >= 0x5000 ? (rng() & 0x0FFF) : (rng() & 0x03FF);
  return uint16_t(base | bits);
}

// Bytes of the executable sections of an object.
uint64_t codeBytes(const std::string &path) {
  pa::ElfFile f(path.c_str(), 1);
  uint64_t total = 0;
  size_t n = pa::NumSections(f.current.elf);
  // Section 0 of an ELF file is the reserved null entry, so the walk starts at 1.
  for (uint32_t i = 1; i < n; ++i) {
    pa::SectionRef s = pa::GetSection(f.current, i);
    if (s.header->sh_type == SHT_PROGBITS && (s.header->sh_flags & SHF_EXECINSTR)) total += s.header->sh_size;
  }
  return total;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t want = 100000;
  bool searchOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--search-only")
      searchOnly = true;
    else
      want = uint32_t(std::strtoul(argv[i], nullptr, 10));
  }
  // The fixed seed makes runs with the same N comparable, since each draws the same sequence of
  // numbers.
  std::mt19937 rng(2024);
  std::vector<std::vector<uint16_t>> pool(300);
  for (auto &s : pool) {
    // Snippets are 2 to 10 words long.
    s.resize(2 + rng() % 9);
    for (uint16_t &w : s) w = randomInsn(rng);
  }
  std::vector<double> weight;
  // Snippet i weighs 1/(i+1): the first 1, the second 0.5, the last 1/300. The first alone gets
  // about one pick in six, so some snippets repeat very often and others hardly at all.
  for (std::size_t i = 0; i < pool.size(); ++i) weight.push_back(1.0 / double(i + 1));
  std::discrete_distribution<std::size_t> pick(weight.begin(), weight.end());

  paelf::Object o;
  std::vector<uint8_t> text;
  uint32_t insns = 0, fn = 0;
  // Words are stored low byte first, so 0x9508 becomes 08 95, and text.size() stays twice insns.
  auto emit = [&](uint16_t w) {
    text.push_back(uint8_t(w));
    text.push_back(uint8_t(w >> 8));
    ++insns;
  };
  // The count is tested only between functions, so the last one is finished whole and insns may
  // end somewhat above want.
  while (insns < want) {
    uint32_t start = uint32_t(text.size());
    uint32_t body = 20 + rng() % 60;
    for (uint32_t done = 0; done < body;) {
      // One draw in three gives a single fresh word; the others copy a whole snippet, which may
      // carry the body past its drawn length.
      if (rng() % 3 == 0) {
        emit(randomInsn(rng));
        ++done;
      } else {
        const auto &s = pool[pick(rng)];
        for (uint16_t w : s) emit(w);
        done += uint32_t(s.size());
      }
      if (rng() % 40 == 0) emit(0xFC00 | (rng() & 0x01F7)), emit(randomInsn(rng)), done += 2;  // SBRC and its victim
    }
    // This return is counted in the symbol's size below, and the search later takes its two bytes
    // off again.
    emit(0x9508);
    o.symbols.push_back({"f" + std::to_string(fn++), ".text", start, uint32_t(text.size()) - start, STB_GLOBAL, STT_FUNC});
  }
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, text});

  // The search and the decisions alone, over each function's body before
  // its return (what the run offers when nothing else stops a stretch).
  double searchSeconds = 0;
  uint32_t searchGain = 0;
  pa::Context ctx;
  {
    const pa::Arch &arch = ctx.arch;
    auto co = pa::CodeOutliner::Impl(arch, arch.MinSeqLen());
    const std::vector<pa::RelocInfo *> none;
    for (const paelf::Symbol &f : o.symbols)
      co->addInsnSequence(text.data() + f.value, text.data() + f.value + f.size - 2, f.value, none);
    // The clock starts once the sequences are added, so that adding them is not part of the search
    // time.
    auto t0 = std::chrono::steady_clock::now();
    // The first callback fills in the same sizes for each candidate and leaves its other outputs
    // untouched; the second answers 0 throughout. The time is thus that of the search without a
    // real run's checks.
    co->findRepeatedSequences(
        [&arch](pa::OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
          i = {4, arch.CallSize(false, false), arch.ReturnSize(false, false)};
          return 0u;
        },
        [](const pa::OutlineInfo &, uint32_t, const std::vector<uint32_t> &, uint32_t) { return 0u; });
    searchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    searchGain = co->stats().gain;
  }

  if (searchOnly) {
    std::printf("instructions: %u in %u functions, code bytes: %zu\n", insns, fn, text.size());
    std::printf("search and decisions: %.3f s, %.1f ns per instruction, gain %u bytes\n", searchSeconds,
                searchSeconds * 1e9 / insns, searchGain);
    return 0;
  }
  char tmpl[] = "/tmp/pa_bench_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array and is
  // copied only afterwards.
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl, path = dir + "/gen.o";
  paelf::writeObject(path, o);
  uint64_t before = codeBytes(path);

  ctx.paRun = 1;
  ctx.paMaxRun = 1;
  pa::InputList inputs;
  pa::addInputFile(inputs, path, {});
  double seconds = 0;
  // Starting from the old size, and returning to it when the run names no final file, makes the
  // report show no saving instead of a full one.
  uint64_t after = before;
  {
    pa::FileManager files(inputs, dir + "/out.elf", false, ctx.paRun);
    std::vector<std::string> finals;
    auto t0 = std::chrono::steady_clock::now();
    pa::performRuns(ctx, files, finals);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    after = 0;
    for (const std::string &p : finals) after += codeBytes(p);
    if (finals.empty()) after = before;
  }
  std::printf("instructions: %u in %u functions, code bytes: %llu\n", insns, fn, (unsigned long long)before);
  std::printf("search and decisions: %.3f s, %.1f ns per instruction, gain %u bytes\n", searchSeconds,
              searchSeconds * 1e9 / insns, searchGain);
  std::printf("whole PA run (read, model, search, rewrite): %.3f s, %.1f ns per instruction\n", seconds,
              seconds * 1e9 / insns);
  // Both sizes are made signed first, so code that grew shows as a negative saving. 200000 bytes
  // before and 190000 after print as 10000 (5.00 %).
  std::printf("bytes saved: %lld (%.2f %%)\n", (long long)before - (long long)after,
              before ? 100.0 * (double(before) - double(after)) / double(before) : 0.0);
  // rmdir removes only an empty directory, so the generated object goes first.
  unlink(path.c_str());
  rmdir(dir.c_str());
  return 0;
}
