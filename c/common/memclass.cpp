// Memory spaces, linker classes and psects: the range-list algebra, the
// class and psect records, and the readers and writers of class
// specifications and signed range lists.
#include "memclass.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "qvdebug.h"
#include "strcache.h"

namespace {

// Keeps address ranges as singly linked lists and builds the bookkeeping of spaces, classes and
// psects on them. A space owns a chain of classes, and a class holds three range lists (its
// ranges, the used ones, the pending ones) and a chain of psects. Additions change a list in place
// through a link pointer, while subtraction, intersection and copying build new lists that the
// caller must free. Free space is not stored: each query subtracts the used ranges from the
// class's ranges afresh. Bounds are inclusive, so sums such as hi + 1 are done in 64 bits.
AddrRange* new_range(uint32_t lo, uint32_t hi, AddrRange* next) {
    auto* r = static_cast<AddrRange*>(checked_calloc(sizeof(AddrRange)));
    r->lo = lo;
    r->hi = hi;
    r->next = next;
    return r;
}

// Appends at the tail kept by the caller (for lists built in order).
void append_range(AddrRange**& tail, uint32_t lo, uint32_t hi) {
    *tail = new_range(lo, hi, nullptr);
    tail = &(*tail)->next;
}

// Returns the address of the list head, not the head itself, so that callers can insert into an
// empty list. A selector other than used or pending means the class's own ranges.
AddrRange** class_list(MemClass* cls, int list) {
    switch (list) {
    case MC_USED:
        return &cls->mc_used;
    case MC_PENDING:
        return &cls->mc_pending;
    default:
        return &cls->mc_ranges;
    }
}

// The free ranges of a class: mc_ranges less mc_used (and less mc_pending).
AddrRange* free_ranges(const MemClass* cls, bool less_pending) {
    // The result is a new list even when nothing is used, so every caller has to free it or hand
    // it to sum_range_list. It is null when nothing is free.
    AddrRange* f = subtract_ranges(cls->mc_ranges, cls->mc_used);
    if (less_pending && cls->mc_pending) {
        AddrRange* g = subtract_ranges(f, cls->mc_pending);
        free_range_list(f);
        f = g;
    }
    return f;
}

}  // namespace

// ---- range lists ----------------------------------------------------------

namespace {

// Adds [lo, hi] to a list, searching from the link `from` on: every range
// before it lies below lo and does not touch it. Returns the link of the
// range that now holds [lo, hi]; a caller adding pieces in ascending order
// goes on from there, so that n pieces cost one walk of the list, not n.
AddrRange** add_range_from(AddrRange** from, uint32_t lo, uint32_t hi, int merge) {
    // Find the first range that overlaps [lo, hi] (or touches it when merging).
    auto joins = [&](const AddrRange* r) {
        // Widened to 64 bits because hi + 1 would wrap to 0 for a range that ends at 0xFFFFFFFF,
        // and it would then seem to touch a range at 0.
        uint64_t rlo = r->lo, rhi = r->hi, l = lo, h = hi;
        if (rlo <= h && rhi >= l) return true;
        return merge && (rhi + 1 == l || h + 1 == rlo);
    };
    // The walk stops at the first range to join or at the first one starting above hi, which is
    // the place that keeps the list in ascending order.
    AddrRange** link = from;
    while (*link && !joins(*link) && (*link)->lo <= hi) link = &(*link)->next;
    AddrRange* r = *link;
    if (!r || !joins(r)) {
        *link = new_range(lo, hi, r);
        return link;
    }
    if (r->lo <= lo && r->hi >= hi) return link;  // already covered
    // The found range is widened in place, so its node and the link to it stay valid. With
    // 0x100-0x1FF in the list, adding 0x180-0x2FF turns that node into 0x100-0x2FF.
    r->lo = std::min(r->lo, lo);
    r->hi = std::max(r->hi, hi);
    // Swallow every following range that now overlaps (or touches) r.
    while (AddrRange* n = r->next) {
        uint64_t nlo = n->lo;
        if (!(nlo <= r->hi || (merge && uint64_t(r->hi) + 1 == nlo))) break;
        // The swallowed range may end beyond r, and the wider r may then reach yet another range,
        // so the loop tests again with the new hi.
        r->hi = std::max(r->hi, n->hi);
        r->next = n->next;
        std::free(n);
    }
    return link;
}

// add_banked_range from a link on (as add_range_from); returns the link of
// the range holding the last piece.
AddrRange** add_banked_from(AddrRange** from, uint32_t lo, uint32_t hi, uint32_t bank_size, int merge) {
    if (bank_size == 0) return add_range_from(from, lo, hi, merge);
    // Counts in 64 bits so that the loop ends when hi is 0xFFFFFFFF; a 32-bit counter would wrap
    // to 0 and start again.
    uint64_t at = lo;
    AddrRange** link = from;
    while (at <= hi) {
        // Last address of the bank that holds `at`. Banks are counted from address 0, not from lo:
        // with a bank size of 0x100, the range 0x80-0x17F gives the pieces 0x80-0xFF and
        // 0x100-0x17F.
        uint64_t end = (at / bank_size + 1) * bank_size - 1;
        if (end > hi) end = hi;
        link = add_range_from(link, uint32_t(at), uint32_t(end), merge);
        at = end + 1;
    }
    return link;
}

}  // namespace

void add_discrete_range(AddrRange** head, uint32_t lo, uint32_t hi, int merge) {
    DB_ASSERT(lo <= hi);
    // A reversed range is dropped here, because add_range_from does not check the order of its
    // bounds.
    if (lo > hi) return;
    add_range_from(head, lo, hi, merge);
}

// With merge 0 the pieces stay separate ranges although they touch, which is how a list keeps its
// bank boundaries. A non-zero merge would join them again. A reversed range adds nothing on either
// path.
void add_banked_range(AddrRange** head, uint32_t lo, uint32_t hi, uint32_t bank_size, int merge) {
    if (bank_size == 0)
        add_discrete_range(head, lo, hi, merge);
    else
        add_banked_from(head, lo, hi, bank_size, merge);
}

int addr_in_ranges(const AddrRange* list, uint32_t address) {
    for (; list; list = list->next)
        if (address >= list->lo && address <= list->hi) return 1;
    return 0;
}

namespace {

// The ranges of a list, sorted by lo and with overlapping ones combined, so
// that each range of another list meets them by binary search.
std::vector<std::pair<uint64_t, uint64_t>> sorted_union(const AddrRange* b) {
    std::vector<std::pair<uint64_t, uint64_t>> v;
    for (; b; b = b->next) v.push_back({b->lo, b->hi});
    std::sort(v.begin(), v.end());
    std::vector<std::pair<uint64_t, uint64_t>> u;
    for (auto r : v) {
        // Ranges that merely touch are joined too. The result therefore has gaps between its
        // entries and both bounds ascend, which the binary search on the upper bound in
        // first_reaching depends on.
        if (!u.empty() && r.first <= u.back().second + 1)
            u.back().second = std::max(u.back().second, r.second);
        else
            u.push_back(r);
    }
    return u;
}

// First range of u whose hi is not below lo.
std::size_t first_reaching(const std::vector<std::pair<uint64_t, uint64_t>>& u, uint64_t lo) {
    return std::size_t(
        std::lower_bound(u.begin(), u.end(), lo,
                         [](const std::pair<uint64_t, uint64_t>& r, uint64_t v) { return r.second < v; }) -
        u.begin());
}

}  // namespace

// Builds a new list and leaves both inputs as they are. Each range of `a` is cut separately, so
// touching ranges in `a` stay separate in the result. Taking 0x100-0x1FF from 0-0x2FF leaves
// 0-0xFF and 0x200-0x2FF.
AddrRange* subtract_ranges(const AddrRange* a, const AddrRange* b) {
    auto u = sorted_union(b);
    AddrRange* out = nullptr;
    AddrRange** tail = &out;
    for (; a; a = a->next) {
        uint64_t at = a->lo, hi = a->hi;
        for (std::size_t i = first_reaching(u, at); i < u.size() && u[i].first <= hi && at <= hi; ++i) {
            // The part before the cut is kept only if it is not empty; without the test, a cut
            // starting at or below `at` would produce a reversed range.
            if (u[i].first > at) append_range(tail, uint32_t(at), uint32_t(u[i].first - 1));
            // `at` is 64 bits wide, so a cut ending at 0xFFFFFFFF moves it past every hi and ends
            // the loop instead of wrapping to 0.
            at = u[i].second + 1;
        }
        if (at <= hi) append_range(tail, uint32_t(at), uint32_t(hi));
    }
    return out;
}

// Clips each range of `a` to the ranges of `b` that it meets: 0-0x1FF against 0x100-0x2FF gives
// 0x100-0x1FF. The new list belongs to the caller.
AddrRange* intersect_ranges(const AddrRange* a, const AddrRange* b) {
    auto u = sorted_union(b);
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    for (; a; a = a->next)
        for (std::size_t i = first_reaching(u, a->lo); i < u.size() && u[i].first <= a->hi; ++i)
            pieces.push_back(
                {uint32_t(std::max<uint64_t>(a->lo, u[i].first)), uint32_t(std::min<uint64_t>(a->hi, u[i].second))});
    // The pieces come out in the order of `a`, which need not ascend, so they are sorted before
    // the list is built.
    std::sort(pieces.begin(), pieces.end());
    AddrRange* out = nullptr;
    AddrRange** tail = &out;
    for (auto [lo, hi] : pieces) append_range(tail, lo, hi);
    return out;
}

// Consumes the list: it is freed here and must not be used afterwards. The total is 64 bits wide
// because the full range 0-0xFFFFFFFF holds 0x100000000 addresses.
uint64_t sum_range_list(AddrRange* list) {
    uint64_t total = 0;
    for (const AddrRange* r = list; r; r = r->next) total += uint64_t(r->hi) - r->lo + 1;
    free_range_list(list);
    return total;
}

void free_range_list(AddrRange* list) {
    while (list) {
        // The next pointer must be read before the node that holds it is freed.
        AddrRange* n = list->next;
        std::free(list);
        list = n;
    }
}

AddrRange* copy_range_list(const AddrRange* list) {
    AddrRange* out = nullptr;
    AddrRange** tail = &out;
    for (; list; list = list->next) append_range(tail, list->lo, list->hi);
    return out;
}

// ---- spaces and classes ---------------------------------------------------

MemorySpace* add_memory_space(MemorySpace** head, const MemorySpace* record) {
    MemorySpace** link = head;
    for (; *link; link = &(*link)->ms_next)
        if (record->ms_name && (*link)->ms_name && std::strcmp((*link)->ms_name, record->ms_name) == 0) return *link;
    auto* s = static_cast<MemorySpace*>(checked_calloc(sizeof(MemorySpace)));
    *s = *record;
    s->ms_name = record->ms_name ? cache_string(record->ms_name) : nullptr;
    s->ms_description = record->ms_description ? cache_string(record->ms_description) : nullptr;
    // The class chain copied from the record is dropped, so the new space starts empty and two
    // spaces never own the same classes.
    s->ms_classes = nullptr;
    s->ms_next = nullptr;
    *link = s;
    return s;
}

MemorySpace* find_memory_space(MemorySpace* first, const char* name) {
    if (!name) return nullptr;
    for (; first; first = first->ms_next)
        if (first->ms_name && strcasecmp(first->ms_name, name) == 0) return first;
    return nullptr;
}

// Frees the space record alone. Its classes are not touched, so a caller that no longer needs them
// has to call free_space_classes first. A space that is not in the list is left alone.
void remove_memory_space(MemorySpace** head, MemorySpace* space) {
    for (MemorySpace** link = head; *link; link = &(*link)->ms_next)
        if (*link == space) {
            *link = space->ms_next;
            std::free(space);
            return;
        }
}

// Class names are unique within a space. If the name is already there, that class is returned
// unchanged and the unit, load, overrun and value passed in are ignored. A new class goes to the
// end, so the chain keeps the order of creation.
MemClass* add_class(MemorySpace* space, const char* name, uint32_t unit, uint32_t load, uint32_t overrun,
                    uint64_t value) {
    if (!space || !name) return nullptr;
    MemClass** link = &space->ms_classes;
    for (; *link; link = &(*link)->mc_next)
        if (std::strcmp((*link)->mc_name, name) == 0) return *link;
    auto* c = static_cast<MemClass*>(checked_calloc(sizeof(MemClass)));
    c->mc_name = cache_string(name);
    c->mc_unit = unit;
    c->mc_load = load;
    c->mc_overrun = overrun;
    c->mc_space = space;
    c->mc_value = value;
    *link = c;
    return c;
}

MemClass* find_class(const MemorySpace* space, const char* name) {
    if (!space || !name) return nullptr;
    for (MemClass* c = space->ms_classes; c; c = c->mc_next)
        if (std::strcmp(c->mc_name, name) == 0) return c;
    return nullptr;
}

// The first space in the chain that has the class wins, so the order of the spaces decides when
// several use the same class name.
MemClass* find_class_any(MemorySpace* first, const char* name) {
    for (; first; first = first->ms_next)
        if (MemClass* c = find_class(first, name)) return c;
    return nullptr;
}

// Only unlinks the class. Its memory passes to the caller, who can release it with free_class.
void remove_class(MemorySpace* space, MemClass* cls) {
    if (!space) return;
    for (MemClass** link = &space->ms_classes; *link; link = &(*link)->mc_next)
        if (*link == cls) {
            *link = cls->mc_next;
            cls->mc_next = nullptr;
            return;
        }
}

// Without banks, touching ranges are merged into one. With banks, merging is off so that each bank
// remains a range of its own.
void add_class_range(MemClass* cls, int list, uint32_t lo, uint32_t hi, uint32_t bank_size) {
    if (!cls) return;
    if (bank_size == 0)
        add_discrete_range(class_list(cls, list), lo, hi, 1);
    else
        add_banked_range(class_list(cls, list), lo, hi, bank_size, 0);
}

void add_space_range(MemorySpace* space, int list, uint32_t lo, uint32_t hi, uint32_t bank_size) {
    if (!space) return;
    for (MemClass* c = space->ms_classes; c; c = c->mc_next) add_class_range(c, list, lo, hi, bank_size);
}

// Adds copies of [lo, hi] at distances of `step`, as long as a copy starts below the highest
// address of the class. A class without ranges gets none. With a top of 0x3FF, the range 0-0xF and
// a step of 0x100, the copies start at 0, 0x100, 0x200 and 0x300.
void add_repeated_range(MemClass* cls, int list, uint32_t lo, uint32_t hi, uint32_t step) {
    if (!cls || !cls->mc_ranges || lo > hi) return;
    // The top is taken once, before the loop, since copies added to the class's own ranges could
    // raise it and keep the loop going.
    uint64_t top = class_top(cls);
    if (top <= lo) return;
    // A step of 0 would repeat forever in place: the range is added once.
    if (step == 0) {
        add_discrete_range(class_list(cls, list), lo, hi, 0);
        return;
    }
    // The copies go upwards: each search starts where the last copy went.
    AddrRange** link = class_list(cls, list);
    uint64_t l = lo, h = hi;
    do {
        link = add_banked_from(link, uint32_t(l), uint32_t(std::min<uint64_t>(h, 0xFFFFFFFFu)), step, 0);
        l += step;
        h += step;
    } while (l < top && h <= 0xFFFFFFFFu);
}

// Empties the three range lists of each class but keeps the classes and their psects, so pointers
// to them stay valid. Pointers to the old ranges do not.
void clear_space_ranges(MemorySpace* space) {
    if (!space) return;
    for (MemClass* c = space->ms_classes; c; c = c->mc_next) {
        free_range_list(c->mc_ranges);
        free_range_list(c->mc_used);
        free_range_list(c->mc_pending);
        c->mc_ranges = c->mc_used = c->mc_pending = nullptr;
    }
    space->ms_cleared = 1;
}

// Releases the class with its ranges and psects but does not unlink it. A class still in a space
// has to go through remove_class first, or the space would keep a pointer to freed memory.
void free_class(MemClass* cls) {
    if (!cls) return;
    free_range_list(cls->mc_ranges);
    free_range_list(cls->mc_used);
    free_range_list(cls->mc_pending);
    for (Psect* p = cls->mc_psects; p;) {
        Psect* n = p->ps_next;
        std::free(p);
        p = n;
    }
    std::free(cls);
}

void free_space_classes(MemorySpace* space) {
    if (!space) return;
    for (MemClass* c = space->ms_classes; c;) {
        MemClass* n = c->mc_next;
        free_class(c);
        c = n;
    }
    space->ms_classes = nullptr;
    space->ms_cleared = 1;
}

// Gives 0 for a null class or one without ranges, the same answer as for a class that holds only
// address 0.
uint32_t class_top(const MemClass* cls) {
    uint32_t top = 0;
    if (cls)
        for (const AddrRange* r = cls->mc_ranges; r; r = r->next) top = std::max(top, r->hi);
    return top;
}

uint32_t class_free_top(const MemClass* cls) {
    if (!cls) return 0;
    AddrRange* f = free_ranges(cls, false);
    uint32_t top = 0;
    for (const AddrRange* r = f; r; r = r->next) top = std::max(top, r->hi);
    free_range_list(f);
    return top;
}

uint32_t class_free_bottom(const MemClass* cls) {
    if (!cls) return 0;
    AddrRange* f = free_ranges(cls, false);
    // This start value is also the answer when the class has no free range, so a full class
    // reports 0xFFFFFFFF, while a null class reports 0.
    uint32_t bottom = 0xFFFFFFFFu;
    for (const AddrRange* r = f; r; r = r->next) bottom = std::min(bottom, r->lo);
    free_range_list(f);
    return bottom;
}

// The temporary list is freed by sum_range_list, so nothing is left to release here.
uint64_t class_free_size(const MemClass* cls) { return cls ? sum_range_list(free_ranges(cls, false)) : 0; }

// Adds up the classes one by one, so addresses that belong to two classes are counted once for
// each.
uint64_t total_free_size(const MemorySpace* space) {
    uint64_t total = 0;
    if (space)
        for (const MemClass* c = space->ms_classes; c; c = c->mc_next) total += class_free_size(c);
    return total;
}

// The range must fit inside a single free range. With separate banks 0-0xFF and 0x100-0x1FF, the
// range 0x80-0x17F is not in the class, although all its addresses are free.
int range_in_class(const AddrRange* range, const MemClass* cls) {
    if (!range || !cls) return 0;
    AddrRange* f = free_ranges(cls, false);
    int in = 0;
    for (const AddrRange* r = f; r && !in; r = r->next) in = range->lo >= r->lo && range->hi <= r->hi;
    free_range_list(f);
    return in;
}

// Pending ranges count as taken here, unlike in the other free-space queries. Among equal sizes
// the first one wins. The result is a separate one-node copy that the caller must free, or null
// when nothing is free.
AddrRange* smallest_free_range(const MemClass* cls) {
    if (!cls) return nullptr;
    AddrRange* f = free_ranges(cls, true);
    const AddrRange* best = nullptr;
    for (const AddrRange* r = f; r; r = r->next)
        if (!best || uint64_t(r->hi) - r->lo < uint64_t(best->hi) - best->lo) best = r;
    AddrRange* out = best ? new_range(best->lo, best->hi, nullptr) : nullptr;
    free_range_list(f);
    return out;
}

double percent_of(uint64_t a, uint64_t b) { return b == 0 ? 0.0 : double(a) * 100.0 / double(b); }

// ---- psects ---------------------------------------------------------------

namespace {

Psect* new_psect(const char* name, uint32_t unit, const char* text, uint32_t link, uint32_t load, uint32_t size) {
    auto* p = static_cast<Psect*>(checked_calloc(sizeof(Psect)));
    p->ps_name = cache_string(name);
    p->ps_unit = unit;
    p->ps_text = text ? cache_string(text) : nullptr;
    p->ps_size = size;
    p->ps_link = link;
    p->ps_load = load;
    return p;
}

// The text of a psect's family: the first psect whose name begins with this
// name less its trailing decimal digits (kept when an underscore precedes).
const char* family_text(const MemClass* cls, const char* name) {
    std::string stem = name;
    std::size_t n = stem.size();
    while (n > 0 && std::isdigit(static_cast<unsigned char>(stem[n - 1]))) --n;
    // "text12" is cut to "text", while "bank_3" keeps its number and so is compared whole.
    if (n < stem.size() && !(n > 0 && stem[n - 1] == '_')) stem.resize(n);
    for (const Psect* p = cls->mc_psects; p; p = p->ps_next)
        if (std::strncmp(p->ps_name, stem.c_str(), stem.size()) == 0) return p->ps_text;
    return nullptr;
}

}  // namespace

// Either completes the psect of that name or adds a new one. The two are combined only if at least
// one of them has size 0. If both have a size, a second record with the same name is inserted
// right after the first, so names in the chain need not be unique.
Psect* add_psect(MemClass* cls, const char* name, uint32_t unit, const char* text, uint32_t link, uint32_t load,
                 uint32_t size) {
    if (!cls || !name) return nullptr;
    if (!cls->mc_psects) return cls->mc_psects = new_psect(name, unit, text, link, load, size);
    Psect* p = cls->mc_psects;
    Psect* last = p;
    for (; p; p = p->ps_next) {
        last = p;
        if (std::strcmp(p->ps_name, name) == 0) break;
    }
    if (p && (size == 0 || p->ps_size == 0)) {
        p->ps_name = cache_string(name);
        // Combining fills gaps: a unit already known stays, a given text replaces the old one, and
        // the addresses are taken only together with a non-zero size.
        if (p->ps_unit == 0) p->ps_unit = unit;
        if (text) p->ps_text = cache_string(text);
        if (size != 0) {
            p->ps_size = size;
            p->ps_link = link;
            p->ps_load = load;
        }
        return p;
    }
    // A psect without text takes over that of its family, so this lookup has to run before the new
    // record joins the chain and could match itself.
    const char* t = text ? text : family_text(cls, name);
    Psect* n = new_psect(name, unit, t, link, load, size);
    // `last` is the psect of the same name if one was found, otherwise the tail. Taking over its
    // next pointer keeps the rest of the chain.
    n->ps_next = last->ps_next;
    last->ps_next = n;
    return n;
}

// Reorders the chain itself by link address (1), load address (2) or size (3); other modes change
// nothing. The sort is stable, so psects with equal keys keep their order.
void sort_psects(MemClass* cls, int mode) {
    if (!cls || mode < 1 || mode > 3 || !cls->mc_psects) return;
    std::vector<Psect*> v;
    for (Psect* p = cls->mc_psects; p; p = p->ps_next) v.push_back(p);
    auto key = [mode](const Psect* p) { return mode == 1 ? p->ps_link : mode == 2 ? p->ps_load : p->ps_size; };
    std::stable_sort(v.begin(), v.end(), [&](const Psect* a, const Psect* b) { return key(a) < key(b); });
    for (std::size_t i = 0; i + 1 < v.size(); ++i) v[i]->ps_next = v[i + 1];
    // The last psect may have stood in the middle before, and its old next pointer would close the
    // chain into a loop.
    v.back()->ps_next = nullptr;
    cls->mc_psects = v.front();
}

// Totals the psect sizes per unit into the table, which ends at the entry whose word is 0 and is
// indexed by ps_unit. Old totals are cleared even when there is no class. As a side effect the
// class's psects are left sorted by link address.
uint64_t sum_psect_sizes(MemClass* cls, PsectUnitEntry* table) {
    if (!table) return 0;
    uint32_t n = 0;
    while (table[n].word != 0) table[n++].total = 0;
    if (!cls || n == 0) return 0;
    sort_psects(cls, 1);
    const Psect* prev = nullptr;  // the previous psect of non-zero size
    for (const Psect* p = cls->mc_psects; p; p = p->ps_next) {
        if (p->ps_unit >= n) continue;  // no entry for this unit: not counted
        uint64_t size = p->ps_size;
        if (prev) {
            uint64_t end = uint64_t(prev->ps_link) + prev->ps_size;
            // Takes off the part already covered by the previous psect, at most the whole size so
            // that the subtraction can't go below 0. After 0x100 with size 0x20, a psect at 0x110
            // with size 0x20 adds only 0x10.
            if (end > p->ps_link) size -= std::min<uint64_t>(size, end - p->ps_link);
        }
        table[p->ps_unit].total += size;
        if (p->ps_size != 0) prev = p;
    }
    uint64_t sum = 0;
    for (uint32_t u = 0; u < n; ++u) sum += table[u].total;
    return sum;
}

// Here the psect's name is the prefix and the given name the longer one. The first match in chain
// order wins, not the longest, so the result can change after sort_psects.
uint32_t psect_unit_by_prefix(const MemClass* cls, const char* name) {
    if (!cls || !name) return 0;
    for (const Psect* p = cls->mc_psects; p; p = p->ps_next)
        if (std::strncmp(name, p->ps_name, std::strlen(p->ps_name)) == 0) return p->ps_unit;
    return 0;
}

// Conversions to a larger unit round up so that a partly filled unit counts as whole: 9 bits give
// 2 bytes and 3 bytes give 2 words. A unit of 0 leaves the value as it is.
uint64_t convert_units(uint64_t value, uint32_t from, uint32_t to) {
    if (from == 0 || to == 0 || from == to) return value;
    if (from == MEM_UNIT_BIT) return to == MEM_UNIT_WORD ? (value + 15) / 16 : (value + 7) / 8;
    if (from == MEM_UNIT_BYTE) return to == MEM_UNIT_WORD ? (value + 1) / 2 : value * 8;
    if (from == MEM_UNIT_WORD) return to == MEM_UNIT_BYTE ? value * 2 : value * 16;
    return value;
}

// ---- text -----------------------------------------------------------------

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads a number in hex (0x prefix or H suffix), octal (O or Q suffix) or decimal. Returns 0 on
// success and 1 on failure, and on failure neither the cursor nor the value is changed.
int getnum(const char** cursor, uint32_t* value) {
    const char* s = *cursor;
    bool prefixed = false;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        prefixed = true;
        s += 2;
    }
    if (digit_value(*s) < 0) return 1;
    // All hex digits are taken first, because the radix is known only once the suffix after them
    // has been seen.
    const char* run = s;
    while (digit_value(*s) >= 0) ++s;
    const char* end = s;  // end of the digits taken
    unsigned radix;
    if (*s == 'H' || *s == 'h') {
        radix = 16;
        ++s;
    } else if (*s == 'O' || *s == 'o' || *s == 'Q' || *s == 'q') {
        radix = 8;
        ++s;
    } else if (prefixed) {
        radix = 16;
    } else {
        radix = 10;
        // D is a hex digit too, so a decimal suffix has ended up inside the run and is taken off
        // again: "12D" is 12, but "0x12D" and "12Dh" are hex. A lone "D" leaves no digits and
        // fails.
        if (end[-1] == 'D' || end[-1] == 'd') --end;
        if (end == run) return 1;
    }
    uint64_t v = 0;
    for (const char* p = run; p < end; ++p) {
        int d = digit_value(*p);
        if (d < 0 || unsigned(d) >= radix) return 1;
        v = v * radix + unsigned(d);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so a
        // long run of digits can't overflow the 64-bit value unnoticed.
        if (v > 0xFFFFFFFFu) return 1;  // does not fit an address
    }
    *value = uint32_t(v);
    *cursor = s;
    return 0;
}

// Reads what follows the '=': comma-separated items of the form low-high, each with an optional
// "-overrun" and a repeat count after x or *, then one optional "/load" at the end. For example,
// "=0-0FFhx4" adds four ranges of 0x100 addresses, the last ending at 0x3FF.
void parse_class_spec(MemClass* cls, const char* text) {
    const char* s = std::strchr(text, '=');
    if (!s) alert_fatal(442 /* "missing address in -A spec" */);
    ++s;
    for (;;) {
        if (*s == '\0' || *s == ',') alert_fatal(442 /* "missing address in -A spec" */);
        uint32_t lo = 0, hi = 0, overrun = 0, count = 1;
        if (getnum(&s, &lo)) alert_fatal(443 /* "bad low address \"%s\" in -A spec" */, text);
        if (*s != '-') alert_fatal(444 /* "expected \"-\" in -A spec" */);
        ++s;
        if (getnum(&s, &hi) || hi < lo) alert_fatal(445 /* "bad high address \"%s\" in -A spec" */, text);
        if (*s == '-') {
            ++s;
            if (getnum(&s, &overrun)) alert_fatal(446 /* "bad overrun address \"%s\" in -A spec" */, text);
        }
        if (*s == 'x' || *s == 'X' || *s == '*') {
            ++s;
            if (getnum(&s, &count)) alert_fatal(448 /* "bad repeat count \"%s\" in -A spec" */, text);
        }
        // The class has one overrun for all its ranges, so the last item decides, and an item
        // without one sets it back to 0.
        cls->mc_overrun = overrun;
        uint64_t len = uint64_t(hi) - lo + 1;
        // Checks the end of the last copy before anything is added. A count of 0 is let through
        // first, since with a low address of 0 the -1 would wrap; it adds no range.
        if (count != 0 && uint64_t(lo) + len * count - 1 > 0xFFFFFFFFu)
            alert_fatal(448 /* "bad repeat count \"%s\" in -A spec" */, text);
        // Copies follow one another upwards: each search starts where the
        // last copy went, so long repetitions stay linear.
        AddrRange** link = &cls->mc_ranges;
        for (uint64_t k = 0; k < count; ++k)
            link = add_range_from(link, uint32_t(lo + k * len), uint32_t(hi + k * len), 0);
        if (*s != ',') break;
        ++s;
    }
    if (*s == '/') {
        ++s;
        if (getnum(&s, &cls->mc_load)) alert_fatal(447 /* "bad load address \"%s\" in -A spec" */, text);
    }
    if (*s != '\0') alert_fatal(449 /* "syntax error in -A spec: %s" */, s);
}

// Writes the free ranges, not the full ones, as class text in cached storage. A null class or one
// with nothing free gives an empty string without the name. The numbers carry a leading 0 so that
// they begin with a decimal digit, as in 0FFh.
const char* class_range_text(const MemClass* cls, const char* prefix, const char* name) {
    if (!cls) return cache_string("");
    AddrRange* f = free_ranges(cls, false);
    if (!f) return cache_string("");
    std::string out = std::string(prefix ? prefix : "") + (name ? name : cls->mc_name) + "=";
    auto num = [](uint64_t v) { return std::string(cache_sprintf("0%lXh", static_cast<unsigned long>(v))); };
    auto load = [&](uint32_t lo) { return cls->mc_load ? "/" + num(uint64_t(cls->mc_load) + lo) : std::string(); };
    bool first = true;
    for (const AddrRange* r = f; r;) {
        if (!first) out += ",";
        first = false;
        if (cls->mc_overrun) {
            out += num(r->lo) + "-" + num(uint64_t(r->lo) + cls->mc_overrun - 1) + "-" + num(r->hi) + load(r->lo);
            r = r->next;
            continue;
        }
        // A run of equal ranges that follow one another directly.
        uint64_t len = uint64_t(r->hi) - r->lo;
        const AddrRange* e = r;
        uint32_t n = 1;
        // Only ranges of the same length that touch are folded: 0-0xFF and 0x100-0x1FF become
        // "00h-0FFhx2". A longer or shorter neighbour starts an item of its own.
        while (e->next && uint64_t(e->next->lo) == uint64_t(e->hi) + 1 && uint64_t(e->next->hi) - e->next->lo == len) {
            e = e->next;
            ++n;
        }
        out += num(r->lo) + "-" + num(r->hi) + load(r->lo);
        if (n >= 2) out += "x" + std::to_string(n);
        r = e->next;
    }
    free_range_list(f);
    return cache_string(out.c_str());
}

// Reads hex ranges such as "0-FF,-80-8F" and passes each one to `add` or `remove` as soon as it is
// read. If a later part is malformed the result is 0, but the earlier ranges have already been
// passed on. An empty or null text also gives 0.
int chipinfo_parseRangeList(const char* text, void* context, range_list_fn add, range_list_fn remove) {
    if (!text || !*text) return 0;
    auto hex = [](const char*& s, uint32_t& v) {
        // The prefix is skipped only if a digit follows it. Hex needs no prefix here, so "10"
        // means 16.
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) >= 0) s += 2;
        if (digit_value(*s) < 0) return false;
        uint64_t n = 0;
        while (digit_value(*s) >= 0) {
            n = n * 16 + unsigned(digit_value(*s++));
            if (n > 0xFFFFFFFFu) return false;
        }
        v = uint32_t(n);
        return true;
    };
    const char* s = text;
    bool adding = true;
    for (;;) {
        // A sign stays in force for the ranges after it until another one appears: in "-0-F,20-2F"
        // both ranges are removed.
        if (*s == '+' || *s == '-') adding = *s++ == '+';
        uint32_t lo, hi;
        if (!hex(s, lo) || *s++ != '-' || !hex(s, hi) || lo > hi) return 0;
        range_list_fn fn = adding ? add : remove;
        if (fn) fn(context, lo, hi);
        if (*s == '\0') return 1;
        if (*s++ != ',') return 0;
    }
}
