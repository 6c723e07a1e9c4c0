// Qualifier table: rows 0 and 1 are const and volatile; the -Q options fill
// the others in order. Qualifiers sharing a letter share one mask bit.
#include "qualif.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "lex.h"
#include "settings.h"
#include "strcache.h"

// Must run before any define_qualifier call. The built-in masks 0x1 and 0x2 follow the 1 << row
// rule used for later rows. The two names stay out of rows_by_name because qualifier_row compares
// them directly. generation is raised rather than zeroed, so a number noted before the reset no
// longer matches.
void qualif_reset(LexState& ls) {
    for (QualRow& r : ls.quals->table) r = QualRow{};
    ls.quals->table[0] = {"const", 'C', QF_RDONLY, 0, 0x1, 0};
    ls.quals->table[1] = {"volatile", 'V', 0, 0, 0x2, 0};
    ls.quals->known = QualMasks{};
    // Row 0 is a real row, so "no far row" has to be -1.
    ls.quals->known.far_row = -1;
    ls.quals->auto_mask = ls.quals->static_mask = ls.quals->init_mask = 0;
    ls.quals->rows_by_name.clear();
    ls.quals->generation++;
}

namespace {

// Pairs a spelling with the member that receives its mask, so define_qualifier can store it
// without a branch for each name.
struct Known {
    const char* name;
    uint64_t QualMasks::*field;
};

// "rom" and "__rom" fill the same field; if both get defined, the later definition's mask stays.
constexpr Known known_names[] = {
    {"interrupt", &QualMasks::interrupt},
    {"compact", &QualMasks::compact},
    {"large", &QualMasks::large},
    {"small", &QualMasks::small},
    {"far", &QualMasks::far},
    {"near", &QualMasks::near},
    {"persistent", &QualMasks::persistent},
    {"using", &QualMasks::using_},
    {"reentrant", &QualMasks::reentrant},
    {"bank1", &QualMasks::bank1},
    {"bank2", &QualMasks::bank2},
    {"bank3", &QualMasks::bank3},
    {"__sfr", &QualMasks::sfr},
    {"inline", &QualMasks::inline_},
    {"rom", &QualMasks::rom},
    {"__rom", &QualMasks::rom},
    {"__ram", &QualMasks::ram},
    {"__minkvg", &QualMasks::minkvg},
    {"__pack", &QualMasks::pack},
};

}  // namespace

// Splits at the first two commas: in "R2m,5,rom" the letter is R, the options are "2m", the
// message number is 5 and the name is "rom". An empty message field is accepted, an empty name is
// not.
void qualif_option(LexState& ls, const char* spec) {
    const char* c1 = strchr(spec, ',');
    const char* c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
    if (!c2 || !c2[1]) {
        alert_raise(233 /* "bad -Q option \"%s\"" */, spec);
        return;
    }
    define_qualifier(ls, c2 + 1, spec);
}

// Defining the same name and letter again reuses the row: flags add up, the message is replaced,
// and the pointer size changes only if digits are given. The same name with another letter takes a
// new row, and lookup by name then leads to that one.
void define_qualifier(LexState& ls, const char* name, const char* spec) {
    std::string stored = name;
    if (ls.set->strict && stored.compare(0, 2, "__") != 0) stored = "__" + stored;
    // Under -strict the row keeps the name without its prefix; the lookup
    // adds it back. Names are bounded only by memory.
    std::string row_name = stored;
    if (ls.set->strict && row_name.compare(0, 2, "__") == 0) row_name = row_name.substr(2);
    char letter = spec[0];
    int row = -1;
    uint64_t lent = 0;
    // Starts at row 0, so the letters C and V lend the bits of const and volatile.
    for (int i = 0; i < QUAL_ROWS; i++) {
        QualRow& r = ls.quals->table[i];
        if (!r.name || r.letter != letter) continue;
        if (row_name == r.name) {
            row = i;
            break;
        }
        // The first match is enough, since rows with one letter all carry the same mask. The scan
        // goes on because the name itself may sit in a later row.
        if (!lent) lent = r.mask;
    }
    if (row < 0) {
        for (int i = 2; i < QUAL_ROWS; i++)
            if (!ls.quals->table[i].name) {
                row = i;
                break;
            }
        // The code below indexes with row, so this relies on alert_fatal not returning.
        if (row < 0) alert_fatal(307 /* "too many qualifier names" */);
        QualRow& r = ls.quals->table[row];
        r = QualRow{};
        r.name = cache_string(row_name.c_str());
        ls.quals->rows_by_name[r.name] = row;
        ls.quals->generation++;
        // A new letter in row 5 gets 0x20. If row 6 repeats that letter it gets 0x20 too, and bit
        // 6 stays unused.
        r.mask = lent ? lent : (uint64_t)1 << row;
    }
    QualRow& r = ls.quals->table[row];
    r.letter = letter;
    for (const Known& k : known_names)
        if (strcmp(k.name, r.name) == 0) {
            ls.quals->known.*k.field = r.mask;
            if (k.field == &QualMasks::far) ls.quals->known.far_row = row;
        }
    const char* p = spec + 1;
    for (; *p && *p != ','; p++) {
        switch (*p) {
        case '0':
            r.flags |= QF_NOLETTER;
            break;
        case '_':
            r.flags |= QF_NOPREFIX;
            break;
        case 'a':
            // The permission is kept by bit, so it covers every qualifier sharing this letter.
            ls.quals->auto_mask |= r.mask;
            break;
        case 'i':
            r.flags |= QF_MATCH;
            break;
        case 'm':
            r.flags |= QF_RDONLY;
            break;
        case 'r':
            r.flags |= QF_WRONLY;
            break;
        case 's':
            ls.quals->static_mask |= r.mask;
            break;
        case 'u':
            r.flags |= QF_UNIV;
            break;
        case 'x':
            r.flags |= QF_NOTEXT;
            break;
        default:
            // A '0' reaches the flag case above only when it does not follow another digit: "10"
            // is size 10, while "01" sets the flag and then size 1.
            if (*p >= '0' && *p <= '9') {
                unsigned v = 0;
                while (p[0] >= '0' && p[0] <= '9') v = v * 10 + (unsigned)(*p++ - '0');
                // Clamped because the field has eight bits; 300 would otherwise wrap to 44.
                r.ptr_size = (uint8_t)(v > 255 ? 255 : v);
                // Steps back onto the last digit, since the loop's own p++ moves on.
                p--;
            }
        }
    }
    r.message = 0;
    if (*p == ',') {
        const char* m = p + 1;
        const char* end = strchr(m, ',');
        if (end) r.message = (uint32_t)strtoul(m, nullptr, 10);
    }
}

static int find_row(LexState& ls, const char* name) {
    auto it = ls.quals->rows_by_name.find(std::string_view(name));
    return it == ls.quals->rows_by_name.end() ? -1 : it->second;
}

// Returns -1 for an unknown name. Under strict, "far" is refused and "__far" is tried whole, then
// as "far". Otherwise "__far" finds the row "far" only if that row has QF_NOPREFIX.
int qualifier_row(LexState& ls, const char* name) {
    int row = -1;
    if (strcmp(name, "const") == 0)
        row = 0;
    else if (strcmp(name, "volatile") == 0)
        row = 1;
    else if (ls.set->strict) {
        if (strncmp(name, "__", 2) != 0 || strlen(name) < 3) return -1;
        row = find_row(ls, name);
        if (row < 0) row = find_row(ls, name + 2);
    } else {
        row = find_row(ls, name);
        if (row < 0 && strncmp(name, "__", 2) == 0 && strlen(name) >= 3) {
            row = find_row(ls, name + 2);
            if (row >= 0 && !(ls.quals->table[row].flags & QF_NOPREFIX)) row = -1;
        }
    }
    return row;
}

// The row's message is raised here, on use, not at definition. Only 1324 is passed the name.
uint64_t qualifier_row_mask(LexState& ls, int row, const char* name) {
    if (row < 0) return 0;
    const QualRow& r = ls.quals->table[row];
    if (r.message) {
        if (r.message == 1324)
            alert_raiseOnce(1324 /* "qualifier \"%s\" ignored" */, name);
        else
            alert_raiseOnce(r.message);
    }
    uint64_t mask = r.mask;
    // The result can hold two bits: persistent 0x4 with far 0x8 gives 0xC.
    if (ls.set->persistent_far && mask == ls.quals->known.persistent && mask) mask |= ls.quals->known.far;
    return mask;
}

uint64_t qualifier_mask(LexState& ls, const char* name) { return qualifier_row_mask(ls, qualifier_row(ls, name), name); }

// Needs an exact match, so a combination such as 0x3 gives null. For a shared bit the lowest row
// answers.
const QualRow* qualifier_by_mask(LexState& ls, uint64_t mask) {
    for (const QualRow& r : ls.quals->table)
        if (r.name && r.mask == mask) return &r;
    return nullptr;
}

uint64_t minkvg_mask(LexState& ls) { return ls.quals->known.minkvg; }
uint64_t strip_minkvg(LexState& ls, uint64_t mask) { return mask & ~ls.quals->known.minkvg; }

// Adds to *target without clearing it. Empty items are skipped, so ",far," counts as one name, and
// an unknown name adds no bits.
void qualif_list_option(LexState& ls, const char* list, uint64_t* target, char which) {
    bool any = false;
    std::string s = list;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        std::string name = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) {
            any = true;
            uint64_t m = qualifier_mask(ls, name.c_str());
            if (!m) alert_raise(which == 'I' ? 231 : 229, name.c_str());
            *target |= m;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!any) alert_raise(which == 'I' ? 232 : 230);
}

// Letters come in bit order, not source order: 0x3 gives "CV". For a shared bit, the first row's
// letter and QF_NOLETTER flag decide.
const char* qualifier_letters(LexState& ls, uint64_t mask) {
    if (!mask) return "";  // most types written carry no qualifier
    std::string out;
    for (int bit = 0; bit < 64; bit++) {
        uint64_t b = (uint64_t)1 << bit;
        if (!(mask & b)) continue;
        const QualRow* r = qualifier_by_mask(ls, b);
        if (r && !(r->flags & QF_NOLETTER)) out += r->letter;
    }
    return cache_string(out.c_str());
}

#include "sym.h"

void check_local_qualifiers(LexState& ls, Symbol* sym, Type& type, bool is_static) {
    // const and volatile, the bits 0x3, are allowed on every local.
    uint64_t allowed = (is_static ? ls.quals->static_mask : ls.quals->auto_mask) | 0x3;
    uint64_t q = type.ty_qualif;
    uint64_t drop = 0;
    if (ls.quals->known.pack && (q & ls.quals->known.pack)) {
        alert_raise(1483 /* "__pack qualifier ignored" */);
        // Dropped even if the masks allow it; being in drop already also keeps the loop from
        // reporting it again.
        drop |= ls.quals->known.pack;
    }
    for (int i = 0; i < QUAL_ROWS; i++) {
        const QualRow& r = ls.quals->table[i];
        if (!r.name || !(q & r.mask & ~allowed & ~drop)) continue;
        alert_raise(2025 /* "qualifier \"%s\" on local variable \"%s\" is not permitted and has been ignored" */,
                    r.name, sym->sy_name);
        drop |= r.mask;
    }
    // Bits no row names (shared rows are reported once, by their first row).
    drop |= q & ~allowed;
    type.ty_qualif &= ~drop;
    // The symbol has its own copy of the type, so both lose the same bits. With q 0x25 and only
    // 0x20 not allowed, 0x5 remains.
    sym->sy_type.ty_qualif &= ~drop;
}
