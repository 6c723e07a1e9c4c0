// zorsim: a test-only simulator of the 14-bit and enhanced 14-bit
// instruction sets, and a seeded generator of programs for it.
//
//   zorsim run 14|14e IMAGE.hex   runs the image from address 0 until an
//                                  instruction jumps to itself, then prints
//                                  W, the carry and every general-purpose
//                                  register; status 2 when it does not stop
//   zorsim check 14|14e IMAGE.hex SYMFILE EXPECT
//                                  runs the image and compares W, STATUS and
//                                  named variables with the expected values;
//                                  status 1 when one differs
//   zorsim gen 14|14e SEED         writes an assembler program to stdout
//   zorsim genmp SEED DIR          writes a multi-module program for the
//                                  16W724 into DIR (see mpgen.h)
//
// The simulator models what the generated programs use: W, STATUS (C, DC,
// Z, the bank bits), banked and common RAM, INDF/FSR, PCL and PCLATH, the
// hardware stack, and on the enhanced core BSR, WREG, movlb, movlp, bra,
// brw, callw, addwfc, subwfb, the shifts, both FSRs, addfsr, moviw and
// movwi.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mpgen.h"

namespace {

// ---- the machine ---------------------------------------------------------

struct Machine {
    bool e14 = false;
    std::vector<uint16_t> rom = std::vector<uint16_t>(0x8000, 0x3FFF);
    uint8_t ram[4096] = {};
    uint8_t w = 0;
    uint32_t pc = 0;
    std::vector<uint32_t> stack;
    uint64_t steps = 0;
    bool pcl_written = false;  // the instruction wrote PCL: a computed jump
    uint32_t pcl_target = 0;
};

constexpr uint8_t C = 1, DC = 2, Z = 4;

uint8_t& status(Machine& m) { return m.ram[3]; }
uint8_t status(const Machine& m) { return m.ram[3]; }

bool core_register(const Machine& m, uint32_t f) {
    if (m.e14) return f < 12;
    return f == 0 || f == 2 || f == 3 || f == 4 || f == 10 || f == 11;
}

uint32_t bank(const Machine& m) {
    if (m.e14) return m.ram[8] & 0x3F;
    return (status(m) >> 5) & 3;
}

uint32_t fsr16(const Machine& m, uint32_t n) { return uint32_t(m.ram[4 + 2 * n] | m.ram[5 + 2 * n] << 8); }

void set_fsr16(Machine& m, uint32_t n, uint32_t v) {
    m.ram[4 + 2 * n] = uint8_t(v);
    m.ram[5 + 2 * n] = uint8_t(v >> 8);
}

// The byte an indirect access reaches: the core registers appear in every bank.
uint32_t pointed(const Machine& m, uint32_t a) {
    a &= m.e14 ? 0xFFF : 0x1FF;
    return core_register(m, a & 0x7F) ? a & 0x7F : a;
}

// The byte a 7-bit file address names (indirect addresses resolved).
uint32_t address(Machine& m, uint32_t f, int* indirect = nullptr) {
    f &= 0x7F;
    if (m.e14 && (f == 0 || f == 1)) {
        if (indirect) *indirect = 1;
        return pointed(m, fsr16(m, f));
    }
    if (!m.e14 && f == 0) {
        if (indirect) *indirect = 1;
        return pointed(m, ((status(m) >> 7) & 1) << 8 | m.ram[4]);
    }
    if (core_register(m, f)) return f;
    if (f >= 0x70) return f;  // common RAM
    return bank(m) * 128 + f;
}

uint8_t read_at(Machine& m, uint32_t a) {
    if (a == 2) return uint8_t(m.pc + 1);  // the program counter already points past the instruction
    if (m.e14 && a == 9) return m.w;
    if ((a & 0x7F) >= 0x70) return m.ram[0x70 + (a & 0xF)];
    return m.ram[a];
}

uint8_t read_reg(Machine& m, uint32_t f) { return read_at(m, address(m, f)); }

void write_at(Machine& m, uint32_t a, uint8_t v) {
    if ((a & 0x7F) >= 0x70) a = 0x70 + (a & 0xF);
    if (a == 2) {
        // a computed jump: PCLATH supplies the high bits
        m.pcl_target = uint32_t(m.ram[10]) << 8 | v;
        m.pcl_written = true;
        return;
    }
    if (m.e14 && a == 9) {
        m.w = v;
        return;
    }
    if (a == 3) v = uint8_t((m.ram[3] & 0x18) | (v & ~0x18));
    m.ram[a] = v;
}

void write_reg(Machine& m, uint32_t f, uint8_t v) { write_at(m, address(m, f), v); }

void set_z(Machine& m, uint8_t v) { status(m) = uint8_t(v == 0 ? status(m) | Z : status(m) & ~Z); }
void set_flag(Machine& m, uint8_t flag, bool on) { status(m) = uint8_t(on ? status(m) | flag : status(m) & ~flag); }

void push(Machine& m, uint32_t ret) {
    m.stack.push_back(ret);
    if (m.stack.size() > (m.e14 ? 16u : 8u)) m.stack.erase(m.stack.begin());
}

uint32_t pop(Machine& m) {
    if (m.stack.empty()) return 0;
    const uint32_t r = m.stack.back();
    m.stack.pop_back();
    return r;
}

void store(Machine& m, uint32_t f, bool to_f, uint8_t v) {
    if (to_f)
        write_reg(m, f, v);
    else
        m.w = v;
}

// Adds with the carry and digit carry of the core.
uint8_t add(Machine& m, uint8_t a, uint8_t b, uint8_t carry_in) {
    const uint32_t s = uint32_t(a) + b + carry_in;
    set_flag(m, C, s > 0xFF);
    set_flag(m, DC, ((a & 0xF) + (b & 0xF) + carry_in) > 0xF);
    set_z(m, uint8_t(s));
    return uint8_t(s);
}

// f - w: the carry is the inverted borrow.
uint8_t sub(Machine& m, uint8_t f, uint8_t w, uint8_t borrow_free) { return add(m, f, uint8_t(~w), borrow_free); }

// moviw/movwi (enhanced core): through FSRn with an increment mode, or at
// an offset from it.
void movi(Machine& m, uint32_t n, bool to_memory, int32_t offset, int32_t pre, int32_t post) {
    set_fsr16(m, n, (fsr16(m, n) + uint32_t(pre)) & 0xFFFF);
    const uint32_t a = pointed(m, fsr16(m, n) + uint32_t(offset));
    if (to_memory) {
        write_at(m, a, m.w);
    } else {
        m.w = read_at(m, a);
        set_z(m, m.w);
    }
    set_fsr16(m, n, (fsr16(m, n) + uint32_t(post)) & 0xFFFF);
}

uint32_t page_target(Machine& m, uint32_t k11) {
    const uint32_t hi = m.e14 ? (m.ram[10] & 0x78) : (m.ram[10] & 0x18);
    return (hi << 8) | k11;
}

// Executes one instruction; false when the program stopped (a jump to itself).
bool step(Machine& m) {
    const uint32_t at = m.pc;
    const uint16_t op = m.rom[at & 0x7FFF];
    const uint32_t f = op & 0x7F;
    const bool d = (op & 0x80) != 0;
    const uint8_t k = uint8_t(op);
    uint32_t next = at + 1;
    ++m.steps;
    m.pc = at;
    auto skip = [&](bool s) {
        if (s) next = at + 2;
    };
    switch (op >> 12) {
    case 0: {
        const uint32_t sel = (op >> 8) & 0xF;
        if (sel == 0) {
            if (op == 0x0008)
                next = pop(m);
            else if (op == 0x0009)
                next = pop(m);
            else if (op == 0x0062 || op == 0x0063 || op == 0x0064) {
            } else if (m.e14 && op == 0x000A) {
                push(m, next);
                next = uint32_t(m.ram[10]) << 8 | m.w;
            } else if (m.e14 && op == 0x000B) {
                next = at + 1 + m.w;
            } else if (m.e14 && op == 0x0001) {
                std::fprintf(stderr, "reset at %X\n", at);
                std::exit(3);
            } else if (m.e14 && (op & 0xFFF0) == 0x0010) {
                const uint32_t mode = op & 3;
                const int32_t step = (mode & 1) ? -1 : 1;
                movi(m, (op >> 2) & 1, (op & 8) != 0, 0, mode < 2 ? step : 0, mode < 2 ? 0 : step);
            } else if (m.e14 && (op & 0xFFE0) == 0x0020) {
                m.ram[8] = op & 0x1F;
            } else if (op & 0x80) {
                write_reg(m, f, m.w);
            } else if ((op & 0x9F) != 0) {
                std::fprintf(stderr, "unknown instruction %04X at %X\n", op, at);
                std::exit(3);
            }
            break;
        }
        if (sel == 1) {
            if (m.e14 && (op & 0xFFC0) == 0x0140) {
                m.ram[8] = op & 0x3F;
            } else if (op & 0x80) {
                write_reg(m, f, 0);
                set_z(m, 0);
            } else {
                m.w = 0;
                set_z(m, 0);
            }
            break;
        }
        const uint8_t v = read_reg(m, f);
        uint8_t r;
        switch (sel) {
        case 2:
            r = sub(m, v, m.w, 1);
            store(m, f, d, r);
            break;
        case 3:
            r = uint8_t(v - 1);
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 4:
            r = v | m.w;
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 5:
            r = v & m.w;
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 6:
            r = v ^ m.w;
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 7:
            r = add(m, v, m.w, 0);
            store(m, f, d, r);
            break;
        case 8:
            set_z(m, v);
            store(m, f, d, v);
            break;
        case 9:
            r = uint8_t(~v);
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 10:
            r = uint8_t(v + 1);
            set_z(m, r);
            store(m, f, d, r);
            break;
        case 11:
            r = uint8_t(v - 1);
            store(m, f, d, r);
            skip(r == 0);
            break;
        case 12:
            r = uint8_t(v >> 1 | (status(m) & C) << 7);
            set_flag(m, C, v & 1);
            store(m, f, d, r);
            break;
        case 13:
            r = uint8_t(v << 1 | (status(m) & C));
            set_flag(m, C, v & 0x80);
            store(m, f, d, r);
            break;
        case 14:
            r = uint8_t(v << 4 | v >> 4);
            store(m, f, d, r);
            break;
        default:
            r = uint8_t(v + 1);
            store(m, f, d, r);
            skip(r == 0);
            break;
        }
        break;
    }
    case 1: {
        const uint32_t b = (op >> 7) & 7;
        const uint8_t v = read_reg(m, f);
        switch ((op >> 10) & 3) {
        case 0:
            write_reg(m, f, uint8_t(v & ~(1u << b)));
            break;
        case 1:
            write_reg(m, f, uint8_t(v | 1u << b));
            break;
        case 2:
            skip(!(v >> b & 1));
            break;
        default:
            skip(v >> b & 1);
            break;
        }
        break;
    }
    case 2:
        if (op & 0x0800) {
            next = page_target(m, op & 0x7FF);
            if (next == at) return false;
        } else {
            push(m, next);
            next = page_target(m, op & 0x7FF);
        }
        break;
    default: {
        const uint32_t sel = (op >> 8) & 0xF;
        if (m.e14 && sel != 0 && sel != 4 && sel != 8 && sel != 9 && sel != 0xA && sel != 0xC && sel != 0xE) {
            const uint8_t x = read_reg(m, f);
            uint8_t r;
            switch (sel) {
            case 0x1:
                if (op & 0x80) {
                    m.ram[10] = op & 0x7F;  // movlp
                } else {                    // addfsr
                    int32_t kk = op & 0x3F;
                    if (kk & 0x20) kk -= 0x40;
                    const uint32_t base = (op & 0x40) ? 6 : 4;
                    const uint32_t fsr = uint32_t(m.ram[base] | m.ram[base + 1] << 8) + uint32_t(kk);
                    m.ram[base] = uint8_t(fsr), m.ram[base + 1] = uint8_t(fsr >> 8);
                }
                break;
            case 0x2:
            case 0x3: {  // bra
                int32_t off = op & 0x1FF;
                if (off & 0x100) off -= 0x200;
                next = uint32_t(int32_t(at) + 1 + off);
                if (next == at) return false;
                break;
            }
            case 0x5:
                set_flag(m, C, x & 0x80);
                r = uint8_t(x << 1);
                set_z(m, r);
                store(m, f, d, r);
                break;
            case 0x6:
                set_flag(m, C, x & 1);
                r = uint8_t(x >> 1);
                set_z(m, r);
                store(m, f, d, r);
                break;
            case 0x7:
                set_flag(m, C, x & 1);
                r = uint8_t((x >> 1) | (x & 0x80));
                set_z(m, r);
                store(m, f, d, r);
                break;
            case 0xB:
                store(m, f, d, sub(m, x, m.w, status(m) & C));
                break;
            case 0xF: {
                int32_t kk = op & 0x3F;
                if (kk & 0x20) kk -= 0x40;
                movi(m, (op >> 6) & 1, (op & 0x80) != 0, kk, 0, 0);
                break;
            }
            case 0xD:
                store(m, f, d, add(m, x, m.w, status(m) & C));
                break;
            default:
                std::fprintf(stderr, "unknown instruction %04X at %X\n", op, at);
                std::exit(3);
            }
            break;
        }
        switch (sel) {
        case 0:
        case 1:
        case 2:
        case 3:
            m.w = k;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            m.w = k;
            next = pop(m);
            break;
        case 8:
            m.w |= k;
            set_z(m, m.w);
            break;
        case 9:
            m.w &= k;
            set_z(m, m.w);
            break;
        case 10:
            m.w ^= k;
            set_z(m, m.w);
            break;
        case 12:
        case 13:
            m.w = sub(m, k, m.w, 1);
            break;
        case 14:
        case 15:
            m.w = add(m, m.w, k, 0);
            break;
        default:
            std::fprintf(stderr, "unknown instruction %04X at %X\n", op, at);
            std::exit(3);
        }
        break;
    }
    }
    if (m.pcl_written) {
        m.pcl_written = false;
        next = m.pcl_target;
    }
    m.pc = next & 0x7FFF;
    return true;
}

int hexval(const char* s, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        v = v * 16 + (c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

bool load_hex(Machine& m, const char* path) {
    FILE* in = std::fopen(path, "r");
    if (!in) return false;
    char line[600];
    uint32_t upper = 0;
    while (std::fgets(line, sizeof line, in)) {
        if (line[0] != ':' || std::strlen(line) < 11) continue;
        const int count = hexval(line + 1, 2), addr = hexval(line + 3, 4), type = hexval(line + 7, 2);
        if (type == 4) upper = uint32_t(hexval(line + 9, 4)) << 16;
        if (type != 0) continue;
        for (int i = 0; i < count; ++i) {
            const uint32_t byte_addr = upper + uint32_t(addr) + uint32_t(i);
            const uint32_t word = byte_addr / 2;
            if (word >= m.rom.size()) continue;
            const uint16_t b = uint16_t(hexval(line + 9 + 2 * i, 2));
            if (m.rom[word] == 0x3FFF) m.rom[word] = 0;
            m.rom[word] =
                (byte_addr & 1) ? uint16_t((m.rom[word] & 0xFF) | b << 8) : uint16_t((m.rom[word] & 0xFF00) | b);
        }
    }
    std::fclose(in);
    return true;
}

// Runs the loaded machine until it stops; false when it does not.
bool run_to_end(Machine& m) {
    const char* trace = std::getenv("ZORSIM_TRACE");
    const uint64_t trace_steps = trace ? std::strtoull(trace, nullptr, 10) : 0;
    while (true) {
        if (m.steps < trace_steps)
            std::fprintf(stderr, "%04X: %04X W=%02X S=%02X PCLATH=%02X\n", m.pc, m.rom[m.pc & 0x7FFF], m.w, m.ram[3],
                         m.ram[10]);
        if (!step(m)) return true;
        if (m.steps > 5000000) {
            std::fprintf(stderr, "zorsim: no end after %llu steps\n", (unsigned long long)m.steps);
            return false;
        }
    }
}

// The byte a data address names after the run (common RAM seen from any bank).
uint8_t data_byte(const Machine& m, uint32_t a) {
    if ((a & 0x7F) >= 0x70) return m.ram[0x70 + (a & 0xF)];
    return a < sizeof m.ram ? m.ram[a] : 0;
}

// check: runs the image and compares W, the arithmetic flags of STATUS and
// named variables with the values an expectation file gives, one a line:
// "W hh", "STATUS hh" (C, DC and Z only), or a symbol of the link's symbol
// file and its value. Prints each difference; 0 when there is none.
int check(bool e14, const char* image, const char* symfile, const char* expectfile) {
    Machine m;
    m.e14 = e14;
    if (!load_hex(m, image)) {
        std::fprintf(stderr, "zorsim: cannot read %s\n", image);
        return 3;
    }
    FILE* sf = std::fopen(symfile, "r");
    FILE* ef = std::fopen(expectfile, "r");
    if (!sf || !ef) {
        std::fprintf(stderr, "zorsim: cannot read %s\n", sf ? expectfile : symfile);
        if (sf) std::fclose(sf);
        if (ef) std::fclose(ef);
        return 3;
    }
    std::vector<std::pair<std::string, uint32_t>> syms;
    char line[512], name[256];
    unsigned value;
    while (std::fgets(line, sizeof line, sf))
        if (std::sscanf(line, "%255s %x", name, &value) == 2) syms.emplace_back(name, value);
    std::fclose(sf);
    if (!run_to_end(m)) {
        std::fclose(ef);
        return 2;
    }
    int differ = 0, checked = 0;
    while (std::fgets(line, sizeof line, ef)) {
        if (std::sscanf(line, "%255s %x", name, &value) != 2) continue;
        const std::string n = name;
        uint32_t got;
        if (n == "W") {
            got = m.w;
        } else if (n == "STATUS") {
            got = status(m) & 7u;
            value &= 7u;
        } else {
            const auto it = std::find_if(syms.begin(), syms.end(), [&](const auto& e) { return e.first == n; });
            if (it == syms.end()) {
                std::printf("%s: not in the symbol file\n", name);
                ++differ;
                continue;
            }
            got = data_byte(m, it->second);
        }
        ++checked;
        if (got != value) {
            std::printf("%s: %02X, expected %02X\n", name, got, value);
            ++differ;
        }
    }
    std::fclose(ef);
    std::printf("%d values checked, %d differ\n", checked, differ);
    return differ ? 1 : 0;
}

int run(bool e14, const char* path) {
    Machine m;
    m.e14 = e14;
    if (!load_hex(m, path)) {
        std::fprintf(stderr, "zorsim: cannot read %s\n", path);
        return 1;
    }
    if (!run_to_end(m)) return 2;
    std::printf("W=%02X C=%d\n", m.w, status(m) & C);
    const uint32_t banks = e14 ? 8 : 4;
    for (uint32_t b = 0; b < banks; ++b) {
        std::printf("bank %u:", b);
        for (uint32_t a = 0x20; a < 0x70; ++a) std::printf(" %02X", m.ram[b * 128 + a]);
        std::printf("\n");
    }
    std::printf("common:");
    for (uint32_t a = 0x70; a < 0x80; ++a) std::printf(" %02X", m.ram[a]);
    std::printf("\nfsr:");
    for (uint32_t a = 4; a < (e14 ? 8u : 5u); ++a) std::printf(" %02X", m.ram[a]);
    std::printf("\n");
    return 0;
}

// ---- the generator -------------------------------------------------------

struct Gen {
    std::mt19937 rng;
    bool e14;
    std::string out;
    int labels = 0;
    int subs_text = 0, subs_far = 0, tables = 0;
    std::string snippet;  // a run of instructions written in several places
    bool straight_only = false;  // making the snippet: no labels
    std::mt19937 rng_looped;     // the looped run's own choices (the rest of the program is as before)
    std::string looped;          // a run with its own loop and skips; "@" stands for its labels' prefix
    int looped_copies = 0;

    explicit Gen(uint32_t seed, bool e)
        : rng(seed), e14(e), rng_looped(seed ^ 0x5A17u), rng_vars(seed ^ 0x3C96u), rng_status(seed ^ 0x7E41u),
          rng_status_vars(seed ^ 0x19D3u) {}
    int pick(int n) { return int(rng() % uint32_t(n)); }
    void line(const std::string& s) { out += "\t" + s + "\n"; }
    void label(const std::string& s) { out += s + ":\n"; }
    std::string fresh() { return "l" + std::to_string(++labels); }
    static std::string hex(int v) { return std::to_string(v); }
    // general registers of bank 0 (0x20..0x2F); 0x30.. are loop counters
    std::string reg() { return hex(0x20 + pick(16)); }
    std::string common() { return hex(0x70 + pick(8)); }
    // variables v0..v7 of a data psect (placed at 50h): registers the
    // assembler knows by a symbol, drawn from a stream of their own so the
    // shapes of a seed stay as they were
    std::mt19937 rng_vars;
    std::string var() { return "v" + std::to_string(rng_vars() % 8); }
    std::string any_reg() {
        if (rng_vars() % 6 == 0) return var();
        return pick(5) == 0 ? common() : reg();
    }
    std::string dest() { return pick(2) ? ",f" : ",w"; }

    // An instruction after which the zero flag tells about its result.
    void zero_setter(const std::string& r) {
        static const char* ops[] = {"movf", "incf", "decf", "iorwf", "andwf", "xorwf", "addwf", "comf"};
        line(std::string(ops[pick(8)]) + "\t" + r + dest());
    }

    void arith_one() {
        const std::string r = any_reg();
        switch (pick(23)) {
        case 0:
            line("movlw\t" + hex(pick(256)));
            break;
        case 1:
            line("movwf\t" + r);
            break;
        case 2:
            line("movf\t" + r + ",w");
            break;
        case 3:
            line("addwf\t" + r + dest());
            break;
        case 4:
            line("subwf\t" + r + dest());
            break;
        case 5:
            line("andwf\t" + r + dest());
            break;
        case 6:
            line("iorwf\t" + r + dest());
            break;
        case 7:
            line("xorwf\t" + r + dest());
            break;
        case 8:
            line((pick(2) ? "incf\t" : "decf\t") + r + dest());
            break;
        case 9:
            line("comf\t" + r + dest());
            break;
        case 10:
            line((pick(2) ? "rlf\t" : "rrf\t") + r + dest());
            break;
        case 11:
            line("swapf\t" + r + dest());
            break;
        case 12:
            line("clrf\t" + r);
            break;
        case 13:
            line("clrw");
            break;
        case 14: {
            static const char* lit[] = {"addlw", "sublw", "andlw", "iorlw", "xorlw"};
            line(std::string(lit[pick(5)]) + "\t" + hex(pick(4) == 0 ? 0 : pick(256)));
            break;
        }
        case 15:
            line((pick(2) ? "bcf\t" : "bsf\t") + r + "," + hex(pick(8)));
            break;
        case 16:
            line(pick(2) ? "bcf\t3,0" : "bsf\t3,0");
            break;
        case 17:  // a constant folded into the next literal operation
            line("movlw\t" + hex(pick(256)));
            line(std::string(pick(2) ? "addlw\t" : "xorlw\t") + hex(pick(256)));
            break;
        case 18:  // a store and a load of the same register
            line("movwf\t" + r);
            line("movf\t" + r + ",w");
            break;
        case 19:  // W written twice
            line("movf\t" + r + ",w");
            line("movlw\t" + hex(pick(256)));
            break;
        case 20:
            line("movlw\t0");
            line("movwf\t" + r);
            break;
        case 21:
            switch (pick(straight_only ? 3 : 4)) {
            case 3: {  // a 16-bit increment: the carry into the high byte
                const std::string l1 = fresh(), l2 = fresh();
                line("incfsz\t" + r + ",f");
                line("goto\t" + l1);
                line("goto\t" + l2);
                label(l1);
                line(std::string(pick(2) ? "addwf\t" : "subwf\t") + reg() + ",f");
                label(l2);
                break;
            }
            case 0:  // an and with W known zero
                line("clrw");
                line("andwf\t" + r + dest());
                break;
            case 1: {  // a literal and a register W already holds
                static const char* ops[] = {"andwf", "iorwf", "xorwf", "addwf"};
                const std::string r2 = reg();
                line("movf\t" + r + ",w");
                line("movwf\t" + r2);
                line("movlw\t" + hex(pick(256)));
                line(std::string(ops[pick(4)]) + "\t" + r2 + ",w");
                break;
            }
            default: {  // a load into an operation with a register W holds
                static const char* ops[] = {"andwf", "iorwf", "xorwf"};
                const std::string r2 = reg();
                line("movf\t" + r + ",w");
                line("movwf\t" + r2);
                line("movf\t" + reg() + ",w");
                line(std::string(ops[pick(3)]) + "\t" + r2 + ",w");
                break;
            }
            }
            break;
        default:
            if (e14) {
                static const char* sh[] = {"lslf", "lsrf", "asrf", "addwfc", "subwfb"};
                line(std::string(sh[pick(5)]) + "\t" + r + dest());
            } else {
                line("incf\t" + r + ",f");
            }
            break;
        }
    }

    void arith(int n) {
        for (int i = 0; i < n; ++i) arith_one();
    }

    void if_block(int depth) {
        const std::string l = fresh();
        switch (pick(4)) {
        case 0:
            zero_setter(reg());
            line(std::string(pick(2) ? "btfss" : "btfsc") + "\t3,2");
            break;
        case 1:
            line(std::string(pick(2) ? "btfss\t" : "btfsc\t") + reg() + "," + hex(pick(8)));
            break;
        case 2:
            line(std::string(pick(2) ? "btfss" : "btfsc") + "\t3,0");
            break;
        default: {
            // incf/decf then a test of the zero flag: the increment-and-skip form
            const std::string r = reg();
            line(std::string(pick(2) ? "incf\t" : "decf\t") + r + ",f");
            line("btfss\t3,2");
            break;
        }
        }
        line("goto\t" + l);
        switch (pick(7)) {
        case 0: {  // a second test that jumps to the same place
            line(std::string(pick(2) ? "btfss\t" : "btfsc\t") + reg() + "," + hex(pick(8)));
            line("goto\t" + l);
            block(depth + 1, 1 + pick(2));
            break;
        }
        case 1: {  // an else branch: a jump over a jump
            const std::string t = fresh();
            std::string& o = out;
            const size_t at = o.rfind("\tgoto\t" + l + "\n");
            o.replace(at, o.size() - at, "\tgoto\t" + t + "\n\tgoto\t" + l + "\n");
            label(t);
            block(depth + 1, 1 + pick(2));
            break;
        }
        case 2: {  // the same bit tested again with the opposite sense
            const std::string r = reg(), b = hex(pick(8));
            std::string& o = out;
            const size_t at = o.rfind("\tgoto\t" + l + "\n");
            o.replace(at, o.size() - at, "");
            const size_t test = o.rfind("\tbtfs");
            const bool was_c = o.compare(test, 7, "\tbtfsc") == 0;
            o.resize(test);
            line(std::string(was_c ? "btfsc\t" : "btfss\t") + r + "," + b);
            line("goto\t" + l);
            line("movwf\t" + reg());
            line(std::string(was_c ? "btfss\t" : "btfsc\t") + r + "," + b);
            arith_one_word();
            break;
        }
        case 3:
            arith(1);
            break;
        case 4:
            if (pick(2)) {  // a conditional store whose load may run on both paths
                line("movf\t" + reg() + ",w");
                line("movwf\t" + reg());
                label(l);
                line("movlw\t" + hex(pick(256)));
                line("clrf\t" + reg());
                return;
            }
            block(depth + 1, 1 + pick(3));
            break;
        case 5:
            if (pick(2)) {  // two branches that end alike
                const std::string t = fresh(), tail1 = "movwf\t" + reg(), tail2 = "incf\t" + reg() + ",f";
                std::string& o = out;
                const size_t at = o.rfind("\tgoto\t" + l + "\n");
                o.replace(at, o.size() - at, "\tgoto\t" + t + "\n");
                arith(1 + pick(2));
                line(tail1);
                line(tail2);
                line("goto\t" + l);
                label(t);
                arith(1 + pick(2));
                line(tail1);
                line(tail2);
                break;
            }
            block(depth + 1, 1 + pick(3));
            break;
        default:
            block(depth + 1, 1 + pick(3));
            break;
        }
        label(l);
    }

    // One instruction of one word (a skip may jump over it).
    void arith_one_word() {
        const std::string r = any_reg();
        switch (pick(4)) {
        case 0:
            line("movwf\t" + r);
            break;
        case 1:
            line("incf\t" + r + dest());
            break;
        case 2:
            line("xorwf\t" + r + dest());
            break;
        default:
            line("movlw\t" + hex(pick(256)));
            break;
        }
    }

    void loop_block(int depth) {
        const std::string counter = hex(0x30 + depth);
        const std::string l = fresh();
        line("movlw\t" + hex(1 + pick(4)));
        line("movwf\t" + counter);
        label(l);
        block(depth + 1, 1 + pick(3));
        line("decfsz\t" + counter + ",f");
        line("goto\t" + l);
    }

    void bank_block() {
        if (e14)
            line("movlb\t1");
        else
            line("bsf\t3,5");
        const std::string r = hex(0x20 + pick(8));
        line("movwf\t" + r);
        line("incf\t" + r + ",w");
        if (e14)
            line("movlb\t0");
        else
            line("bcf\t3,5");
        line("movwf\t" + r);
        line("movf\t" + r + ",w");
    }

    void call_block() {
        const int kind = pick(4);
        if (kind == 3)
            line("call\t_inl0");
        else if (kind == 0 && subs_text)
            line("call\t_sub" + std::to_string(pick(subs_text)));
        else if (kind == 1 && subs_far)
            line("fcall\t_far" + std::to_string(pick(subs_far)));
        else if (tables) {
            line("andlw\t3");
            line("call\ttab" + std::to_string(pick(tables)));
        } else {
            return;
        }
        reselect_after_call();
        // the zero flag is not kept across a call: set it again before any test
        line("movwf\t" + reg());
    }

    void block(int depth, int n) {
        for (int i = 0; i < n; ++i) {
            const int k = depth >= 2 ? pick(2) : pick(7);
            switch (k) {
            case 0:
            case 1:
                arith(1 + pick(4));
                break;
            case 2:
                if_block(depth);
                break;
            case 3:
                loop_block(depth);
                break;
            case 4:
                if (depth == 0)
                    call_block();
                else
                    arith(2);
                break;
            case 5:
                out += snippet;
                looped_maybe();
                break;
            default:
                bank_block();
                peep_block();
                break;
            }
        }
    }

    // ---- shapes for the peephole's pointer, common-code and call rules ----

    // Indirect access through a file-select register that stays inside
    // 20h..2Fh: loads of a value it already holds, steps, clears, and on
    // the enhanced core addfsr and moviw/movwi in every mode.
    void fsr_block() {
        const int n = e14 ? pick(2) : 0;
        const std::string lo = hex(4 + 2 * n), hi = hex(5 + 2 * n), indf = hex(n), fsr = "FSR" + std::to_string(n);
        int p = 0x22 + pick(12);
        auto load = [&] {
            line("movlw\t" + hex(p));
            line("movwf\t" + lo);
            if (e14) line("clrf\t" + hi);
        };
        load();
        for (int i = 0, count = 3 + pick(6); i < count; ++i) {
            const int step = pick(2) ? 1 : -1;
            switch (pick(e14 ? 12 : 7)) {
            case 0:
                line("movwf\t" + indf);
                break;
            case 1:
                line(std::string(pick(2) ? "incf\t" : "movf\t") + indf + dest());
                break;
            case 2:  // a step of the pointer
                line(std::string(step > 0 ? "incf\t" : "decf\t") + lo + ",f");
                p += step;
                break;
            case 3:  // the value it already holds, or the next one
                if (pick(2)) p += step;
                load();
                break;
            case 4:
                line("clrf\t" + lo);
                line("clrf\t" + lo);
                load();
                break;
            case 5:
                line("movf\t" + lo + ",w");
                line("movwf\t" + reg());
                break;
            case 6:
                line(std::string(step > 0 ? "incf\t" : "decf\t") + lo + ",w");
                line("movwf\t" + lo);
                p += step;
                break;
            case 7: {
                const int k = pick(5) - 2;
                line("addfsr\t" + fsr + "," + std::to_string(k));
                p += k;
                break;
            }
            case 8: {
                static const char* modes[] = {"++", "--"};
                const bool pre = pick(2);
                const std::string m = modes[step > 0 ? 0 : 1];
                line(std::string(pick(2) ? "moviw\t" : "movwi\t") + (pre ? m + fsr : fsr + m));
                p += step;
                break;
            }
            case 9:
                line(std::string(pick(2) ? "moviw\t" : "movwi\t") + std::to_string(pick(5) - 2) + "[" + fsr + "]");
                break;
            case 10:
                line("clrf\t" + hi);
                break;
            default:
                line("movlw\t" + hex(p));
                line("movwf\t" + lo);
                break;
            }
            // keep the pointer (and any offset from it) inside 20h..2Fh
            if (p < 0x22 || p > 0x2D) {
                p = 0x22 + pick(12);
                load();
            }
        }
    }

    // A test whose two paths begin with the same instructions: they may run
    // before the test when they leave the tested bit alone.
    void common_head_block() {
        const std::string t = fresh(), e = fresh();
        static const char* tests[] = {"3,0", "3,2", "3,1", "4,0"};
        const std::string tested = pick(6) == 0 ? reg() + "," + hex(pick(8)) : tests[pick(e14 ? 4 : 3)];
        if (pick(2)) zero_setter(reg());
        line(std::string(pick(2) ? "btfss\t" : "btfsc\t") + tested);
        line("goto\t" + t);
        std::vector<std::string> head;
        for (int i = 0, count = 1 + pick(3); i < count; ++i) {
            const std::string r = reg();
            switch (pick(9)) {
            case 0:
                head.push_back("movwf\t" + r);
                break;
            case 1:
                head.push_back("incf\t" + r + ",f");
                break;
            case 2:
                head.push_back("rlf\t" + r + ",f");
                break;
            case 3:
                head.push_back("movlw\t" + hex(pick(256)));
                break;
            case 4:
                head.push_back("bsf\t" + r + "," + hex(pick(8)));
                break;
            case 5:
                head.push_back("swapf\t" + r + ",f");
                break;
            case 6:  // a skip and the instruction it may skip
                head.push_back("btfsc\t" + r + "," + hex(pick(8)));
                head.push_back("movwf\t" + reg());
                break;
            case 7:
                head.push_back("addwf\t" + r + dest());
                break;
            default:
                head.push_back(pick(2) ? "bcf\t3,0" : "clrf\t" + r);
                break;
            }
        }
        for (const std::string& h : head) line(h);
        arith_one_word();
        line("goto\t" + e);
        label(t);
        for (const std::string& h : head) line(h);
        if (pick(2)) arith_one_word();
        label(e);
    }

    void peep_block() {
        switch (pick(3)) {
        case 0:
            fsr_block();
            break;
        case 1:
            common_head_block();
            break;
        default:
            break;
        }
    }

    // A C routine may return in any bank: its callers select bank 0 again.
    void reselect_after_call() {
        const size_t at = out.rfind('\n', out.size() - 2);
        const std::string last = out.substr(at + 1);
        if (last.find("_") == std::string::npos) return;  // a table keeps the bank
        line(e14 ? "movlb\t0" : "bcf\t3,5");
    }

    // The end of a routine: another C routine called last, with the bank
    // selected again before the return (a tail call), under a skip, or a
    // return in bank 1.
    bool peep_sub_end() {
        const int kind = pick(4);
        if (kind == 3 || (kind < 2 && !subs_text)) return false;
        if (kind == 2) {
            line(e14 ? "movlb\t1" : "bsf\t3,5");
            line("return");
            return true;
        }
        if (kind == 1) line(std::string(pick(2) ? "btfss\t" : "btfsc\t") + reg() + "," + hex(pick(8)));
        line("call\t_sub" + std::to_string(pick(subs_text)));
        if (e14) {
            static const char* sel[] = {"clrf\t8", "bcf\t8,0", "bsf\t8,0"};
            line(sel[pick(3)]);
        } else {
            line(pick(2) ? "bcf\t3,5" : "bsf\t3,5");
            if (pick(2)) line("bcf\t3,6");
        }
        line("return");
        return true;
    }

    void sub_body(int depth) {
        if (pick(2)) out += snippet;
        looped_maybe();
        arith(1 + pick(5));
        if (pick(3) == 0) if_block(depth);
        if (peep_sub_end()) return;
        switch (pick(6)) {
        case 0:
            line("movlw\t" + hex(pick(256)));
            line("return");
            break;
        case 1:
            line("retlw\t" + hex(pick(256)));
            break;
        case 2:  // a literal, a bank selection and the return
            line("movlw\t" + hex(pick(256)));
            line(e14 ? "movlb\t0" : "bcf\t3,5");
            line("return");
            break;
        case 3: {  // an early return on a bit, then one instruction
            const bool set = pick(2), same = pick(2);
            const std::string r = reg(), b = hex(pick(8));
            line(std::string(set ? "btfss\t" : "btfsc\t") + r + "," + b);
            line("return");
            if (same)  // the bit given the value it already has
                line(std::string(set ? "bsf\t" : "bcf\t") + r + "," + b);
            else
                arith_one_word();
            line("return");
            break;
        }
        default:
            line("return");
            break;
        }
    }

    // The looped run: one of three shapes, each with branches that land
    // inside it (a counted loop with a skip over one instruction, a loop
    // entered by a forward jump, an if-else), straight-line work around.
    void make_looped() {
        std::swap(rng, rng_looped);
        std::string body;
        std::swap(body, out);
        straight_only = true;
        const std::string count = "movlw\t" + hex(1 + pick(4)), counter = "movwf\t62";  // 3Eh: its own counter
        const std::string test = std::string(pick(2) ? "btfsc\t" : "btfss\t") + reg() + "," + hex(pick(8));
        arith(1 + pick(2));
        switch (pick(3)) {
        case 0:
            line(count);
            line(counter);
            label("@a");
            arith(1 + pick(2));
            line(test);
            arith_one_word();
            line("decfsz\t62,f");
            line("goto\t@a");
            break;
        case 1:
            line(count);
            line(counter);
            line("goto\t@t");
            label("@a");
            arith(1);
            line(test);
            arith_one_word();
            label("@t");
            line("decfsz\t62,f");
            line("goto\t@a");
            break;
        default:
            line(test);
            line("goto\t@e");
            arith(1 + pick(2));
            line("goto\t@j");
            label("@e");
            arith(1 + pick(2));
            label("@j");
            break;
        }
        arith(1 + pick(2));
        straight_only = false;
        looped = out;
        out = body;
        std::swap(rng, rng_looped);
    }

    // A copy of the looped run with labels of its own; a third of them
    // follow a skip over their first word, a third a skip over the word
    // before them.
    void looped_copy() {
        const uint32_t before = rng_looped() % 3;
        if (before < 2) {
            const std::string r = hex(0x20 + int(rng_looped() % 16)), b = hex(int(rng_looped() % 8));
            line(std::string(rng_looped() % 2 ? "btfsc\t" : "btfss\t") + r + "," + b);
            if (before == 1) line("movwf\t" + hex(0x20 + int(rng_looped() % 16)));
        }
        const std::string prefix = "p" + std::to_string(++looped_copies) + "_";
        std::string copy = looped;
        for (size_t at = copy.find('@'); at != std::string::npos; at = copy.find('@', at)) copy.replace(at, 1, prefix);
        out += copy;
    }
    void looped_maybe() {
        if (rng_looped() % 2) looped_copy();
    }

    // ---- shapes for the jump pass: jump tables padded to a fixed size,
    // routines that return from under a skipped jump, loops with their
    // test at the bottom, blocks reached only by jumps, tests of a bit that
    // the code at a jump's target sets again, opposite tests of one bit,
    // bank selections beside a test of a flag, skips over a jump next to
    // another jump, and equal jumps that end equal runs. Routines and
    // tables go to `jump_extra`, written after the main program.
    std::string jump_extra;
    int jumps = 0;

    // Writes what `body` makes to jump_extra, under the psect line given.
    template <class F> void aside(const std::string& psect, F body) {
        std::string main;
        std::swap(main, out);
        out += psect;
        body();
        jump_extra += out;
        out = main;
    }

    std::string bit_test(bool set, const std::string& r, const std::string& b) {
        return std::string(set ? "btfss\t" : "btfsc\t") + r + "," + b;
    }

    void jump_table() {
        const std::string k = std::to_string(jumps), t = "jtab" + k;
        aside("\tpsect\ttabtext,class=CODE,delta=2\n", [&] {
            label(t);
            line("movwf\t7Fh");
            line("movlw\thigh(" + t + "x)");
            line("movwf\t0Ah");
            line("movf\t7Fh,w");
            label(t + "x");
            line("addwf\t2,f");
            line("goto\tja" + k);
            line("goto\tjr" + k + "\t;switch padding");
            line("goto\tjb" + k);
            line("goto\tjb" + k + "\t;switch padding");
            label("ja" + k);
            arith_one_word();
            line("goto\tjr" + k);
            label("jb" + k);
            arith_one_word();
            label("jr" + k);
            line("movwf\t" + reg());
            line("return");
        });
        line("andlw\t3");
        line("call\t" + t);
        line("movwf\t" + reg());
    }

    void jump_routine() {
        const std::string k = std::to_string(jumps), f = "_js" + k;
        aside("\tpsect\ttext,class=CODE,delta=2,merge=1\n", [&] {
            label(f);
            label("js" + k + "b");
            arith(1 + pick(2));
            // a skip over a jump, then a return
            line(bit_test(pick(2), reg(), hex(pick(8))));
            line("goto\tjs" + k + "a");
            line(pick(2) ? "return" : "retlw\t" + hex(pick(256)));
            arith_one_word();  // never reached; keeps the jump's label away from the return
            label("js" + k + "a");
            arith(1 + pick(2));
            line("return");
        });
        line("call\t" + f);
        line("movwf\t" + reg());
    }

    void jump_shape() {
        ++jumps;
        const std::string a = fresh(), b = fresh(), c = fresh(), r = reg(), bit = hex(pick(8));
        switch (pick(9)) {
        case 0:
            jump_table();
            break;
        case 1:
            jump_routine();
            break;
        case 2: {  // a while loop: the jump to its test, the test at the bottom
            const std::string counter = hex(0x38 + pick(4));
            line("movlw\t" + hex(pick(4)));
            line("movwf\t" + counter);
            line("goto\t" + b);
            label(a);
            block(2, 1 + pick(2));
            label(b);
            line("movf\t" + counter + ",f");
            line("btfsc\t3,2");
            line("goto\t" + c);
            line("decf\t" + counter + ",f");
            line("goto\t" + a);
            label(c);
            break;
        }
        case 3:  // a block reached only by a jump, which ends in a jump
            line("goto\t" + b);
            label(a);
            arith(1 + pick(2));
            line("goto\t" + c);
            label(b);
            arith(1 + pick(2));
            line("goto\t" + a);
            label(c);
            break;
        case 4: {  // the jump's target sets the bit just tested (or clears it)
            const bool set = pick(2), same = pick(2);
            line(bit_test(set, r, bit));
            line("goto\t" + a);
            arith(1 + pick(2));
            line("goto\t" + b);
            label(a);
            line(std::string((set == same) ? "bcf\t" : "bsf\t") + r + "," + bit);
            arith(1);
            label(b);
            break;
        }
        case 5: {  // a bank selection between a test of a flag and its target
            const bool reselect = pick(3) != 0;
            // the zero flag is set afresh: a call before may leave any value
            const bool zero = pick(2);
            if (zero) zero_setter(reg());
            line(bit_test(pick(2), "3", zero ? "2" : "0"));
            line("goto\t" + a);
            line(e14 ? "movlb\t1" : "bsf\t3,5");
            line("movwf\t" + hex(0x20 + pick(8)));
            if (!reselect) line(e14 ? "movlb\t0" : "bcf\t3,5");
            label(a);
            if (reselect) line(e14 ? "movlb\t0" : "bcf\t3,5");
            arith(1);
            break;
        }
        case 6: {  // a test and the opposite test of one bit jumping alike
            line(bit_test(false, r, bit));
            line("goto\t" + a);
            line("goto\t" + b);
            arith(1);
            line(bit_test(true, r, bit));
            line("goto\t" + b);
            label(a);
            arith(1 + pick(2));
            label(b);
            arith(1);
            break;
        }
        case 8: {  // two branches that end alike in equal jumps to a place
                   // that other code falls into
            const std::string e = fresh(), tail1 = "movwf\t" + reg(), tail2 = "incf\t" + reg() + ",f";
            line(bit_test(pick(2), reg(), hex(pick(8))));
            line("goto\t" + e);
            line(bit_test(pick(2), r, bit));
            line("goto\t" + a);
            for (int i = 0; i < 2; ++i) {
                if (i) label(a);
                arith(1);
                line(tail1);
                line(tail2);
                line("goto\t" + c);
            }
            label(e);
            arith(1);
            label(c);
            break;
        }
        default: {  // a skip over a jump after a loop's backward jump, or
                    // after a forward one
            const bool back = pick(2);
            if (back) {
                const std::string counter = hex(0x3C + pick(4));
                line("movlw\t" + hex(1 + pick(3)));
                line("movwf\t" + counter);
                label(c);
                arith(1);
                line("decfsz\t" + counter + ",f");
                line("goto\t" + c);
            } else {
                line(bit_test(pick(2), reg(), hex(pick(8))));
                line("goto\t" + c);
            }
            arith_one_word();
            line(bit_test(pick(2), r, bit));
            line("goto\t" + a);
            arith_one_word();
            label(a);
            arith(1);
            if (!back) label(c);
            break;
        }
        }
    }

    void jump_shapes() {
        for (int n = 1 + pick(4); n > 0; --n) jump_shape();
    }

    // ---- shapes for the STATUS and table rewrites, drawn from streams of
    // their own so that every earlier shape of a seed stays as it was: a
    // routine entered with two clears of the bank bits (which the
    // optimiser may turn into one clear of STATUS, clearing IRP, DC and
    // the carry too) that reads or hands back what IRP or DC held, and
    // computed jumps with a lower-case label among their entries.
    std::mt19937 rng_status, rng_status_vars;
    int status_shapes = 0;

    template <class F> void on_status_streams(F body) {
        std::swap(rng, rng_status);
        std::swap(rng_vars, rng_status_vars);
        body();
        std::swap(rng, rng_status);
        std::swap(rng_vars, rng_status_vars);
    }

    // The caller leaves a known byte in bank 2, FSR pointing at it and IRP
    // set (and, for a test of DC, a digit carry of its own choosing); the
    // routine, first in a psect of its own, selects bank 0 and then reads
    // INDF, tests DC, or leaves IRP for the caller's read of INDF after
    // the return, or gives IRP anew (where the one clear is right).
    void bank_zero_shape() {
        const std::string k = std::to_string(status_shapes++), f = "_bz" + k, r = reg(), p = hex(0x20 + pick(16));
        const int kind = pick(4);
        line("bsf\t3,6");
        line("movlw\t" + hex(pick(256)));
        line("movwf\t" + p);
        line("bcf\t3,6");
        line("movlw\t" + p);
        line("movwf\t4");
        line("bsf\t3,7");
        if (kind == 1) {
            line("movlw\t15");
            line("addlw\t" + hex(pick(2) ? 1 : 16));  // DC set, or clear
        }
        line("fcall\t" + f);
        if (kind == 2) {
            line("movf\t0,w");
            line("movwf\t" + reg());
        }
        line("bcf\t3,7");
        aside("\tpsect\tbztext" + k + ",class=CODE,delta=2\n\tcallstack\t3\n", [&] {
            label(f);
            if (pick(2)) label("bz" + k + "b");
            line("bcf\t3,5");
            line("bcf\t3,6");
            switch (kind) {
            case 0:
                line("movf\t0,w");
                line("movwf\t" + r);
                line("bcf\t3,7");
                break;
            case 1:
                line("bcf\t3,7");
                line("btfsc\t3,1");
                line("incf\t" + r + ",f");
                break;
            case 2:
                line("movwf\t" + r);
                break;
            default:
                line(pick(2) ? "bcf\t3,7" : "bsf\t3,7");
                line("movwf\t" + r);
                break;
            }
            line(pick(2) ? "bcf\t3,0" : "bsf\t3,0");
            arith_one_word();
            line("return");
        });
    }

    // A table of four entries reached by a write to PCL, with a lower-case
    // label among the entries: retlw entries with a repeated value,
    // two-word entries (a literal and a jump to the shared end) with
    // repeated literals, or increments that fall through to a retlw.
    void table_label_shape() {
        const std::string k = std::to_string(status_shapes++), t = "ltab" + k, m = t + "m", d = t + "d";
        const int kind = pick(3);
        aside("\tpsect\ttabtext,class=CODE,delta=2\n", [&] {
            label(t);
            line("movwf\t7Fh");
            line("movlw\thigh(" + t + "x)");
            line("movwf\t0Ah");
            line("movf\t7Fh,w");
            if (kind == 1) line("addwf\t7Fh,w");
            label(t + "x");
            line("addwf\t2,f");
            const std::string v = hex(pick(256)), r = reg();
            for (int i = 0; i < 4; ++i) {
                if (i == 2 && kind != 1) label(m);
                const std::string value = pick(2) ? v : hex(pick(256));
                if (kind == 0) {
                    line("retlw\t" + value);
                } else if (kind == 1) {
                    line("movlw\t" + value);
                    if (i == 1) label(m);
                    if (i < 3) line("goto\t" + d);
                } else {
                    line("incf\t" + r + ",f");
                }
            }
            if (kind == 1) {
                label(d);
                line("return");
            } else if (kind == 2) {
                line("retlw\t" + v);
            }
        });
        line("andlw\t3");
        line("call\t" + t);
        line("movwf\t" + reg());
    }

    void status_table_shapes() {
        on_status_streams([&] {
            for (int n = 1 + pick(3); n > 0; --n) {
                if (pick(2) && !e14)
                    bank_zero_shape();
                else
                    table_label_shape();
            }
        });
    }

    std::string program() {
        const int nsub = 1 + pick(3), nfar = 1 + pick(2), ntab = pick(2) + 1;
        out += "\tprocessor\t" + std::string(e14 ? "16W1330" : "16W724") + "\n";
        out += "\tpsect\tvars,class=BANK0,space=1\n";
        for (int v = 0; v < 8; ++v) out += "v" + std::to_string(v) + ":\tds\t1\n";
        {
            // straight-line arithmetic only, so that every copy means the same
            std::string body;
            std::swap(body, out);
            const int n = 6 + pick(6);
            straight_only = true;
            while (int(std::count(out.begin(), out.end(), '\n')) < n) arith_one();
            straight_only = false;
            snippet = out;
            out = body;
        }
        make_looped();
        out += "\tpsect\treset_vec,class=CODE,delta=2\n\tglobal\t_main\n";
        line("goto\t_main");
        // tables at the start of a page of their own, each under 256 words
        out += "\tpsect\ttabtext,class=CODE,delta=2\n";
        for (int t = 0; t < ntab; ++t) {
            label("tab" + std::to_string(t));
            line("movwf\t7Fh");
            line("movlw\thigh(tab" + std::to_string(t) + "x)");
            line("movwf\t0Ah");
            line("movf\t7Fh,w");
            label("tab" + std::to_string(t) + "x");
            line("addwf\t2,f");
            for (int i = 0; i < 4; ++i) line("retlw\t" + hex(pick(256)));
        }
        tables = ntab;
        out += "\tpsect\tfartext,class=CODE,delta=2,split=1\n\tcallstack\t3\n";
        for (int s = 0; s < nfar; ++s) {
            out += "\tglobal\t_far" + std::to_string(s) + "\n";
            label("_far" + std::to_string(s));
            label("far" + std::to_string(s) + "b");
            sub_body(1);
        }
        subs_far = nfar;
        // a routine the assembler copies into its callers
        out += "\tpsect\titext,class=CODE,delta=2,inline,merge=1\n\tcallstack\t3\n";
        label("_inl0");
        label("inl0b");
        sub_body(1);
        label("__end_of_inl0");
        out += "\tpsect\ttext,class=CODE,delta=2,merge=1\n\tcallstack\t3\n";
        for (int s = 0; s < nsub; ++s) {
            if (s == 1) out += "\tpsect\ttext2,class=CODE,delta=2,merge=1\n\tcallstack\t3\n";
            if (s == 2) out += "\tpsect\ttext,class=CODE,delta=2,merge=1\n";
            label("_sub" + std::to_string(s));
            // a lower-case label ends the mark the psect's first lines carry
            if (pick(2)) label("sub" + std::to_string(s) + "b");
            sub_body(1);
            subs_text = s + 1;
        }
        label("_main");
        label("main0");
        for (int r = 0; r < 16; ++r) {
            line("movlw\t" + hex(pick(256)));
            line("movwf\t" + hex(0x20 + r));
        }
        looped_copy();
        block(0, 4 + pick(8));
        looped_copy();
        jump_shapes();
        status_table_shapes();
        label("done");
        line("goto\tdone");
        return out + jump_extra;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(std::strcmp(argv[2], "14e") == 0, argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "genmp") == 0) {
        if (mpgen_write(uint32_t(std::strtoul(argv[2], nullptr, 10)), argv[3])) return 0;
        std::fprintf(stderr, "zorsim: cannot write the program into %s\n", argv[3]);
        return 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "check") == 0)
        return check(std::strcmp(argv[2], "14e") == 0, argv[3], argv[4], argv[5]);
    if (argc == 4 && std::strcmp(argv[1], "gen") == 0) {
        Gen g(uint32_t(std::strtoul(argv[3], nullptr, 10)), std::strcmp(argv[2], "14e") == 0);
        std::fputs(g.program().c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: zorsim run 14|14e IMAGE.hex | zorsim check 14|14e IMAGE.hex SYMFILE EXPECT | zorsim gen 14|14e SEED | zorsim genmp SEED DIR\n");
    return 1;
}
