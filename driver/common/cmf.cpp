// The linker's CMF file read into a checked model (psects per object, unused
// memory per class, line table, symbols, splits, DABS, segments, notes), and
// the two questions the driver asks of it: the unused ranges of each class
// and the addresses a function occupies.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "alert.h"
#include "hash.h"
#include "qvdebug.h"
#include "reports.h"
#include "skiplist.h"
#include "strcache.h"
#include "util.h"

namespace {
// Parses a text file of fixed, ordered sections into one global model and answers address queries
// from it. cmf_open makes an empty model, then read_notes runs one reader per section; each reader
// turns tokens into a record and hands it to a cmf_add function, which checks it, stores it in the
// arena and indexes it by name. The queries look labels up in those tables and convert label
// values to psect units. Split links are made only when a query first needs them. Records and
// ranges handed out point into the model, so they last until cmf_free or the next cmf_open.
struct CmfLine {
    const char* object;
    const char* source;
    uint64_t line;
    uint64_t address;
    const char* psect;
    const char* class_name;
};
struct CmfLines {
    const char* object;
    Vector* lines;  // CmfLine*
    bool sorted;
};
struct CmfSplit {
    const char* parent;
    const char* child;
    // Set once an object holding both psects was found, even when the link itself was then left
    // out, so a split is tried against no further object.
    bool resolved;
};
struct CmfDabs {
    const char* name;
    uint32_t space;
    uint64_t address, size;
};
struct CmfSegment {
    const char* name;
    uint32_t space;
    uint64_t link, file, size;
    uint32_t delta;
};
struct CmfNote {
    const char* name;
    // The length announced by the note's header line; the bytes collected are counted separately
    // and compared with it when the note ends.
    uint32_t cmfnp_length;
    std::vector<uint8_t> cmfnp_data;
};

// Every record of one model, owned here and freed with it.
struct CmfArena {
    // These are deques because the tables and vectors hold pointers to the elements: appending to
    // a deque leaves existing elements in place, while a std::vector would move them on growth and
    // leave the pointers dangling.
    std::deque<CmfPsect> psects;
    std::deque<CmfUnused> unused;
    std::deque<CmfRange> ranges;
    std::deque<CmfLine> lines;
    std::deque<CmfLines> line_sets;
    std::deque<CmfSymbol> symbols;
    std::deque<CmfSplit> splits;
    std::deque<CmfDabs> dabs;
    std::deque<CmfSegment> segments;
    std::deque<CmfNote> notes;
};

// The default member values are the "no model" state, and cmf_free returns to it by assigning a
// fresh object. A non-null arena marks that a model exists.
struct CmfState {
    SkipList* psects = nullptr;    // object name -> SkipList (psect name -> CmfPsect*)
    // The inner tables of psects once more, in the order their objects first appeared;
    // resolve_splits walks them in that order and cmf_free destroys them from here.
    std::vector<SkipList*> object_tables;
    SkipList* unused = nullptr;    // class name -> CmfUnused*
    SkipList* lines = nullptr;     // object name -> CmfLines*
    SkipList* symbols = nullptr;   // label -> CmfSymbol*
    Vector* splits = nullptr;      // CmfSplit*, input order
    // Raised by each added split and lowered by resolve_splits, so repeated queries do not walk
    // the splits again.
    bool unresolved_splits = false;
    SkipList* dabs = nullptr;      // label -> CmfDabs*
    Vector* dabs_unlabelled = nullptr;
    SkipList* segments = nullptr;  // name -> CmfSegment*
    SkipList* notes = nullptr;     // name -> CmfNote*
    std::unique_ptr<CmfArena> arena;
    std::vector<Vector*> lent;     // vectors of the line sets and unused entries
    FILE* cmf_fp = nullptr;
    const char* cmf_name = nullptr;
    uint32_t line_no = 0;
    std::vector<std::string> cmf_currtoks;
    std::string current;           // the current line, line end removed
    // 1 for a fresh empty model and after a complete read, 0 after a read that stopped early;
    // label and unused-class queries then find nothing, though partial records are still held.
    int cmf_initialised = 0;
};
CmfState cmf;

// Compares by content, so a lookup works with a label from anywhere and not just with the pointer
// stored as the key.
int key_compare(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

SkipList* new_table() { return skiplist_new(hash_string, key_compare); }

void cmf_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats the whole message first, because the alert takes a single string; text beyond 1023
// characters is cut. Callers decide for themselves whether to drop the record or carry on after
// the report.
void cmf_error(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    alert_raise(1437 /* "CMF error: %s" */, text);
}

// Hands over the address of the line counter rather than its value. It is installed as the alert
// pre-hook, so that reports raised while reading carry the CMF file's name and line.
void set_report_location() {
    static_assert(sizeof(uint32_t) == 4);
    alert_setLocation(cmf.cmf_name, &cmf.line_no, nullptr, nullptr);
}

// Drops the earlier model first, so the tables and vectors made here never replace live ones. The
// model counts as initialised at once, which lets cmf_open without a path leave an empty model
// that can be queried.
void cmf_init() {
    cmf_free();
    cmf.arena = std::make_unique<CmfArena>();
    cmf.psects = new_table();
    cmf.unused = new_table();
    cmf.lines = new_table();
    cmf.symbols = new_table();
    cmf.splits = vec_new();
    cmf.dabs = new_table();
    cmf.dabs_unlabelled = vec_new();
    cmf.segments = new_table();
    cmf.notes = new_table();
    cmf.cmf_initialised = 1;
}

// ---- lines and tokens ---------------------------------------------------------
bool cmf_read_line(FILE* in) {
    // Loops until a line with at least one token is found; blank lines and lines starting with #
    // are passed over but still counted, which keeps reported line numbers right. A last line
    // without a line feed is still delivered, and the following call returns false.
    for (;;) {
        std::string& l = cmf.current;
        l.clear();
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n') l.push_back(char(c));
        if (l.empty() && c == EOF) return false;
        cmf.line_no++;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.empty() || l[0] == '#') {
            if (c == EOF) return false;
            continue;
        }
        // Only spaces separate tokens, and runs of them count as one, so no stored token is empty.
        // The raw line stays in cmf.current for the readers that need text with spaces in it.
        cmf.cmf_currtoks.clear();
        for (size_t i = 0; i < l.size();) {
            while (i < l.size() && l[i] == ' ') i++;
            size_t b = i;
            while (i < l.size() && l[i] != ' ') i++;
            if (i > b) cmf.cmf_currtoks.push_back(l.substr(b, i - b));
        }
        if (cmf.cmf_currtoks.empty()) {
            if (c == EOF) return false;
            continue;
        }
        return true;
    }
}

// The token at an index, or "" (reported) when missing.
std::string tok(unsigned i) {
    if (i >= cmf.cmf_currtoks.size()) {
        cmf_error("no token at index %u", i);
        return {};
    }
    if (cmf.cmf_currtoks[i].empty()) cmf_error("empty token at index %u", i);
    return cmf.cmf_currtoks[i];
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than either base in use, so a character that is no digit fails the same d >= base
    // test as a digit too high for the base.
    return 99;
}

// Whether the whole text is a number of the base (no prefix, no sign) that
// fits 64 bits.
bool whole_number(const std::string& s, int base, uint64_t* out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = digit_value(c);
        if (d >= base) return false;
        // Tests before multiplying, so v never wraps. In base 16, sixteen F digits are accepted as
        // the largest value, and a seventeenth digit is refused because v is then above
        // (UINT64_MAX - d) / 16. On refusal *out keeps what the caller put there.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    *out = v;
    return true;
}

uint64_t num_of(const std::string& s, unsigned index, int base) {
    uint64_t v = 0;
    // An empty text gives 0 without a report here. A malformed one is reported and also gives 0,
    // so the reader can go on to the next field.
    if (!s.empty() && !whole_number(s, base, &v)) cmf_error("token %u is not unsigned long of base %d", index, base);
    return v;
}

uint64_t num_tok(unsigned i, int base) {
    if (i >= cmf.cmf_currtoks.size()) {
        cmf_error("no token at index %u", i);
        return 0;
    }
    return num_of(cmf.cmf_currtoks[i], i, base);
}

uint32_t num32_tok(unsigned i, int base) {
    uint64_t v = num_tok(i, base);
    // A value too wide becomes 0 instead of its low 32 bits: 100000001 in base 16 gives 0, not 1.
    if (v > 0xFFFFFFFFull) {
        cmf_error("value of token %u (base %d) is wider than unsigned int", i, base);
        return 0;
    }
    return uint32_t(v);
}

// Interning lets a record keep the pointer after the next line has replaced the tokens. A missing
// token comes back as an empty string, not null, and the cmf_add functions test for that.
const char* name_tok(unsigned i) { return cache_string(tok(i).c_str()); }
const char* dash_if_empty(const char* s) { return (s && *s) ? s : cache_string("-"); }

// Compares the entire line, so a header with anything after its name, even a space, does not
// match.
bool is_section(const char* name) { return cmf.current == name; }

// ---- record constructors ---------------------------------------------------------
// 1 added, 0 a duplicate, -1 refused for an empty name.
int cmf_add_psect(const CmfPsect& p) {
    if (!p.name || !*p.name) {
        cmf_error("psect name is NULL or an empty string");
        return -1;
    }
    if (!p.object || !*p.object) {
        cmf_error("psect object file name is NULL or an empty string");
        return -1;
    }
    // Psects are keyed in two steps, object and then name, so the same psect name may occur in
    // many objects but once in each.
    SkipList* table = static_cast<SkipList*>(skiplist_lookup(cmf.psects, p.object));
    if (!table) {
        table = new_table();
        cmf.object_tables.push_back(table);
        skiplist_insert(cmf.psects, p.object, table);
    }
    if (skiplist_lookup(table, p.name)) {
        cmf_error("psect (%s) from object file \"%s\" already defined", p.name, p.object);
        return 0;
    }
    // An empty class, a zero length and a zero delta are reported without refusing the record. The
    // queries allow for them: safe_delta turns a delta of 0 into 1 and psect_top handles the empty
    // psect.
    if (!p.class_name || !*p.class_name) cmf_error("psect's class name is an empty string");
    if (p.length == 0) cmf_error("psect with a zero length");
    if (p.delta == 0) cmf_error("psect with a zero delta");
    cmf.arena->psects.push_back(p);
    CmfPsect* rec = &cmf.arena->psects.back();
    rec->class_name = dash_if_empty(rec->class_name);
    skiplist_insert(table, rec->name, rec);
    return 1;
}

// Gathers all ranges of a class under one entry, whose delta is the one given with the class's
// first range. A range ending above 32 bits stays in the model but is not passed on to
// util_addUnusedRange, which is called with 32-bit addresses.
void cmf_add_unused(const char* class_name, uint64_t lo, uint64_t hi, uint32_t delta) {
    if (!class_name || !*class_name) {
        cmf_error("unused memory in a class with a NULL name or empty string");
        return;
    }
    if (lo > hi) cmf_error("unused memory low address (0x%lX) is > high address (0x%lX)", (unsigned long)lo,
                           (unsigned long)hi);
    if (delta == 0) cmf_error("unused memory range with a delta of 0");
    CmfUnused* u = static_cast<CmfUnused*>(skiplist_lookup(cmf.unused, class_name));
    if (!u) {
        cmf.arena->unused.push_back(CmfUnused{class_name, delta, vec_new()});
        u = &cmf.arena->unused.back();
        // Remembered here because the entry holds a bare Vector pointer that the arena's
        // destruction would not release.
        cmf.lent.push_back(u->ranges);
        skiplist_insert(cmf.unused, class_name, u);
    }
    cmf.arena->ranges.push_back(CmfRange{lo, hi});
    vec_add(u->ranges, &cmf.arena->ranges.back());
    // The family module places the software stack in these ranges.
    if (hi <= 0xFFFFFFFFull) util_addUnusedRange(class_name, uint32_t(lo), uint32_t(hi), int32_t(delta));
}

void cmf_add_line(const CmfLine& l) {
    if (!l.object || !*l.object) return cmf_error("no object file defined for the line");
    if (!l.source || !*l.source) return cmf_error("no source file defined for the line");
    if (!l.psect || !*l.psect) return cmf_error("no psect defined for the line");
    if (!l.class_name || !*l.class_name) return cmf_error("no class defined for the line");
    if (l.line == 0) return cmf_error("zero line number");
    CmfLines* set = static_cast<CmfLines*>(skiplist_lookup(cmf.lines, l.object));
    if (!set) {
        cmf.arena->line_sets.push_back(CmfLines{l.object, vec_new(), false});
        set = &cmf.arena->line_sets.back();
        cmf.lent.push_back(set->lines);
        skiplist_insert(cmf.lines, l.object, set);
    }
    cmf.arena->lines.push_back(l);
    vec_add(set->lines, &cmf.arena->lines.back());
}

void cmf_add_symbol(const CmfSymbol& s) {
    if (!s.label || !*s.label) return cmf_error("symbol name is NULL or an empty string");
    // The first symbol with a label wins; a later one of the same name is reported and dropped.
    if (skiplist_lookup(cmf.symbols, s.label))
        return cmf_error("symbol with the same name (%s) already in the table", s.label);
    if (!*s.class_name) cmf_error("symbol's (%s) linker class is an empty string", s.label);
    if (!*s.psect) cmf_error("symbol's (%s) psect is an empty string", s.label);
    if (!*s.object) cmf_error("symbol's (%s) object file name is an empty string", s.label);
    cmf.arena->symbols.push_back(s);
    CmfSymbol* rec = &cmf.arena->symbols.back();
    rec->class_name = dash_if_empty(rec->class_name);
    rec->psect = dash_if_empty(rec->psect);
    rec->object = dash_if_empty(rec->object);
    skiplist_insert(cmf.symbols, rec->label, rec);
}

void cmf_add_split(const char* parent, const char* child) {
    if (!parent || !*parent) return cmf_error("parent of a psect split is NULL or an empty string");
    if (!child || !*child) return cmf_error("child of a psect split is NULL or an empty string");
    cmf.arena->splits.push_back(CmfSplit{parent, child, false});
    vec_add(cmf.splits, &cmf.arena->splits.back());
    cmf.unresolved_splits = true;
}

// No record is dropped here: one with an empty name, with the name "-", or turned down by the
// table's insert goes to the unlabelled vector instead.
void cmf_add_dabs(const CmfDabs& d) {
    if (!d.name || !*d.name) cmf_error("dabs label is an empty string");
    cmf.arena->dabs.push_back(d);
    CmfDabs* rec = &cmf.arena->dabs.back();
    if (!d.name || !*d.name || std::strcmp(d.name, "-") == 0 || !skiplist_insert(cmf.dabs, rec->name, rec))
        vec_add(cmf.dabs_unlabelled, rec);
}

void cmf_add_segment(const CmfSegment& s) {
    if (!s.name || !*s.name) return cmf_error("segment name is NULL or an empty string");
    if (skiplist_lookup(cmf.segments, s.name)) return cmf_error("segment (%s) already defined", s.name);
    if (s.delta == 0) cmf_error("segment (%s) has a zero delta", s.name);
    cmf.arena->segments.push_back(s);
    skiplist_insert(cmf.segments, s.name, &cmf.arena->segments.back());
}

// Finds or creates, so a second header with the same name continues the same record and its bytes
// are added after those already there.
CmfNote* note_named(const char* name) {
    CmfNote* n = static_cast<CmfNote*>(skiplist_lookup(cmf.notes, name));
    if (!n) {
        cmf.arena->notes.push_back(CmfNote{name, 0, {}});
        n = &cmf.arena->notes.back();
        skiplist_insert(cmf.notes, name, n);
    }
    return n;
}

void cmf_append_note(const char* name, uint32_t count, const uint8_t* bytes) {
    CmfNote* n = note_named(name);
    n->cmfnp_data.insert(n->cmfnp_data.end(), bytes, bytes + count);
}

// ---- the sections ------------------------------------------------------------------
bool expect_section(bool have, const char* name) {
    // By the time a body loop ends, the next section's header has been consumed and is the current
    // line. Each reader therefore checks its successor's header, and the next reader starts
    // directly on body lines; a mismatch ends the chain of readers.
    if (have && is_section(name)) return true;
    cmf_error("Did not find section %s", name);
    return false;
}

// Stops at end of input or at any line starting with %. Callers keep the read result in have, so
// that end of input is not taken for a header. Reading current[0] needs no length test, as a line
// that was read successfully is never empty.
bool section_body_line(bool have) { return have && cmf.current[0] != '%'; }

bool read_psects(FILE* in) {
    const char* object = nullptr;
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        if (cmf.current[0] == '$') {
            // Takes the rest of the line rather than a token, so an object name may contain
            // spaces. The name holds for the psect lines that follow, up to the next $ line.
            object = cache_string(cmf.current.c_str() + 1);
            if (!*object) cmf_error("Nameless object file");
            continue;
        }
        if (!object) cmf_error("psect defined outside of an object file");
        CmfPsect p{};
        p.object = object ? object : "";
        p.class_name = name_tok(1);
        p.name = name_tok(0);
        p.space = num32_tok(2, 10);
        p.delta = num32_tok(6, 10);
        p.link = num_tok(3, 16);
        p.length = num_tok(5, 16);
        p.load = num_tok(4, 16);
        if (cmf_add_psect(p) == 0) cmf_error("duplicate psect entry");
    }
    return expect_section(have, "%UNUSED");
}

bool read_unused(FILE* in) {
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        const char* class_name = name_tok(0);
        uint32_t delta = num32_tok(2, 10);
        const std::string range = tok(1);
        uint64_t lo = 0, hi = 0;
        // The search starts at index 1, so a leading dash is not taken for the separator. For
        // 100-1FF the dash is at 3, giving lo 0x100 and hi 0x1FF.
        size_t dash = range.find('-', 1);
        if (range.empty() || dash == std::string::npos) {
            cmf_error("token %u is not a valid range token", 1u);
        } else {
            if (!whole_number(range.substr(0, dash), 16, &lo))
                cmf_error("low address of token %u is not an unsigned long of base %d", 1u, 16);
            if (!whole_number(range.substr(dash + 1), 16, &hi))
                cmf_error("high address of token %u is not an unsigned long of base %d", 1u, 16);
        }
        cmf_add_unused(class_name, lo, hi, delta);
    }
    return expect_section(have, "%LINETAB");
}

bool read_linetab(FILE* in) {
    const char* object = nullptr;
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        if (cmf.current[0] == '$') {
            object = cache_string(cmf.current.c_str() + 1);
            continue;
        }
        CmfLine l{};
        l.object = object;
        l.address = num_tok(0, 16);
        l.psect = name_tok(1);
        l.class_name = name_tok(2);
        size_t gt = cmf.current.find('>');
        if (gt == std::string::npos || gt + 1 >= cmf.current.size()) {
            cmf_error("missing line:file token");
            continue;
        }
        size_t colon = cmf.current.find(':', gt + 1);
        if (colon == std::string::npos || colon + 1 >= cmf.current.size()) {
            cmf_error("Invalid line:file token");
            l.source = "";
            l.line = 0;
        } else {
            std::string number = cmf.current.substr(gt + 1, colon - gt - 1);
            if (!whole_number(number, 10, &l.line)) {
                cmf_error("line number (%s) is not an unsigned long of base 10", number.c_str());
                l.line = 0;
            }
            l.source = cache_string(cmf.current.c_str() + colon + 1);
        }
        cmf_add_line(l);
    }
    return expect_section(have, "%SYMTAB");
}

bool read_symtab(FILE* in) {
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        CmfSymbol s{};
        s.label = name_tok(0);
        s.value = num_tok(1, 16);
        const std::string adjust = tok(2);
        if (!adjust.empty()) {
            // The sign is taken off before parsing, since num_of accepts none: -10 is read as base
            // 16 and becomes -16.
            bool negative = adjust[0] == '-';
            uint64_t v = num_of(negative ? adjust.substr(1) : adjust, 2, 16);
            s.load_adjust = negative ? -int64_t(v) : int64_t(v);
        }
        s.class_name = name_tok(3);
        s.space = num32_tok(4, 10);
        s.psect = name_tok(5);
        s.object = name_tok(6);
        cmf_add_symbol(s);
    }
    return expect_section(have, "%SPLITSTAB");
}

bool read_splits(FILE* in) {
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        const char* parent = name_tok(0);
        const char* child = name_tok(1);
        cmf_add_split(parent, child);
    }
    return expect_section(have, "%DABS");
}

bool read_dabs(FILE* in) {
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        CmfDabs d{};
        d.name = name_tok(0);
        d.space = num32_tok(1, 10);
        d.address = num_tok(2, 16);
        d.size = num_tok(3, 16);
        cmf_add_dabs(d);
    }
    return expect_section(have, "%SEGMENTS");
}

bool read_segments(FILE* in) {
    bool have;
    while (section_body_line(have = cmf_read_line(in))) {
        CmfSegment s{};
        s.name = name_tok(0);
        s.space = num32_tok(1, 10);
        s.link = num_tok(2, 16);
        s.file = num_tok(3, 16);
        s.size = num_tok(4, 16);
        s.delta = num32_tok(5, 10);
        cmf_add_segment(s);
    }
    return expect_section(have, "%NOTES");
}

void check_note_length(const CmfNote* note, uint32_t read) {
    // Compares with the bytes read since the note's latest header, not with all the bytes stored
    // under its name.
    if (note && note->cmfnp_length != read)
        cmf_error("note-psect \"%s\" has length %u, but read only %u bytes", note->name, note->cmfnp_length, read);
}

void read_note_section(FILE* in) {
    constexpr unsigned kMaxBytes = 16;
    CmfNote* note = nullptr;
    uint32_t read = 0;
    // This is the last section, so end of input is a normal finish here and no following header is
    // expected.
    while (section_body_line(cmf_read_line(in))) {
        if (cmf.current[0] == '$') {
            // A note has no end marker: the next $ line or the end of the section closes it, hence
            // this check here and again after the loop.
            check_note_length(note, read);
            note = nullptr;
            read = 0;
            // Unlike an object line, the name here is only the first token, as the length follows
            // it on the same line. Token 0 starts with the $ because the line does.
            const char* name = cache_string(cmf.cmf_currtoks[0].c_str() + 1);
            if (!*name) {
                cmf_error("missing note-psect name");
                continue;
            }
            uint32_t length = num32_tok(1, 10);
            if (length == 0) cmf_error("note-psect cannot have zero length");
            note = note_named(name);
            note->cmfnp_length = length;
            continue;
        }
        if (!note) {
            cmf_error("missing note-psect name and length");
            continue;
        }
        size_t n = cmf.cmf_currtoks.size();
        if (n > kMaxBytes) {
            // Too many bytes for one data line: the line is reported and kept out.
            cmf_error("line must contain (0,%u] bytes of data", kMaxBytes);
            continue;
        }
        uint8_t bytes[kMaxBytes];
        for (unsigned i = 0; i < n; i++) {
            uint64_t v = num_tok(i, 16);
            if (v > 0xFF) {
                cmf_error("value of token %u (base %d) is wider than unsigned char", i, 16);
                v &= 0xFF;
            }
            bytes[i] = uint8_t(v);
        }
        // Only bytes stored here are added to read, so a line kept out above also shows up as a
        // length mismatch when the note is closed.
        cmf_append_note(note->name, uint32_t(n), bytes);
        read += uint32_t(n);
    }
    check_note_length(note, read);
}

// ---- split chains ---------------------------------------------------------------------
void resolve_splits() {
    // The split_next and split_prev links mean nothing before this has run, so code that follows a
    // chain must call it first.
    if (!cmf.unresolved_splits) return;
    for (SkipList* table : cmf.object_tables) {
        for (uint32_t i = 0; i < vec_size(cmf.splits); i++) {
            CmfSplit* s = static_cast<CmfSplit*>(vec_elementAt(cmf.splits, i));
            if (s->resolved) continue;
            CmfPsect* parent = static_cast<CmfPsect*>(skiplist_lookup(table, s->parent));
            CmfPsect* child = static_cast<CmfPsect*>(skiplist_lookup(table, s->child));
            // Both names must be in the same object; if not, the split stays open and is tried
            // again with the next object's table.
            if (!parent || !child) continue;
            s->resolved = true;
            // A child already in a chain (or the parent itself) would tie the
            // chain into a loop; such a split is left out.
            if (parent == child || child->split_next || child->split_prev) continue;
            // Puts the child directly behind its parent, ahead of earlier children. The splits P,A
            // and then P,B give P, B, A, while P,A and then A,B give P, A, B. The old successor
            // must be relinked before parent->split_next is overwritten.
            child->split_next = parent->split_next;
            if (parent->split_next) parent->split_next->split_prev = child;
            child->split_prev = parent;
            parent->split_next = child;
        }
    }
    cmf.unresolved_splits = false;
}

// A zero delta (reported when read) counts as 1, so no query divides by zero.
uint64_t safe_delta(uint32_t delta) { return delta ? delta : 1; }

// The last address of a psect (its link address when it is empty).
uint64_t psect_top(const CmfPsect* p) { return p->length ? p->link + p->length - 1 : p->link; }

// The arena owns the range, so a caller destroys only the vector it received. Each query adds new
// ranges, which stay until the model is freed.
CmfRange* new_range(uint64_t lo, uint64_t hi) {
    cmf.arena->ranges.push_back(CmfRange{lo, hi});
    return &cmf.arena->ranges.back();
}
}  // namespace

// ---- interface ---------------------------------------------------------------------------
void cmf_free() {
    // Makes a repeated call, or a call before any model exists, do nothing.
    if (!cmf.arena) return;
    for (SkipList* t : cmf.object_tables) skiplist_destroy(t);
    for (SkipList* t : {cmf.psects, cmf.unused, cmf.lines, cmf.symbols, cmf.dabs, cmf.segments, cmf.notes})
        skiplist_destroy(t);
    for (Vector* v : cmf.lent) vec_destroy(v);
    vec_destroy(cmf.splits);
    vec_destroy(cmf.dabs_unlabelled);
    // Comes after the destroy calls because it clears the pointers they use; it also releases the
    // arena with all the records. The ranges handed to the util module are cleared next, so they
    // do not outlive the model they came from.
    cmf = CmfState{};
    util_clearUnusedRanges();
}

// Takes over the stream: it is rewound, read and closed here, whatever the result. A model that
// already exists is added to, not replaced; cmf_open starts a new one first.
int read_notes(FILE* in, const char* name) {
    if (!cmf.arena) cmf_init();
    alert_prehook_fn old_hook = alert_getPreHook();
    alert_setPreHook(set_report_location);
    cmf.cmf_fp = in;
    cmf.cmf_name = cache_string(name ? name : "");
    cmf.line_no = 0;
    set_report_location();
    std::rewind(in);
    // The first line is the magic; only the trace facility's assertion
    // checks look at it.
    std::string magic;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
        if (magic.size() < 4) magic.push_back(char(c));
    DB_ASSERT(magic == "%CMF");
    // The first line was read character by character, past the counter in cmf_read_line, so it is
    // counted by hand.
    cmf.line_no = 1;
    int result = 0;
    // The order of the calls is the order of the sections in the file. The first failure skips the
    // remaining readers, and the result stays 0.
    if (expect_section(cmf_read_line(in), "%PSECTS") && read_psects(in) && read_unused(in) && read_linetab(in) &&
        read_symtab(in) && read_splits(in) && read_dabs(in) && read_segments(in)) {
        read_note_section(in);
        result = 1;
    }
    cmf.cmf_initialised = result;
    // Puts back the caller's hook and clears the location, so later alerts are not attributed to a
    // line of this file.
    alert_setPreHook(old_hook);
    alert_setLocation(static_cast<const char*>(nullptr), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    std::fclose(in);
    cmf.cmf_fp = nullptr;
    return result;
}

int cmf_open(const char* path) {
    cmf_init();
    if (!path) return 1;
    FILE* in = std::fopen(path, "r");
    if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "CMF", path);
    return read_notes(in, path);
}

// The caller destroys the vector, but its entries belong to the model. Without a usable model it
// gets an empty vector rather than null.
Vector* cmf_unused_classes() {
    Vector* v = (cmf.cmf_initialised && cmf.unused) ? skiplist_values(cmf.unused) : nullptr;
    return v ? v : vec_new();
}

const CmfSymbol* cmf_symbol(const char* label) {
    if (!cmf.cmf_initialised || !cmf.symbols || !label) return nullptr;
    return static_cast<CmfSymbol*>(skiplist_lookup(cmf.symbols, label));
}

CmfPsect* cmf_symbol_psect(const CmfSymbol* s) {
    if (!s || !cmf.psects) return nullptr;
    // A symbol names its psect but the object is not used, so every object's psect of that name is
    // a candidate and the address decides among them.
    Vector* objects = skiplist_values(cmf.psects);
    CmfPsect* found = nullptr;
    for (uint32_t i = 0; !found && i < vec_size(objects); i++) {
        SkipList* table = static_cast<SkipList*>(vec_elementAt(objects, i));
        CmfPsect* p = static_cast<CmfPsect*>(skiplist_lookup(table, s->psect));
        if (!p) continue;
        uint64_t at = s->value / safe_delta(p->delta);
        // The upper bound is inclusive so that an end label, which lies one past the last unit,
        // still finds its psect. With link 0x100, length 0x10 and delta 2, a value of 0x220
        // becomes 0x110 and matches.
        if (p->link <= at && at <= p->link + p->length) found = p;
    }
    vec_destroy(objects);
    return found;
}

Vector* cmf_function_ranges(const char* label) {
    Vector* out = vec_new();
    // 1. - 3. The entry and end labels and their psects.
    const CmfSymbol* entry = cmf_symbol(label);
    if (!entry) return out;
    CmfPsect* ep = cmf_symbol_psect(entry);
    if (!ep) {
        // Tells a known label without a matching psect, which gives one range from 0 to 0, from an
        // unknown label, which gives an empty vector.
        vec_add(out, new_range(0, 0));
        return out;
    }
    const CmfSymbol* end = cmf_symbol(cache_concat("__end_of", label));
    if (!end) return out;
    CmfPsect* xp = cmf_symbol_psect(end);
    // 4. The addresses, in the psects' own units.
    uint64_t start = entry->value / safe_delta(ep->delta);
    uint64_t end_delta = safe_delta((xp && xp != ep) ? xp->delta : ep->delta);
    uint64_t stop = end->value / end_delta;
    // With two psects, the part holding the end label begins at that psect's link address, not at
    // the function's entry.
    uint64_t range_start = (xp && xp != ep) ? xp->link : start;
    // The end label is one past the function, so the last address is one less. With delta 2, entry
    // 0x200 and end 0x220 in one psect, start is 0x100 and stop goes from 0x110 to 0x10F. The
    // tests keep stop from falling below a range that starts there and from wrapping below 0.
    if (stop != range_start && end->value >= end_delta) stop--;
    uint64_t entry_top = psect_top(ep);
    // 5. One psect.
    if (xp == ep) {
        vec_add(out, new_range(start, stop));
        return out;
    }
    // 6. A chain of split psects; a chain that does not reach the end psect
    // (or an end label in no psect) gives the entry psect's part only.
    resolve_splits();
    std::vector<CmfPsect*> middle;
    bool reached = false;
    size_t bound = cmf.arena->psects.size();
    // Follows the chain forward only. The bound ends the walk after no more steps than the model
    // has psects, plus one, should the links ever form a loop.
    for (CmfPsect* p = ep->split_next; p && middle.size() <= bound; p = p->split_next) {
        if (p == xp) {
            reached = true;
            break;
        }
        middle.push_back(p);
    }
    // The ranges come in chain order: the entry psect from the entry to its top, each psect
    // between in full, then the end psect from its link address to stop.
    vec_add(out, new_range(start, entry_top));
    if (!xp || !reached) return out;
    for (CmfPsect* p : middle) vec_add(out, new_range(p->link, psect_top(p)));
    vec_add(out, new_range(xp->link, stop));
    return out;
}

uint64_t cmf_function_size(const char* label) {
    Vector* ranges = cmf_function_ranges(label);
    uint64_t total = 0;
    for (uint32_t i = 0; i < vec_size(ranges); i++) {
        const CmfRange* r = static_cast<CmfRange*>(vec_elementAt(ranges, i));
        // Both ends are inclusive, hence the + 1: 0x100 to 0x10F counts 16. The total is in the
        // psects' address units, after the division by delta.
        if (r->high >= r->low) total += r->high - r->low + 1;  // an end label before its entry adds nothing
    }
    vec_destroy(ranges);
    return total;
}

// The returned bytes stay in the model's own buffer, so appending to the same note or freeing the
// model invalidates the pointer. An unknown name gives null and a count of 0.
const uint8_t* cmf_note(const char* name, uint32_t* count) {
    CmfNote* n = (cmf.notes && name) ? static_cast<CmfNote*>(skiplist_lookup(cmf.notes, name)) : nullptr;
    if (count) *count = n ? uint32_t(n->cmfnp_data.size()) : 0;
    return n ? n->cmfnp_data.data() : nullptr;
}
