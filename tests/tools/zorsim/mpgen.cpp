// The multi-module, multi-page program generator and its model.
//
// A program is described first (variables, routines made of operations,
// tables, psects and their modules), then written out as assembler text and
// run on the description itself: the model knows variables by name and has
// no pages or banks, so what the assembler, the linker and the page
// selection do to the image cannot leak into the expected values.
//
// The programs keep the rules a careful author of page-crossing code keeps,
// and nothing more: a routine is entered with its own page selected; after a
// call the caller's page is selected again before any jump (a long call
// does it, "pagesel $" after a pagesel+call does it, and a plain call within
// one psect goes only to a routine that returns with its own page selected);
// banked variables are reached after a bank selection; nothing reads a flag
// after a call (a callee may leave any flags), nor one that no instruction
// of the same routine set.
#include "mpgen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBanks = 4;
constexpr int kStatus = -2;  // the operand STATUS (address 3)
constexpr int kMaxLevel = 4; // routines of levels 1..4 below main (level 0)

struct Var {
    std::string name;
    int bank;  // 0..3, or -1 for common memory
    int module;
};

struct Table {
    std::string name;
    int module, psect;
    std::vector<uint8_t> entries;  // 4 or 8
    // a lower-case label before this entry (0: none), where an optimiser
    // that took a label for the table's end would free or merge entries
    int label_at = 0;
    // two words an entry (movlw and a jump to a shared return; the last
    // falls into it) instead of a retlw
    bool pairs = false;
};

enum OpKind { INSN, TEXT, CALL, TABLE, IF, LOOP };
enum How { FCALL, PAGESEL, PLAIN };

struct Op {
    OpKind kind = INSN;
    std::string mn;     // INSN: mnemonic; TEXT: a line that the model passes over
    int var = -1;       // INSN: operand variable, kStatus, or -1 for none
    int lit = 0;        // INSN: literal or bit number
    int dest = 0;       // INSN: 0 none, 1 ",w", 2 ",f"
    int target = -1;    // CALL: routine; TABLE: table
    How how = FCALL;
    int test_var = -1;  // IF: the variable (or kStatus) whose bit decides
    int test_bit = 0;
    bool body_if_set = false;  // IF: the body runs when the bit is set
    bool short_skip = false;   // IF: one instruction under the skip, no jump
    int count = 0, counter = -1;  // LOOP
    std::vector<Op> body;         // IF, LOOP
    int label = 0;                // IF, LOOP: number of the label
    bool far = false;             // IF, LOOP: the jump is an ljmp (selecting its page)
    // IF, LOOP: a label between the skip and what it passes over (the jump,
    // or the one instruction of a short IF), 0 for none
    int entry_label = 0;
    // IF with a jump: a second skip before it, a chain (`btfsc a` / `btfss
    // b` / jump): the body runs only when this bit is chain_set as well
    int chain_var = -1, chain_bit = 0, chain_label = 0;
    bool chain_set = false;
    // IF: a jump right before the test goes to the label after the skip
    // (1: entry_label, 2: chain_label) instead: the transfer after it runs
    int entered = 0;
};

enum Tail { T_RETURN, T_RETLW, T_LJMP, T_PAGESEL_GOTO, T_GOTO };

struct Routine {
    std::string name;
    int module = 0, psect = 0, level = 0;
    std::vector<Op> body;
    Tail tail = T_RETURN;
    int tail_lit = 0, tail_to = -1;
    bool plain_ok = true;  // returns with its own page selected
    bool called = false;
    int words = 0;  // estimated size
};

struct Psect {
    std::string name;
    int module;
    bool code;  // a code psect (the optimiser's, the split's), else a table psect
    std::vector<int> routines, tables;
    int target = 0;  // estimated words wanted
    std::string place;
    bool merge = false;  // the optimiser may merge it with others of its module
};

struct Module {
    std::vector<int> vars;  // every variable of the module
    int tmp = -1;           // the common variable its tables use
    std::vector<int> psects;
};

// What the generator knows at a point of a routine: which flags hold a
// value that the routine itself set, and which bank is selected (-1: not
// known).
struct Ctx {
    bool c = false, dc = false, z = false;
    int bank = -1;
};

struct Gen {
    std::mt19937 rng;
    std::vector<Var> vars;
    std::vector<int> pool;  // variables any operation may change (loop counters are not)
    std::vector<Table> tables;
    std::vector<Routine> routines;
    std::vector<Psect> psects;
    std::vector<Module> modules;
    std::vector<std::string> options;
    std::string snippet_text;
    std::vector<Op> snippet;  // one straight run written in several routines
    int labels = 0;
    bool trace = std::getenv("ZORSIM_MODEL_TRACE") != nullptr;  // the model names each routine it enters

    // Streams of their own for the shapes added later, so that every
    // earlier choice of a seed (and so its program) stays as it was.
    std::mt19937 rng_tail;  // routines that end by a long call and a return
    std::mt19937 rng_skip;  // labels and chains of skips before what a skip passes over
    std::mt19937 rng_table;  // labels among a table's entries, entries of two words
    int skip_labels = 0;

    explicit Gen(uint32_t seed)
        : rng(seed), rng_tail(seed ^ 0x6B2Du), rng_skip(seed ^ 0x2E59u), rng_table(seed ^ 0x5A17u) {}
    int pick(int n) { return int(rng() % uint32_t(n)); }
    bool chance(int n) { return pick(n) == 0; }

    int add_var(int module, int bank, bool in_pool) {
        Var v;
        v.module = module;
        v.bank = bank;
        v.name = bank < 0 ? "_c" + std::to_string(module) + "_" + std::to_string(vars.size())
                          : "_v" + std::to_string(module) + "b" + std::to_string(bank) + "_" + std::to_string(vars.size());
        vars.push_back(v);
        const int i = int(vars.size()) - 1;
        modules[size_t(module)].vars.push_back(i);
        if (in_pool) pool.push_back(i);
        return i;
    }

    // ---- operations ----------------------------------------------------

    static bool reads_c(const std::string& mn) { return mn == "rlf" || mn == "rrf"; }

    // Selects the bank of variable v first when it is banked and not selected.
    void reach(std::vector<Op>& ops, Ctx& x, int v) {
        if (v < 0 || vars[size_t(v)].bank < 0 || x.bank == vars[size_t(v)].bank) return;
        Op o;
        o.kind = TEXT;
        o.mn = "banksel\t" + vars[size_t(v)].name;
        ops.push_back(o);
        x.bank = vars[size_t(v)].bank;
    }

    static void effects(const Op& o, Ctx& x) {
        const std::string& m = o.mn;
        if (m == "addwf" || m == "subwf" || m == "addlw" || m == "sublw") x.c = x.dc = x.z = true;
        else if (m == "rlf" || m == "rrf") x.c = true;
        else if (m == "movf" || m == "clrf" || m == "clrw" || m == "andwf" || m == "iorwf" || m == "xorwf" ||
                 m == "andlw" || m == "iorlw" || m == "xorlw" || m == "incf" || m == "decf" || m == "comf")
            x.z = true;
        else if ((m == "bcf" || m == "bsf") && o.var == kStatus) {
            if (o.lit == 0) x.c = true;
            if (o.lit == 1) x.dc = true;
            if (o.lit == 2) x.z = true;
        }
    }

    Op insn(const std::string& mn, int var, int lit, int dest) {
        Op o;
        o.mn = mn;
        o.var = var;
        o.lit = lit;
        o.dest = dest;
        return o;
    }

    int any_var() { return pool[size_t(pick(int(pool.size())))]; }

    // A variable of the selected bank or of common memory (reached without
    // a bank selection), or -1.
    int var_in_reach(const Ctx& x) {
        std::vector<int> ok;
        for (int v : pool)
            if (vars[size_t(v)].bank < 0 || vars[size_t(v)].bank == x.bank) ok.push_back(v);
        return ok.empty() ? -1 : ok[size_t(pick(int(ok.size())))];
    }

    // One instruction of one word on v (or on W when v is -1).
    Op one_word(int v) {
        static const char* file_ops[] = {"movwf", "movf", "addwf", "subwf", "andwf", "iorwf", "xorwf",
                                         "incf",  "decf", "comf",  "swapf", "clrf",  "bsf",   "bcf"};
        static const char* lit_ops[] = {"movlw", "addlw", "sublw", "andlw", "iorlw", "xorlw"};
        if (v < 0 || chance(4)) return insn(lit_ops[pick(6)], -1, pick(256), 0);
        const std::string m = file_ops[pick(14)];
        if (m == "movwf" || m == "clrf") return insn(m, v, 0, 0);
        if (m == "bsf" || m == "bcf") return insn(m, v, pick(8), 0);
        return insn(m, v, 0, 1 + pick(2));
    }

    // One arithmetic instruction, with what it needs before it.
    void alu(std::vector<Op>& ops, Ctx& x) {
        const int v = any_var();
        Op o;
        switch (pick(10)) {
        case 0: o = insn(chance(2) ? "rlf" : "rrf", v, 0, 1 + pick(2)); break;
        case 1: o = insn(pick(2) ? "bcf" : "bsf", kStatus, pick(3), 0); break;
        case 2: o = insn("movlw", -1, pick(256), 0); break;
        default: o = one_word(v); break;
        }
        if (reads_c(o.mn) && !x.c) {
            Op c = insn(pick(2) ? "bcf" : "bsf", kStatus, 0, 0);
            effects(c, x);
            ops.push_back(c);
        }
        reach(ops, x, o.var);
        effects(o, x);
        ops.push_back(o);
    }

    void alu_run(std::vector<Op>& ops, Ctx& x, int n) {
        for (int i = 0; i < n; ++i) alu(ops, x);
    }

    // A bit of a variable (or a flag the routine set) decides.
    void pick_test(Op& o, std::vector<Op>& ops, Ctx& x) {
        const bool flag = (x.z || x.c) && chance(3);
        if (flag) {
            o.test_var = kStatus;
            o.test_bit = x.z && (!x.c || pick(2)) ? 2 : 0;
            return;
        }
        o.test_var = any_var();
        o.test_bit = pick(8);
        reach(ops, x, o.test_var);
    }

    void if_block(std::vector<Op>& ops, Ctx& x, int depth, int level, const Routine& self) {
        Op o;
        o.kind = IF;
        pick_test(o, ops, x);
        o.body_if_set = pick(2);
        const Ctx before = x;
        Ctx in = x;
        if (chance(3)) {
            // one word under the skip: its operand needs no bank selection
            o.short_skip = true;
            Op b = one_word(var_in_reach(in));
            effects(b, in);
            o.body.push_back(b);
        } else {
            o.label = ++labels;
            o.far = chance(3);
            const int n = 1 + pick(3);
            for (int i = 0; i < n; ++i) {
                if (depth < 2 && chance(4)) if_block(o.body, in, depth + 1, level, self);
                else if (chance(6) && level < kMaxLevel) call_op(o.body, in, level, self);
                else alu_run(o.body, in, 1 + pick(3));
            }
        }
        skip_shapes(o, x, in, level);
        ops.push_back(o);
        // both ways were taken or not: what both know is known
        x.c = before.c && in.c;
        x.dc = before.dc && in.dc;
        x.z = before.z && in.z;
        x.bank = before.bank == in.bank ? in.bank : -1;
    }

    // Shapes on their own stream: a label between the skip and what it
    // passes over; a short IF whose one instruction is a long call; a second
    // test before an IF's jump (a chain of skips, with a label between
    // them). x is what is known at the test; the words counted for the
    // routine's size stay as they were, so the rest of the program is too.
    void skip_shapes(Op& o, const Ctx& x, Ctx& in, int level) {
        auto one_in = [&](uint32_t n) { return rng_skip() % n == 0; };
        if (o.short_skip) {
            const std::vector<int> deeper = deeper_than(level);
            if (!deeper.empty() && one_in(4)) {
                Op c;
                c.kind = CALL;
                c.target = deeper[rng_skip() % deeper.size()];
                c.how = FCALL;
                o.body.assign(1, c);
                in = Ctx{};
            }
        } else if (one_in(3)) {
            std::vector<int> ok;  // bits readable without a bank selection
            for (int v : pool)
                if (vars[size_t(v)].bank < 0 || vars[size_t(v)].bank == x.bank) ok.push_back(v);
            if (!ok.empty()) {
                o.chain_var = ok[rng_skip() % ok.size()];
                o.chain_bit = int(rng_skip() % 8);
                o.chain_set = rng_skip() % 2;
                if (one_in(2)) o.chain_label = ++skip_labels;
            }
        }
        if (one_in(3)) o.entry_label = ++skip_labels;
        if ((o.entry_label || o.chain_label) && one_in(2)) o.entered = o.entry_label && (!o.chain_label || one_in(2)) ? 1 : 2;
    }

    std::vector<int> deeper_than(int level) const {
        std::vector<int> deeper;
        for (size_t r = 0; r < routines.size(); ++r)
            if (routines[r].level > level && !routines[r].body.empty()) deeper.push_back(int(r));
        return deeper;
    }

    void loop_block(std::vector<Op>& ops, Ctx& x, int level, const Routine& self, int module) {
        Op o;
        o.kind = LOOP;
        o.count = 1 + pick(4);
        o.counter = add_var(module, pick(kBanks), false);
        o.label = ++labels;
        o.far = chance(3);
        Ctx in;  // the body's start is reached from before and from its own end
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            if (chance(4)) if_block(o.body, in, 1, level, self);
            else if (chance(5) && level < kMaxLevel) call_op(o.body, in, level, self);
            else alu_run(o.body, in, 1 + pick(3));
        }
        if (rng_skip() % 3 == 0) o.entry_label = ++skip_labels;
        ops.push_back(o);
        x = in;
        x.bank = vars[size_t(o.counter)].bank < 0 ? in.bank : vars[size_t(o.counter)].bank;
    }

    // How a routine or table of psect `to` is called from psect `from`.
    How how_to(int from, int to, bool plain_ok) {
        if (from == to && plain_ok && pick(3) == 0) return PLAIN;
        if (from == to && plain_ok && pick(2) == 0) return PLAIN;
        return pick(2) ? FCALL : PAGESEL;
    }

    void call_op(std::vector<Op>& ops, Ctx& x, int level, const Routine& self) {
        std::vector<int> deeper;
        for (size_t r = 0; r < routines.size(); ++r)
            if (routines[r].level > level && !routines[r].body.empty()) deeper.push_back(int(r));
        if (deeper.empty()) return alu_run(ops, x, 1);
        Op o;
        o.kind = CALL;
        o.target = deeper[size_t(pick(int(deeper.size())))];
        Routine& t = routines[size_t(o.target)];
        t.called = true;
        o.how = how_to(self.psect, t.psect, t.plain_ok);
        ops.push_back(o);
        x = Ctx{};
    }

    void table_op(std::vector<Op>& ops, Ctx& x, const Routine& self) {
        if (tables.empty()) return alu_run(ops, x, 1);
        Op o;
        o.kind = TABLE;
        o.target = pick(int(tables.size()));
        const Table& t = tables[size_t(o.target)];
        Op mask = insn("andlw", -1, int(t.entries.size()) - 1, 0);
        ops.push_back(mask);
        o.how = how_to(self.psect, t.psect, true);
        ops.push_back(o);
        x = Ctx{};
    }

    void snippet_op(std::vector<Op>& ops, Ctx& x) {
        // the copies begin with their own bank selection and read no flag
        for (const Op& o : snippet) {
            ops.push_back(o);
            effects(o, x);
        }
        x.bank = 0;
    }

    int words_of(const std::vector<Op>& ops) const {
        int w = 0;
        for (const Op& o : ops) {
            switch (o.kind) {
            case INSN: w += 1; break;
            case TEXT: w += o.mn.compare(0, 7, "banksel") == 0 ? 2 : 1; break;
            case CALL: case TABLE: w += o.how == PLAIN ? 1 : 3; break;
            case IF: w += (o.short_skip ? 1 : 2) + (o.far ? 2 : 0) + words_of(o.body); break;
            case LOOP: w += 6 + (o.far ? 2 : 0) + words_of(o.body); break;
            }
        }
        return w;
    }

    void make_body(Routine& r) {
        Ctx x;
        std::vector<Op>& ops = r.body;
        bool looped = false;
        const Routine& self = r;
        while (words_of(ops) < r.words) {
            switch (pick(12)) {
            case 0: case 1: if_block(ops, x, 0, r.level, self); break;
            case 2:
                if (!looped) loop_block(ops, x, r.level, self, r.module), looped = true;
                else alu_run(ops, x, 2);
                break;
            case 3: case 4: if (r.level < kMaxLevel) call_op(ops, x, r.level, self); break;
            case 5: table_op(ops, x, self); break;
            case 6: snippet_op(ops, x); break;
            case 7: case 8: alu_run(ops, x, std::max(1, std::min(10 + pick(30), r.words - words_of(ops)))); break;
            default: alu_run(ops, x, 1 + pick(4)); break;
            }
        }
    }

    void choose_tail(Routine& r, size_t self) {
        std::vector<int> deeper;
        for (size_t k = 0; k < routines.size(); ++k)
            if (k != self && routines[k].level > r.level && !routines[k].body.empty()) deeper.push_back(int(k));
        const int c = pick(8);
        if (c < 3 || deeper.empty()) {
            r.tail = c == 0 ? T_RETLW : T_RETURN;
            r.tail_lit = pick(256);
            if (r.tail == T_RETURN) tail_call(r, deeper);
            return;
        }
        r.tail_to = deeper[size_t(pick(int(deeper.size())))];
        Routine& t = routines[size_t(r.tail_to)];
        t.called = true;
        if (t.psect == r.psect && t.plain_ok && c < 5) {
            r.tail = T_GOTO;
            r.plain_ok = true;
            return;
        }
        r.tail = pick(2) ? T_LJMP : T_PAGESEL_GOTO;
        r.plain_ok = false;
    }

    // A routine that ends by a long call to a deeper routine and a return: it still comes back with its
    // own page selected, and a plain call from its psect relies on that.
    // The callee is not marked called, so main's calls stay as they were.
    void tail_call(Routine& r, const std::vector<int>& deeper) {
        if (!deeper.empty() && rng_tail() % 3 == 0) add_tail_call(r, deeper);
    }

    // The callee is one of another psect, of the same module where there is
    // one (the assembler sees where it lies), in the second page if it can.
    void add_tail_call(Routine& r, const std::vector<int>& deeper) {
        std::vector<int> best[4];
        for (int k : deeper) {
            const Routine& t = routines[size_t(k)];
            const Psect& ps = psects[size_t(t.psect)];
            const int rank = t.psect == r.psect ? 3 : t.module != r.module ? 2 : ps.place == "800h" ? 0 : 1;
            best[rank].push_back(k);
        }
        const std::vector<int>* from = &best[0];
        while (from->empty()) ++from;
        Op o;
        o.kind = CALL;
        o.target = (*from)[rng_tail() % from->size()];
        o.how = FCALL;
        r.body.push_back(o);
    }

    static bool ends_in_long_call(const Routine& r) {
        return r.tail == T_RETURN && !r.body.empty() && r.body.back().kind == CALL && r.body.back().how == FCALL;
    }

    // Main calls such a routine of its own psect by a plain call twice:
    // the second call is made with the page the first one came back with.
    void tail_call_pair() {
        if (rng_tail() % 2 != 0) return;
        std::vector<int> ours, others;
        for (int k : psects[0].routines) {
            const Routine& r = routines[size_t(k)];
            if (k == 0 || !r.plain_ok || r.tail != T_RETURN) continue;
            (ends_in_long_call(r) ? ours : others).push_back(k);
        }
        if (ours.empty() && !others.empty()) {
            // one of them gets the long call at its end
            const int k = others[rng_tail() % others.size()];
            std::vector<int> deeper;
            for (size_t d = 1; d < routines.size(); ++d)
                if (routines[d].level > routines[size_t(k)].level && !routines[d].body.empty()) deeper.push_back(int(d));
            if (!deeper.empty()) add_tail_call(routines[size_t(k)], deeper), ours.push_back(k);
        }
        if (ours.empty()) return;
        Op o;
        o.kind = CALL;
        o.target = ours[rng_tail() % ours.size()];
        o.how = PLAIN;
        routines[0].body.push_back(o);
        routines[0].body.push_back(o);
    }

    // ---- the program's shape -------------------------------------------

    void make_vars(int nmod) {
        modules.resize(size_t(nmod));
        for (int m = 0; m < nmod; ++m) {
            modules[size_t(m)].tmp = add_var(m, -1, false);
            if (nmod <= 5) add_var(m, -1, true);
            for (int b = 0; b < kBanks; ++b)
                for (int i = 0, n = 2 + pick(3); i < n; ++i) add_var(m, b, true);
        }
    }

    void make_snippet() {
        Ctx x;
        std::vector<int> bank0;
        for (int v : pool)
            if (vars[size_t(v)].bank <= 0) bank0.push_back(v);
        Op sel;
        sel.kind = TEXT;
        sel.mn = "banksel\t" + vars[size_t(bank0.front())].name;
        snippet.push_back(sel);
        for (int i = 0, n = 6 + pick(6); i < n; ++i) {
            const int v = bank0[size_t(pick(int(bank0.size())))];
            Op o = one_word(v);
            snippet.push_back(o);
        }
    }

    int add_psect(int module, bool code, int target) {
        Psect p;
        p.module = module;
        p.code = code;
        p.target = target;
        const int k = int(modules[size_t(module)].psects.size());
        p.name = code ? "text_m" + std::to_string(module) + "_" + std::to_string(k) : "tab_m" + std::to_string(module);
        psects.push_back(p);
        modules[size_t(module)].psects.push_back(int(psects.size()) - 1);
        return int(psects.size()) - 1;
    }

    void add_table(int psect) {
        Table t;
        t.psect = psect;
        t.module = psects[size_t(psect)].module;
        t.name = "tab" + std::to_string(tables.size());
        t.entries.resize(chance(2) ? 4 : 8);
        for (uint8_t& e : t.entries) e = uint8_t(pick(256));
        tables.push_back(t);
        psects[size_t(psect)].tables.push_back(int(tables.size()) - 1);
    }

    // Half the tables get a lower-case label among their entries, the entry
    // after it most often the same value as the one before (what a
    // peephole would merge or free as unreachable), and half of those
    // entries of two words.
    void table_shapes() {
        for (Table& t : tables) {
            if (rng_table() % 2 == 0) continue;
            const int n = int(t.entries.size());
            t.label_at = 1 + int(rng_table() % uint32_t(n - 1));
            if (rng_table() % 4 != 0) t.entries[size_t(t.label_at)] = t.entries[size_t(t.label_at - 1)];
            t.pairs = rng_table() % 2 == 0;
        }
    }

    void make_shape() {
        const int nmod = 3 + pick(4);
        make_vars(nmod);
        make_snippet();
        const bool big = chance(3);
        // code psects with their sizes: all of them fill the first page and
        // run over into the second; or one of them is larger than a page
        int total = big ? 0 : 1700 + pick(600);
        for (int m = 0; m < nmod; ++m)
            for (int k = 0, n = 1 + pick(2); k < n; ++k) add_psect(m, true, 0);
        std::vector<int> code;
        for (size_t p = 0; p < psects.size(); ++p) code.push_back(int(p));
        const int big_one = big ? code[size_t(pick(int(code.size())))] : -1;
        for (int p : code) {
            Psect& ps = psects[size_t(p)];
            if (p == big_one) ps.target = 2200 + pick(400);
            else if (big) ps.target = 20 + pick(60);
            else ps.target = std::min(500, total / int(code.size()) / 2 + pick(total / int(code.size())));
        }
        // tables: in a table psect of their own, or among the code
        for (int m = 0; m < nmod; ++m) {
            if (chance(2)) {
                const int tp = add_psect(m, false, 0);
                for (int i = 0, n = 1 + pick(2); i < n; ++i) add_table(tp);
            }
            if (chance(3)) add_table(modules[size_t(m)].psects.front());
        }
        if (tables.empty()) add_table(0);
        // routines: main in the first psect of module 0, the others by level
        Routine mainr;
        mainr.name = "_main";
        mainr.psect = 0;
        routines.push_back(mainr);
        for (int p : code) {
            Psect& ps = psects[size_t(p)];
            const int n = p == big_one ? 8 + pick(6) : big ? 1 + pick(2) : 2 + pick(4);
            for (int i = 0; i < n; ++i) {
                Routine r;
                r.psect = p;
                r.module = ps.module;
                r.level = 1 + pick(kMaxLevel);
                r.name = "_r" + std::to_string(routines.size());
                r.words = std::max(8, ps.target / n);
                routines.push_back(r);
                ps.routines.push_back(int(routines.size()) - 1);
            }
        }
        psects[0].routines.insert(psects[0].routines.begin(), 0);
        // placements: without a psect larger than a page, one code psect
        // starts the second page, and a table psect straddles a boundary of
        // 256 words
        if (!big) {
            psects[size_t(code[size_t(pick(int(code.size())))])].place = "800h";
            for (Psect& ps : psects)
                if (!ps.code && !ps.tables.empty()) {
                    const bool high = pick(2);
                    const int k = high ? 0xD + pick(3) : 6 + pick(2);
                    char at[16];
                    std::snprintf(at, sizeof at, "%Xh", k * 0x100 - 8 - (1 + pick(6)));
                    ps.place = at;
                    break;
                }
        }
        for (Psect& ps : psects) {
            if (!ps.place.empty()) options.push_back("-L-p" + ps.name + "=" + ps.place);
            else ps.merge = ps.code && chance(2);
        }
    }

    void make_routines() {
        // deepest first: what a routine calls or jumps to is made already
        for (int level = kMaxLevel; level >= 1; --level)
            for (size_t r = 1; r < routines.size(); ++r) {
                Routine& ro = routines[r];
                if (ro.level != level) continue;
                ro.words = std::max(1, ro.words);
                make_body(ro);
                if (ro.body.empty()) {
                    Ctx x;
                    alu_run(ro.body, x, 1);
                }
                choose_tail(ro, r);
            }
        Routine& m = routines[0];
        Ctx x;
        for (size_t r = 1; r < routines.size(); ++r) {
            if (routines[r].level != 1 && routines[r].called) continue;
            if (chance(2)) alu_run(m.body, x, 1 + pick(3));
            Op o;
            o.kind = CALL;
            o.target = int(r);
            routines[r].called = true;
            o.how = how_to(0, routines[r].psect, routines[r].plain_ok);
            m.body.push_back(o);
            x = Ctx{};
            if (chance(3)) table_op(m.body, x, m);
        }
        tail_call_pair();
        // W and the flags at the end come from the program's last instruction
        const Op last = insn("addwf", modules[0].tmp, 0, 1);
        m.body.push_back(last);
    }

    // ---- text ----------------------------------------------------------

    std::string operand(int v) const {
        if (v == kStatus) return "3";
        const Var& x = vars[size_t(v)];
        return x.bank <= 0 ? x.name : "(" + x.name + "&7Fh)";
    }

    void emit_ops(std::string& s, const std::vector<Op>& ops, const Routine& self) const {
        for (const Op& o : ops) emit_op(s, o, self);
    }

    std::string call_text(How how, const std::string& name) const {
        switch (how) {
        case FCALL: return "\tfcall\t" + name + "\n";
        case PAGESEL: return "\tpagesel\t" + name + "\n\tcall\t" + name + "\n\tpagesel\t$\n";
        default: return "\tcall\t" + name + "\n";
        }
    }

    void emit_op(std::string& s, const Op& o, const Routine& self) const {
        switch (o.kind) {
        case INSN:
            s += "\t" + o.mn;
            if (o.var != -1) {
                s += "\t" + operand(o.var);
                if (o.mn == "bsf" || o.mn == "bcf") s += "," + std::to_string(o.lit);
                if (o.dest) s += o.dest == 1 ? ",w" : ",f";
            } else if (o.mn != "clrw") {
                s += "\t" + std::to_string(o.lit);
            }
            s += "\n";
            return;
        case TEXT: s += "\t" + o.mn + "\n"; return;
        case CALL: s += call_text(o.how, routines[size_t(o.target)].name); return;
        case TABLE: s += call_text(o.how, tables[size_t(o.target)].name); return;
        case IF: {
            // the skip passes over the jump (or the one word) when the body
            // must not run
            const std::string test = std::string(o.body_if_set ? "\tbtfss\t" : "\tbtfsc\t") +
                                     operand(o.test_var) + "," + std::to_string(o.test_bit) + "\n";
            const std::string end = "i" + std::to_string(o.label);
            if (o.entered) s += "\tgoto\tk" + std::to_string(o.entered == 1 ? o.entry_label : o.chain_label) + "\n";
            if (o.short_skip) {
                s += std::string(o.body_if_set ? "\tbtfsc\t" : "\tbtfss\t") + operand(o.test_var) + "," +
                     std::to_string(o.test_bit) + "\n" + skip_label(o.entry_label);
                emit_ops(s, o.body, self);
                return;
            }
            if (o.chain_var == -1) {
                s += test;
            } else {
                // the first skip passes over the second test, to the jump
                s += std::string(o.body_if_set ? "\tbtfsc\t" : "\tbtfss\t") + operand(o.test_var) + "," +
                     std::to_string(o.test_bit) + "\n" + skip_label(o.chain_label) +
                     (o.chain_set ? "\tbtfss\t" : "\tbtfsc\t") + operand(o.chain_var) + "," +
                     std::to_string(o.chain_bit) + "\n";
            }
            s += skip_label(o.entry_label) + (o.far ? "\tljmp\t" : "\tgoto\t") + end + "\n";
            emit_ops(s, o.body, self);
            s += end + ":\n";
            return;
        }
        case LOOP: {
            const std::string top = "w" + std::to_string(o.label);
            const Var& c = vars[size_t(o.counter)];
            s += "\tmovlw\t" + std::to_string(o.count) + "\n";
            if (c.bank >= 0) s += "\tbanksel\t" + c.name + "\n";
            s += "\tmovwf\t" + operand(o.counter) + "\n" + top + ":\n";
            emit_ops(s, o.body, self);
            if (c.bank >= 0) s += "\tbanksel\t" + c.name + "\n";
            s += "\tdecfsz\t" + operand(o.counter) + ",f\n" + skip_label(o.entry_label) + (o.far ? "\tljmp\t" : "\tgoto\t") +
                 top + "\n";
            return;
        }
        }
    }

    static std::string skip_label(int k) { return k ? "k" + std::to_string(k) + ":\n" : ""; }  // global, see module_text

    void emit_routine(std::string& s, const Routine& r) const {
        s += r.name + ":\n";
        emit_ops(s, r.body, r);
        const std::string to = r.tail_to >= 0 ? routines[size_t(r.tail_to)].name : "";
        switch (r.tail) {
        case T_RETURN: s += r.name == "_main" ? "" : "\treturn\n"; break;
        case T_RETLW: s += "\tretlw\t" + std::to_string(r.tail_lit) + "\n"; break;
        case T_LJMP: s += "\tljmp\t" + to + "\n"; break;
        case T_PAGESEL_GOTO: s += "\tpagesel\t" + to + "\n\tgoto\t" + to + "\n"; break;
        case T_GOTO: s += "\tgoto\t" + to + "\n"; break;
        }
        if (r.name == "_main") s += "done:\tgoto\tdone\n";
    }

    void emit_table(std::string& s, const Table& t) const {
        const std::string tmp = vars[size_t(modules[size_t(t.module)].tmp)].name;
        const std::string at = t.name + "j+1";
        s += t.name + ":\tmovwf\t" + tmp + "\n\tmovlw\thigh(" + at + ")\n\tmovwf\t10\n\tmovf\t" + tmp + ",w\n";
        if (t.pairs) s += "\taddwf\t" + tmp + ",w\n";
        s += "\taddlw\tlow(" + at + ")\n\tbtfsc\t3,0\n\tincf\t10,f\n" + t.name + "j:\tmovwf\t2\n";
        const std::string end = t.name + "d";
        for (size_t i = 0; i < t.entries.size(); ++i) {
            if (t.label_at && t.label_at == int(i)) s += t.name + "m:\n";
            const std::string e = std::to_string(t.entries[i]);
            if (!t.pairs) s += "\tretlw\t" + e + "\n";
            else if (i + 1 < t.entries.size()) s += "\tmovlw\t" + e + "\n\tgoto\t" + end + "\n";
            else s += "\tmovlw\t" + e + "\n" + end + ":\treturn\n";
        }
    }

    std::string module_text(int m) const {
        std::string s = "; module " + std::to_string(m) + " of a generated program\n\tprocessor\t16W724\n";
        auto global = [&](const std::string& n) { s += "\tglobal\t" + n + "\n"; };
        for (const Var& v : vars) global(v.name);
        for (const Routine& r : routines) global(r.name);
        for (const Table& t : tables) global(t.name);
        for (int b = -1; b < kBanks; ++b) {
            bool any = false;
            for (int v : modules[size_t(m)].vars) any = any || vars[size_t(v)].bank == b;
            if (!any) continue;
            s += b < 0 ? "\tpsect\tcmn_m" + std::to_string(m) + ",class=COMMON,space=1\n"
                       : "\tpsect\tbss" + std::to_string(b) + "_m" + std::to_string(m) + ",class=BANK" +
                             std::to_string(b) + ",space=1\n";
            for (int v : modules[size_t(m)].vars)
                if (vars[size_t(v)].bank == b) s += vars[size_t(v)].name + ":\tds\t1\n";
        }
        if (m == 0) s += "\tpsect\treset_vec,class=CODE,delta=2\n\tljmp\t_main\n";
        std::string code;
        for (int p : modules[size_t(m)].psects) {
            const Psect& ps = psects[size_t(p)];
            // the stack keeps room for one more call: a procedure that
            // abstraction makes of a repeated run
            code += "\tpsect\t" + ps.name + ",class=CODE,delta=2,split=1" + (ps.merge ? ",merge=1" : "") +
                    "\n\tcallstack\t2\n";
            for (int r : ps.routines) emit_routine(code, routines[size_t(r)]);
            for (int t : ps.tables) emit_table(code, tables[size_t(t)]);
        }
        // the labels after skips are global, so that the optimiser keeps
        // them where nothing jumps to them
        for (size_t at = 0; (at = code.find("\nk", at)) != std::string::npos; ++at) {
            const size_t end = code.find(':', at);
            global(code.substr(at + 1, end - at - 1));
        }
        return s + code;
    }

    // ---- the model -----------------------------------------------------

    struct State {
        std::vector<uint8_t> ram;
        uint8_t w = 0;
        bool c = false, dc = false, z = false;
    };

    static uint8_t add(State& st, uint8_t a, uint8_t b) {
        st.c = unsigned(a) + b > 255;
        st.dc = (a & 15) + (b & 15) > 15;
        const uint8_t r = uint8_t(a + b);
        st.z = r == 0;
        return r;
    }
    // a - b, the carry set when nothing is borrowed
    static uint8_t sub(State& st, uint8_t a, uint8_t b) {
        st.c = a >= b;
        st.dc = (a & 15) >= (b & 15);
        const uint8_t r = uint8_t(a - b);
        st.z = r == 0;
        return r;
    }

    uint8_t get(const State& st, int v) const {
        if (v == kStatus) return uint8_t((st.c ? 1 : 0) | (st.dc ? 2 : 0) | (st.z ? 4 : 0));
        return st.ram[size_t(v)];
    }

    void put(State& st, int v, uint8_t value) const {
        if (v == kStatus) {
            st.c = value & 1;
            st.dc = value & 2;
            st.z = value & 4;
            return;
        }
        st.ram[size_t(v)] = value;
    }

    void store(State& st, const Op& o, uint8_t r) const {
        if (o.dest == 1) st.w = r;
        else put(st, o.var, r);
    }

    void exec_insn(State& st, const Op& o) const {
        const std::string& m = o.mn;
        const uint8_t k = uint8_t(o.lit);
        const uint8_t f = o.var == -1 ? 0 : get(st, o.var);
        uint8_t r = 0;
        if (m == "movlw") st.w = k;
        else if (m == "addlw") st.w = add(st, st.w, k);
        else if (m == "sublw") st.w = sub(st, k, st.w);
        else if (m == "andlw") st.z = (st.w &= k) == 0;
        else if (m == "iorlw") st.z = (st.w |= k) == 0;
        else if (m == "xorlw") st.z = (st.w ^= k) == 0;
        else if (m == "clrw") st.w = 0, st.z = true;
        else if (m == "movwf") put(st, o.var, st.w);
        else if (m == "clrf") put(st, o.var, 0), st.z = true;
        else if (m == "bsf") put(st, o.var, uint8_t(f | 1u << o.lit));
        else if (m == "bcf") put(st, o.var, uint8_t(f & ~(1u << o.lit)));
        else {
            if (m == "movf") r = f, st.z = r == 0;
            else if (m == "addwf") r = add(st, f, st.w);
            else if (m == "subwf") r = sub(st, f, st.w);
            else if (m == "andwf") r = f & st.w, st.z = r == 0;
            else if (m == "iorwf") r = f | st.w, st.z = r == 0;
            else if (m == "xorwf") r = f ^ st.w, st.z = r == 0;
            else if (m == "incf") r = uint8_t(f + 1), st.z = r == 0;
            else if (m == "decf") r = uint8_t(f - 1), st.z = r == 0;
            else if (m == "comf") r = uint8_t(~f), st.z = r == 0;
            else if (m == "swapf") r = uint8_t(f << 4 | f >> 4);
            else if (m == "rlf") r = uint8_t(f << 1 | (st.c ? 1 : 0)), st.c = f & 0x80;
            else if (m == "rrf") r = uint8_t(f >> 1 | (st.c ? 0x80 : 0)), st.c = f & 1;
            store(st, o, r);
        }
    }

    void exec_ops(State& st, const std::vector<Op>& ops) const {
        for (const Op& o : ops) {
            switch (o.kind) {
            case INSN: exec_insn(st, o); break;
            case TEXT: break;
            case CALL: exec_routine(st, routines[size_t(o.target)]); break;
            case TABLE: {
                const Table& t = tables[size_t(o.target)];
                if (trace) std::fprintf(stderr, "%s\n", t.name.c_str());
                st.ram[size_t(modules[size_t(t.module)].tmp)] = st.w;
                st.w = t.entries[st.w % t.entries.size()];
                break;
            }
            case IF: {
                const bool bit = (get(st, o.test_var) >> o.test_bit) & 1;
                const bool also = o.chain_var == -1 || bool((get(st, o.chain_var) >> o.chain_bit) & 1) == o.chain_set;
                // entered after the skip: the short IF's one instruction
                // runs, a jump passes over the body, the chain's second test decides
                const bool runs = o.entered == 1 ? o.short_skip : o.entered == 2 ? also : bit == o.body_if_set && also;
                if (runs) exec_ops(st, o.body);
                break;
            }
            case LOOP:
                st.w = uint8_t(o.count);
                st.ram[size_t(o.counter)] = uint8_t(o.count);
                do exec_ops(st, o.body);
                while (--st.ram[size_t(o.counter)] != 0);
                break;
            }
        }
    }

    void exec_routine(State& st, const Routine& r) const {
        if (trace) std::fprintf(stderr, "%s\n", r.name.c_str());
        exec_ops(st, r.body);
        if (r.tail == T_RETLW) st.w = uint8_t(r.tail_lit);
        else if (r.tail_to >= 0) exec_routine(st, routines[size_t(r.tail_to)]);
    }

    std::string expect_text() const {
        State st;
        st.ram.assign(vars.size(), 0);
        exec_routine(st, routines[0]);
        char line[96];
        std::string s;
        std::snprintf(line, sizeof line, "W %02X\nSTATUS %02X\n", st.w, get(st, kStatus));
        s += line;
        for (size_t v = 0; v < vars.size(); ++v) {
            std::snprintf(line, sizeof line, "%s %02X\n", vars[v].name.c_str(), st.ram[v]);
            s += line;
        }
        return s;
    }
};

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool mpgen_write(uint32_t seed, const std::string& dir) {
    Gen g(seed);
    g.make_shape();
    g.table_shapes();
    g.make_routines();
    for (size_t m = 0; m < g.modules.size(); ++m)
        if (!write_file(dir + "/m" + std::to_string(m) + ".as", g.module_text(int(m)))) return false;
    std::string opts;
    for (const std::string& o : g.options) opts += o + "\n";
    return write_file(dir + "/options", opts) && write_file(dir + "/expect", g.expect_text());
}
