// The option-table engine of every program: a table is rows of name, kind
// and handler, tried in order, and the first row whose name meets a word
// takes it. Tables are data (constexpr arrays beside the code that reads
// them); the options every pass shares are rows too (passopt_row), and a row
// that only lets a word through for another program carries OPTF_PASS.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

// How a row's name meets a word.
enum OptKind : unsigned char {
    OPTK_EXACT,   // the word is the name; the value is empty
    OPTK_PREFIX,  // the word begins with the name; the value is the rest, perhaps empty
    OPTK_JOINED,  // as OPTK_PREFIX, but only with a value that is not empty
    OPTK_DIGIT,   // the name, then a decimal digit; the value begins at the digit
    OPTK_VALUED,  // the name alone (value empty), or the name, '=' and the value
};

// Row attributes.
enum : unsigned {
    OPTF_NOCASE = 1u << 0,  // the name matches without regard to case
    OPTF_PASS = 1u << 1,    // taken and left alone: a word meant for another program, no handler runs
    OPTF_ENDS = 1u << 2,    // a letter of a cluster that takes the rest of its word as its value
};

// What a row's handler is told of the word it took.
struct OptWord {
    const char* word;      // the whole word
    const char* value;     // the text after the name ("" when there is none), inside `word`
    unsigned id;           // the row's id
    bool refused = false;  // set by a handler that finds the word wrong; its caller reports it
};

// One row. `Ctx` is the record the handlers write: the program's own.
template <class Ctx>
struct OptRow {
    const char* name;                        // the spelling, dashes included
    OptKind kind;
    unsigned flags;                          // OPTF_ bits
    void (*handler)(Ctx& ctx, OptWord& w);  // null on an OPTF_PASS row
    unsigned id = 0;                         // tells rows that share a handler apart
};

// A table: its rows in the order they are tried.
template <class Ctx>
using OptTable = std::span<const OptRow<std::type_identity_t<Ctx>>>;

// What became of a word.
enum OptResult {
    OPTR_NONE,     // no row takes it: not an option of the table
    OPTR_TAKEN,    // a row took it (a pass-through row included)
    OPTR_REFUSED,  // the row's handler refused it
};

// The value a word has under a row of this name, kind and flags (a pointer
// into `word`), or null when the row does not take the word.
const char* optable_match(const char* name, OptKind kind, unsigned flags, const char* word);

// Whether a row of this name and flags is the one-letter row of `letter`.
bool optable_isLetter(const char* name, unsigned flags, char letter);

// The first row of `rows` that takes `word`, with what its handler would be
// told in *hit; null when none does.
template <class Ctx>
const OptRow<Ctx>* optable_find(OptTable<Ctx> rows, const char* word, OptWord* hit) {
    for (const OptRow<Ctx>& row : rows)
        if (const char* value = optable_match(row.name, row.kind, row.flags, word)) {
            *hit = OptWord{word, value, row.id};
            return &row;
        }
    return nullptr;
}

// Runs the row optable_find gave for the word in `hit`.
template <class Ctx>
OptResult optable_run(Ctx& ctx, const OptRow<Ctx>& row, OptWord& hit) {
    if (!(row.flags & OPTF_PASS)) row.handler(ctx, hit);
    return hit.refused ? OPTR_REFUSED : OPTR_TAKEN;
}

// The word through the first row that takes it.
template <class Ctx>
OptResult optable_take(Ctx& ctx, OptTable<Ctx> rows, const char* word) {
    OptWord hit{};
    const OptRow<Ctx>* row = optable_find<Ctx>(rows, word, &hit);
    return row ? optable_run(ctx, *row, hit) : OPTR_NONE;
}

// The letters of `word` from offset `from` on as a cluster (-wq as -w -q):
// each letter goes to the row named by that one letter, and a row with
// OPTF_ENDS takes the rest of the word as its value and ends the cluster.
// The letters before a letter that no row names have been applied; the
// result is then OPTR_NONE, as it is for a cluster with no letters at all.
template <class Ctx>
OptResult optable_takeCluster(Ctx& ctx, OptTable<Ctx> rows, const char* word, std::size_t from) {
    for (std::size_t i = 0; i < from; ++i)
        if (!word[i]) return OPTR_NONE;  // a word shorter than the offset has no letters
    const char* letter = word + from;
    if (!*letter) return OPTR_NONE;
    for (; *letter; ++letter) {
        const OptRow<Ctx>* row = nullptr;
        for (const OptRow<Ctx>& r : rows)
            if (optable_isLetter(r.name, r.flags, *letter)) {
                row = &r;
                break;
            }
        if (!row) return OPTR_NONE;
        OptWord hit{word, (row->flags & OPTF_ENDS) ? letter + 1 : "", row->id};
        if (optable_run(ctx, *row, hit) == OPTR_REFUSED) return OPTR_REFUSED;
        if (row->flags & OPTF_ENDS) break;
    }
    return OPTR_TAKEN;
}
