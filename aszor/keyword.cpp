// Keyword tables. The word lists below are the only copy of the language's
// words: the slot tables, the early-reject position table and the reverse
// lookup are all computed from them.
#include "keyword.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "alert.h"
#include "device.h"
#include "node.h"
#include "strcache.h"
#include "token.h"


namespace {

// Turns a word from the source into a token number, a subcode and, for instructions, a mask of the
// architectures that have it. The word lists are hashed into slot tables at compile time; at run
// time a word is lowered and hashed in one pass, probed in the table its caller names, and its
// record's values are left in KwState. The availability check reads the mask left there, so it
// belongs after the mnemonic's lookup and before another masked keyword. The reverse lookup scans
// the main list itself, so the order of records there matters as well.
constexpr KwRecord R(const char* n, uint16_t t, uint16_t s = 0, int32_t m = CM_ANY) { return {n, t, s, 0, m}; }
// For words that can stand among an instruction's operands or outside instructions: CM_NONE makes
// hit() keep the mask of the mnemonic before them.
constexpr KwRecord N(const char* n, uint16_t t, uint16_t s = 0) { return {n, t, s, 0, CM_NONE}; }

// Names must be in lower case, since lookups compare the lowered word. Order counts twice: of two
// records with one name, lookups find the first ("include" gives subcode 0), and of two names with
// the same token and subcode, kw_name_of returns the first ("eq" rather than "=").
constexpr std::array kMain = {
    N("nul", 321, 8), N("float24", 419, 26), N("normalize32", 419, 27), N("defined", 418, 0),
    N("low", 419, 20), N("high", 419, 21), N("highword", 419, 22), N("seg", 419, 14),
    N("mod", 416, 10), N("shl", 414, 15), N("shr", 414, 16), N("rol", 414, 24), N("ror", 414, 23),
    N("eq", 411, 3), N("ne", 411, 12), N("gt", 411, 6), N("ge", 411, 5), N("lt", 411, 8), N("le", 411, 7),
    N("=", 411, 3), N("<>", 411, 12), N(">", 411, 6), N(">=", 411, 5), N("<", 411, 8), N("<=", 411, 7),
    N("not", 409, 19), N("^", 407, 18), N("&", 407, 1), N("and", 407, 1), N("|", 407, 25),
    R("hex", 364, 16), R("dec", 364, 10), R("oct", 364, 8),
    R("addwf", 271, 14), R("addwfc", 271, 16, CM_14E), R("andwf", 269, 10), R("iorwf", 269, 8),
    R("xorwf", 269, 12), R("comf", 270, 18), R("decf", 270, 6), R("decfsz", 268, 22), R("incf", 270, 20),
    R("incfsz", 268, 30), R("movf", 264, 16), R("rlf", 266, 26), R("rrf", 266, 24), R("rlcf", 266, 26),
    R("rrcf", 266, 24), R("subwf", 258, 4), R("subwfb", 258, 2, CM_14E), R("swapf", 265, 28),
    R("clrf", 356, 3), R("movwf", 355, 1), R("tris", 354, 0, CM_12), R("clrw", 320, 0), R("clrwdt", 320, 1),
    R("nop", 320, 2), R("nop2", 320, 255), R("option", 320, 3, CM_12), R("sleep", 320, 4),
    R("trap", 381, 3, CM_14), R("indel_ret", 384, 4, CM_14E), R("indel_push", 385, 5, CM_14E),
    R("indel_pop", 386, 6, CM_14E), R("retfie", 314, 5, CM_12IE14), R("return", 314, 6, CM_12IE14),
    R("bcf", 259, 4), R("bsf", 259, 5), R("btfsc", 267, 6), R("btfss", 267, 7), R("addlw", 312, 7, CM_14),
    R("sublw", 312, 8, CM_14), R("andlw", 312, 9), R("iorlw", 312, 10), R("movlw", 317, 11),
    R("xorlw", 312, 12), R("retlw", 316, 13), R("call", 315, 2304), R("lcall", 353, 2304),
    R("fcall", 359, 2304), R("setcnt", 382, 0, CM_14), R("indel_irq", 383, 2, CM_14E), R("goto", 311, 0),
    R("ljmp", 323, 0), R("movlb", 326, 15, CM_12E14E), R("asrf", 272, 18, CM_14E), R("lslf", 272, 19, CM_14E),
    R("lsrf", 272, 20, CM_14E), R("movlp", 273, 22, CM_14E), R("bra", 311, 23, CM_14E),
    R("brw", 274, 24, CM_14E), R("callw", 275, 25, CM_14E), R("reset", 320, 26, CM_14E),
    R("addfsr", 276, 27, CM_14E), R("moviw", 277, 28, CM_14E), R("movwi", 278, 29, CM_14E),
    R("movi_op", 279, 16, CM_14E), R("movi_off", 280, 16128, CM_14E),
    N("w", 341, 0), N("f", 298, 0), N("fsr0", 392, 0), N("fsr1", 392, 1),
    R("banksel", 325), R("pagesel", 324), R("public", 334), R("extrn", 289), R("global", 361), R("end", 285),
    R("org", 327), R("equ", 287), R("set", 337), R("db", 261, 1), R("dw", 261, 2), R("ddw", 261, 4),
    R("df", 262, 4), R("ds", 281), R("dabs", 348), R("dlabs", 349, 0, CM_14E), R("if", 302), R("else", 282),
    R("elsif", 286), R("endif", 283), R("psect", 330), R("line", 308), R("file", 290), R("signat", 338),
    R("fncall", 293), R("fnbreak", 299), R("fnconf", 294), R("fnalign", 300), R("fnarg", 292),
    R("fnindir", 295), R("fnaddr", 291), R("fnsize", 297), R("fnroot", 296), R("processor", 352),
    R("opt", 389), R("include", 303, 0), R("messg", 310, 0), R("error", 310, 1), R("warn", 310, 2),
    R("align", 332), R("config", 333), R("radix", 363), R("asmopt", 375), R("debug_source", 400),
    R("callstack", 350, 1), R("pagelength", 328, 1), R("pagewidth", 329, 1), R("cond", 260, 1),
    R("nocond", 260, 0), R("expand", 301, 1), R("noexpand", 301, 0), R("include", 303, 1), R("list", 309, 1),
    R("nolist", 309, 0), R("title", 340, 1), R("subtitle", 339, 1), R("macro", 319), R("endm", 284),
    R("local", 313), R("rept", 335), R("irp", 304), R("irpc", 307), R("exitm", 288),
};

// Flags under token 331 carry a single bit in the subcode; the others have a token of their own.
constexpr std::array kPsectFlags = {
    N("reloc", 429), N("class", 431), N("note", 331, 0x1000), N("with", 434), N("merge", 436),
    N("split", 437), N("jump", 442), N("pad", 435), N("pure", 331, 0x20), N("inpage", 331, 0x800),
    N("remove", 444), N("global", 331, 0x10), N("abs", 331, 0x80), N("codecov", 448), N("size", 430),
    N("optim", 441), N("ovrld", 331, 0x40), N("delta", 433), N("minkvg", 447), N("keep", 439), N("pa", 440),
    N("inline", 438), N("space", 432), N("peep", 443), N("group", 445), N("bit", 331, 0x400),
    N("local", 331, 0x800), N("noexec", 446),
};

// Words shared with the main list keep their token there, so both spellings reach the grammar
// alike. "include" differs in subcode: 1 here, 0 from a main lookup.
constexpr std::array kOpt = {
    N("nolist", 309, 0), N("list", 309, 1), N("asmopt_off", 394, 0), N("asmopt_on", 394, 1),
    N("asmopt_push", 395, 1), N("asmopt_pop", 395, 0), N("callstack", 350, 1), N("stack", 350, 0),
    N("subtitle", 339, 1), N("title", 340, 1), N("nocond", 260, 0), N("cond", 260, 1),
    N("pagewidth", 329, 1), N("pagelength", 328, 1), N("include", 303, 1), N("expand", 301, 1),
    N("noexpand", 301, 0),
};

// Kept apart from the other lists because the same word means another token elsewhere: "push" is
// 398 here and 403 for DEBUG_SOURCE.
constexpr std::array kAsmopt = {N("off", 397, 0), N("on", 396, 1), N("push", 398, 2), N("pop", 399, 3)};

constexpr std::array kDebugSrc = {N("c", 401, 1), N("asm", 402, 2), N("push", 403, 0), N("pop", 404, 0)};

constexpr std::array kListOpt = {N("c", 366), N("t", 367), N("r", 368), N("n", 369),
                                 N("x", 370), N("p", 371), N("on", 372), N("off", 373)};

// One character's step of the word hash.
constexpr uint32_t hash_step(uint32_t h, char ch) {
    // Plain char may be signed or unsigned depending on the platform; the cast gives bytes above
    // 127 the same hash on each.
    const int c = static_cast<signed char>(ch);
    return uint32_t(c * 512 + int(h >> 2)) & 0xFFFFu;
}

// For "on": 'o' gives 111 * 512 = 56832, then 'n' gives 56320 + 56832 / 4 = 70528, which is 4992
// in 16 bits.
constexpr uint16_t hash_word(const char* w) {
    uint32_t h = 0;
    for (; *w; ++w) h = hash_step(h, *w);
    return uint16_t(h);
}

// Slots hold an index into the word list, -1 when empty. Words go in in list
// order with the probe order of the lookup (offsets 1, 4, 9, ... from the
// start slot), so a word listed twice is met at its first record first.
template <size_t S, size_t N>
constexpr std::array<int16_t, S> build_slots(const std::array<KwRecord, N>& words) {
    // This also guarantees that the insertion loop ends: with a prime S the first (S + 1) / 2
    // probes hit different slots, more than there are words, so one of them is free.
    static_assert(2 * N < S, "a table at most half full keeps every probe short");
    std::array<int16_t, S> slots{};
    for (auto& s : slots) s = -1;
    for (size_t i = 0; i < N; ++i) {
        size_t slot = hash_word(words[i].name) % S;
        // In the LIST table of 17 slots "c", "t" and "on" all start at slot 11: "c" takes it, "t"
        // moves on by 1 to 12, and "on" goes by 1 and then 3 to 15.
        for (size_t step = 1; slots[slot] >= 0; step += 2) slot = (slot + step) % S;
        slots[slot] = int16_t(i);
    }
    return slots;
}

// Bit i of the byte for c: no word of the main list has c at position i.
constexpr std::array<uint8_t, 128> build_positions() {
    // Starts with everything rejected; each word then clears the bits of its own letters. 'z' ends
    // as 0x4F, because words of the main list have it at positions 4, 5 and 7.
    std::array<uint8_t, 128> t{};
    for (auto& b : t) b = 0xFF;
    for (const KwRecord& r : kMain)
        for (int i = 0; i < 8 && r.name[i]; ++i) t[uint8_t(r.name[i]) % 128] &= uint8_t(~(1u << i));
    return t;
}

// Slot counts must stay prime and above twice the length of their list. A list that outgrows its
// count stops the build and needs a larger prime.
constexpr auto kMainSlots = build_slots<331>(kMain);
constexpr auto kPsectSlots = build_slots<59>(kPsectFlags);
constexpr auto kOptSlots = build_slots<43>(kOpt);
constexpr auto kAsmoptSlots = build_slots<11>(kAsmopt);
constexpr auto kDebugSlots = build_slots<11>(kDebugSrc);
constexpr auto kListSlots = build_slots<17>(kListOpt);
constexpr auto kPositions = build_positions();

// The two spans must come from the same list, as the slots are indexes into these words.
struct TableView {
    std::span<const KwRecord> words;
    std::span<const int16_t> slots;
};

constexpr TableView view(KwTable t) {
    switch (t) {
    case KW_MAIN: return {kMain, kMainSlots};
    case KW_PSECTFLAG: return {kPsectFlags, kPsectSlots};
    case KW_OPT: return {kOpt, kOptSlots};
    case KW_ASMOPT: return {kAsmopt, kAsmoptSlots};
    case KW_DEBUGSRC: return {kDebugSrc, kDebugSlots};
    default: return {kListOpt, kListSlots};
    }
}

template <size_t N>
constexpr size_t longest_in(const std::array<KwRecord, N>& words) {
    size_t most = 0;
    for (const KwRecord& r : words) most = std::max(most, std::char_traits<char>::length(r.name));
    return most;
}

// The longest word of every table: a longer word is no keyword.
constexpr size_t kLongest = std::max({longest_in(kMain), longest_in(kPsectFlags), longest_in(kOpt),
                                      longest_in(kAsmopt), longest_in(kDebugSrc), longest_in(kListOpt)});

// A word in lower case, held without an allocation (room for the longest
// keyword, the "a" a LIST option may take and the end), with its hash.
struct LowerWord {
    char text[kLongest + 2];
    uint16_t hash;
};

// The word in lower case; false when it is longer than every keyword.
bool lower(const char* word, LowerWord* out) {
    // Hashes while copying, with the same step that built the tables, so the result can be probed
    // directly. When it returns false the text has no end mark and the hash is not set, so the
    // caller must drop the word.
    size_t i = 0;
    uint32_t h = 0;
    for (; word[i]; ++i) {
        // Reached only with a character still to store, so a word of exactly kLongest letters is
        // accepted.
        if (i == kLongest) return false;
        const char c = word[i] >= 'A' && word[i] <= 'Z' ? char(word[i] - 'A' + 'a') : word[i];
        out->text[i] = c;
        h = hash_step(h, c);
    }
    out->text[i] = 0;
    out->hash = uint16_t(h);
    return true;
}

// Must follow the same steps as build_slots. An empty slot then proves the word absent, because
// insertion would have used it; equal hashes are settled by the string comparison.
const KwRecord* probe(const TableView& t, const char* w, uint16_t hash) {
    const size_t size = t.slots.size();
    size_t slot = hash % size;
    for (size_t step = 1, tries = 0; tries < size; step += 2, ++tries) {
        const int16_t ix = t.slots[slot];
        if (ix < 0) return nullptr;
        if (std::strcmp(w, t.words[size_t(ix)].name) == 0) return &t.words[size_t(ix)];
        slot = (slot + step) % size;
    }
    return nullptr;
}

int hit(KwState& st, const KwRecord* r) {
    st.subcode = r->subcode;
    // In "addwfc" followed by "w", the mask 0x30 of the mnemonic survives the operand word, while
    // a directive's CM_ANY replaces it.
    if (r->mask != CM_NONE) st.class_mask = r->mask;
    return r->token;
}

// Returns the token or -1. State is written only by hit() at the end, so a failed lookup leaves
// the previous subcode and mask in place.
int lookup(KwState& st, KwTable table, const char* word) {
    LowerWord w;
    if (!lower(word, &w)) return -1;
    // Only valid for the main table, from whose words the positions are built: the psect flag
    // "jump" would be rejected, as no main word starts with 'j'.
    if (table == KW_MAIN && kw_position_rejects(w.text)) return -1;
    const KwRecord* r = probe(view(table), w.text, w.hash);
    if (!r) return -1;
    // Tested before hit(), so a "config" taken as a psect name changes nothing in the state.
    if (table == KW_MAIN && r->token == T_CONFIG && st.psect_name_expected) return -1;
    return hit(st, r);
}

}  // namespace

std::span<const KwRecord> kw_words(KwTable table) { return view(table).words; }
uint32_t kw_slots(KwTable table) { return uint32_t(view(table).slots.size()); }
// Does no case folding; a word with capitals would hash to a value that does not match its table
// entry.
uint16_t kw_hash(const char* lower_word) { return hash_word(lower_word); }

// Expects lower case, since capitals have all their bits set. It never rejects a keyword, but
// passing proves nothing: only the first eight characters are looked at, each on its own. "zebra"
// fails at once, as no main word starts with 'z'.
bool kw_position_rejects(const char* word) {
    for (int i = 0; i < 8 && word[i]; ++i)
        if (kPositions[uint8_t(word[i]) % 128] & (1u << i)) return true;
    return false;
}

int kw_lookup_main(KwState& st, const char* word) { return lookup(st, KW_MAIN, word); }
int kw_lookup_psectflag(KwState& st, const char* word) { return lookup(st, KW_PSECTFLAG, word); }
int kw_lookup_opt(KwState& st, const char* word) { return lookup(st, KW_OPT, word); }
int kw_lookup_asmopt(KwState& st, const char* word) { return lookup(st, KW_ASMOPT, word); }
int kw_lookup_debugsrc(KwState& st, const char* word) { return lookup(st, KW_DEBUGSRC, word); }

int kw_lookup_listopt(KwState& st, const char* word) {
    // A device name is not looked up in any table: the word goes to value in upper case and the
    // token alone says what it is.
    if (st.processor_mode) {
        st.value = cache_toUpper(word);
        return T_PROCNAME;
    }
    LowerWord w;
    if (!lower(word, &w)) return -1;
    const KwRecord* r = probe(view(KW_LISTOPT), w.text, w.hash);
    if (!r) {
        std::strcat(w.text, "a");
        r = probe(view(KW_LISTOPT), w.text, kw_hash(w.text));
    }
    // Returns the token without hit(), so subcode and class_mask keep what an earlier lookup left.
    return r ? r->token : -1;
}

void check_insn_available(const DevState& dev, const KwState& st) {
    // Without an instruction mask or a chosen chip there is nothing to compare, so the instruction
    // passes.
    if (st.class_mask == CM_NONE || !dev.chip) return;
    if (!chip_has_arch(dev, uint32_t(st.class_mask))) alert_raise(849 /* "illegal instruction for this processor" */);
}

// Both token and subcode must match, since many mnemonics share a token: 320 with 2 is "nop", 320
// with 255 is "nop2". The result points into the static list and must not be freed; a node that
// matches no record raises the alert and yields an empty string rather than null.
const char* kw_name_of(const asm_node* node) {
    for (const KwRecord& r : kMain)
        if (r.token == node->op_type && r.subcode == node->op_subcode) return r.name;
    alert_raise(992 /* "can't find op" */);
    return "";
}
