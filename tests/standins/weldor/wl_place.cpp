// Placement: lays out each psect's contributions (one after another, or
// overlaid), then gives every psect its link address: absolute psects where
// their data says, -P psects where the option says (inside one range of
// their class), the rest largest first, each at the lowest place that
// holds it in its class's ranges; a psect with no class at the lowest free address.
// Occupied memory is kept per space, so overlaps are found wherever they
// come from (absolute data, DABS, placements).
#include <algorithm>
#include <cstdio>
#include <map>

#include "objbody.h"
#include "wl_link.h"

namespace {

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

struct Occupant {
    uint64_t hi;
    std::string what;
};

// Placement state: occupied intervals (address units) per space, keyed by low end.
struct Placer {
    WlLink& l;
    std::map<unsigned, std::map<uint64_t, Occupant>> used;
};

// The occupant that overlaps [lo, hi], or null.
const std::pair<const uint64_t, Occupant>* overlap(Placer& pl, unsigned space, uint64_t lo, uint64_t hi) {
    auto& m = pl.used[space];
    auto it = m.upper_bound(hi);
    if (it == m.begin()) return nullptr;
    --it;
    return it->second.hi >= lo ? &*it : nullptr;
}

bool occupy(Placer& pl, unsigned space, uint64_t lo, uint64_t hi, const std::string& what) {
    if (auto* o = overlap(pl, space, lo, hi)) {
        wl_error(pl.l, what + " at " + hex(lo) + "-" + hex(hi) + " overlaps " + o->second.what + " at " +
                           hex(o->first) + "-" + hex(o->second.hi) + " in space " + std::to_string(space));
        return false;
    }
    pl.used[space][lo] = {hi, what};
    return true;
}

uint64_t align_up(uint64_t v, unsigned a) { return a > 1 ? (v + a - 1) / a * a : v; }

// Delta and the contributions' offsets; the psect's size.
void layout(WlLink& l, WlPsect& p) {
    if (!p.delta) {
        auto c = l.opt.classes.find(p.cls);
        p.delta = c != l.opt.classes.end() && c->second.delta ? c->second.delta : 1;
    }
    uint64_t at = 0;
    for (WlContrib& c : p.contribs) {
        uint64_t units = (c.sizeBytes + p.delta - 1) / p.delta;
        if (p.flags & OBJ_PS_OVRLD) {
            c.offset = 0;
            if (units > at) at = units;
        } else {
            c.offset = align_up(at, p.align);
            at = c.offset + units;
        }
    }
    p.size = at;
}

// Absolute psects sit at 0; each run of bytes they hold is occupied.
void place_absolute(Placer& pl, WlPsect& p) {
    p.base = 0;
    p.placed = true;
    std::string what = p.name.empty() ? "absolute code" : "absolute psect \"" + p.name + "\"";
    for (const WlContrib& c : p.contribs) {
        const std::string who = what + " of " + pl.l.modules[c.module].file;
        for (size_t k = 0; k < c.written.size();) {
            if (!c.written[k]) {
                k++;
                continue;
            }
            size_t e = k;
            while (e < c.written.size() && c.written[e]) e++;
            if (!occupy(pl, p.space, k / p.delta, (e - 1) / p.delta, who)) return;
            k = e;
        }
    }
}

bool fit_in_class(Placer& pl, WlPsect& p, const std::string& cls, bool fromTop) {
    auto ci = pl.l.opt.classes.find(cls);
    if (ci == pl.l.opt.classes.end() || ci->second.ranges.empty()) {
        // An empty psect takes no memory: it sits at 0 of a class that has none.
        if (p.size == 0) {
            p.base = 0;
            return true;
        }
        wl_error(pl.l, "class \"" + cls + "\" of psect \"" + p.name + "\" has no ranges (no -A option)");
        return false;
    }
    const std::vector<WlRange>& rs = ci->second.ranges;
    for (size_t k = 0; k < rs.size(); k++) {
        const WlRange& r = rs[fromTop ? rs.size() - 1 - k : k];
        if (p.size == 0) {
            p.base = r.lo;
            return true;
        }
        if (!fromTop) {
            for (uint64_t at = align_up(r.lo, p.align); at + p.size - 1 <= r.hi && at <= r.start_hi;) {
                auto* o = overlap(pl, p.space, at, at + p.size - 1);
                if (!o) {
                    p.base = at;
                    return true;
                }
                at = align_up(o->second.hi + 1, p.align);
            }
        } else if (r.hi - r.lo + 1 >= p.size) {
            const uint64_t top = std::min(r.hi + 1 - p.size, r.start_hi);
            for (uint64_t at = top / p.align * p.align; at >= r.lo;) {
                auto* o = overlap(pl, p.space, at, at + p.size - 1);
                if (!o) {
                    p.base = at;
                    return true;
                }
                if (o->first < p.size || o->first - p.size < r.lo) break;
                at = (o->first - p.size) / p.align * p.align;
            }
        }
    }
    wl_error(pl.l, "psect \"" + p.name + "\" (" + hex(p.size) + " units) does not fit in class \"" + cls + "\"");
    return false;
}

void finish_placement(Placer& pl, WlPsect& p) {
    p.placed = true;
    if (p.size) occupy(pl, p.space, p.base, p.base + p.size - 1, "psect \"" + p.name + "\"");
    if (p.limit && p.base + p.size > p.limit)
        wl_error(pl.l, "psect \"" + p.name + "\" ends at " + hex(p.base + p.size) + ", past its limit " + hex(p.limit));
}

// A psect placed by address that starts in a range of its class must end
// in the same range: across two ranges it runs over a page or bank
// boundary it may not cross, past the last one its words go nowhere. One
// placed wholly outside its class's ranges (a vector in a word no class
// holds, as the baseline's reset word past the top of CODE) must still lie
// within the class's memory, taken to end at the power of two that holds
// its highest address.
void check_fixed_placement(Placer& pl, const WlPsect& p) {
    auto ci = pl.l.opt.classes.find(p.cls);
    if (p.size == 0 || p.cls.empty() || ci == pl.l.opt.classes.end() || ci->second.ranges.empty()) return;
    const std::vector<WlRange>& rs = ci->second.ranges;
    const uint64_t lo = p.base, hi = p.base + p.size - 1;
    const std::string where = "psect \"" + p.name + "\" placed at " + hex(lo) + "-" + hex(hi);
    uint64_t top = 0;
    bool touches = false;
    for (const WlRange& r : rs) {
        if (lo >= r.lo && lo <= r.hi) {
            if (hi <= r.hi) return;
            bool next = false;
            for (const WlRange& n : rs) next = next || (n.lo == r.hi + 1);
            return wl_error(pl.l, where + (next ? " crosses a boundary between the ranges of its class \""
                                                : " runs past the end of a range of its class \"") + p.cls + "\"");
        }
        touches = touches || (r.lo <= hi && r.hi >= lo);
        top = std::max(top, r.hi);
    }
    uint64_t end = 1;
    while (end <= top && end) end <<= 1;
    if (touches || (end && hi >= end))
        wl_error(pl.l, where + " lies outside the memory of its class \"" + p.cls + "\"");
}

void place_list(Placer& pl, const std::vector<WlPlacement>& list) {
    uint64_t prevEnd = 0;
    for (const WlPlacement& w : list) {
        auto it = pl.l.psectByName.find(w.psect);
        if (it == pl.l.psectByName.end()) {
            // A psect that no module has takes no room; what follows it
            // starts where it would have.
            if (w.kind == WlPlacement::AT_ADDRESS) prevEnd = w.address;
            continue;
        }
        WlPsect& p = pl.l.psects[it->second];
        if (p.placed) {
            prevEnd = p.base + p.size;
            continue;
        }
        switch (w.kind) {
        case WlPlacement::AT_ADDRESS:
            p.base = w.address;
            check_fixed_placement(pl, p);
            break;
        case WlPlacement::AFTER_PREVIOUS:
            p.base = align_up(prevEnd, p.align);
            check_fixed_placement(pl, p);
            break;
        case WlPlacement::IN_CLASS:
        case WlPlacement::IN_CLASS_TOP:
            if (!fit_in_class(pl, p, w.cls, w.kind == WlPlacement::IN_CLASS_TOP)) {
                p.placed = true;
                continue;
            }
            break;
        }
        finish_placement(pl, p);
        prevEnd = p.base + p.size;
    }
}

// ---- the psects left to the linker's choice ------------------------------
// The largest go first, each into the lowest free gap of its class that
// holds it; when that leaves one out, a bounded search over the gaps tries
// the other choices, so that psects that can be placed are placed.

// The lowest place in each free gap of p's class that holds p, lowest first.
std::vector<uint64_t> fitting_gaps(Placer& pl, const WlPsect& p) {
    std::vector<uint64_t> out;
    const auto ci = pl.l.opt.classes.find(p.cls);
    if (ci == pl.l.opt.classes.end()) return out;
    for (const WlRange& r : ci->second.ranges) {
        for (uint64_t at = align_up(r.lo, p.align); at + p.size - 1 <= r.hi && at <= r.start_hi;) {
            if (auto* o = overlap(pl, p.space, at, at + p.size - 1)) {
                at = align_up(o->second.hi + 1, p.align);
                continue;
            }
            out.push_back(at);
            // the next gap begins past the next occupant
            auto& m = pl.used[p.space];
            auto next = m.upper_bound(at);
            if (next == m.end() || next->first > r.hi) break;
            at = align_up(next->second.hi + 1, p.align);
        }
    }
    return out;
}

void take(Placer& pl, WlPsect& p, uint64_t at) {
    p.base = at;
    pl.used[p.space][at] = {at + p.size - 1, "psect \"" + p.name + "\""};
}

void give_back(Placer& pl, const WlPsect& p) { pl.used[p.space].erase(p.base); }

bool first_fit(Placer& pl, WlPsect& p) {
    const std::vector<uint64_t> gaps = fitting_gaps(pl, p);
    if (gaps.empty()) return false;
    take(pl, p, gaps.front());
    return true;
}

struct Search {
    Placer& pl;
    std::vector<WlPsect*>& ps;
    uint64_t budget;  // gap trials left
};

bool search(Search& s, size_t k) {
    if (k == s.ps.size()) return true;
    WlPsect& p = *s.ps[k];
    for (const uint64_t at : fitting_gaps(s.pl, p)) {
        if (s.budget == 0) return false;
        --s.budget;
        take(s.pl, p, at);
        if (search(s, k + 1)) return true;
        give_back(s.pl, p);
    }
    return false;
}

void place_chosen(Placer& pl, std::vector<WlPsect*>& ps) {
    std::stable_sort(ps.begin(), ps.end(), [](const WlPsect* a, const WlPsect* b) { return a->size > b->size; });
    std::vector<WlPsect*> left;
    for (WlPsect* p : ps)
        if (!first_fit(pl, *p)) left.push_back(p);
    auto is_left = [&](const WlPsect* p) { return std::find(left.begin(), left.end(), p) != left.end(); };
    if (!left.empty()) {
        std::vector<uint64_t> fitted;
        for (WlPsect* p : ps) {
            fitted.push_back(p->base);
            if (!is_left(p)) give_back(pl, *p);
        }
        Search s{pl, ps, 200000};
        if (search(s, 0)) {
            left.clear();
        } else {
            // the search stopped without a placement: the first fit stands
            for (size_t k = 0; k < ps.size(); k++)
                if (!is_left(ps[k])) take(pl, *ps[k], fitted[k]);
        }
    }
    for (WlPsect* p : ps) {
        p->placed = true;
        if (!is_left(p)) continue;
        wl_error(pl.l, "psect \"" + p->name + "\" (" + hex(p->size) + " units) does not fit in class \"" + p->cls + "\"");
    }
    for (WlPsect* p : ps)
        if (p->limit && p->base + p->size > p->limit)
            wl_error(pl.l, "psect \"" + p->name + "\" ends at " + hex(p->base + p->size) + ", past its limit " +
                               hex(p->limit));
}

}  // namespace

void wl_place(WlLink& l) {
    Placer pl{l, {}};
    for (WlPsect& p : l.psects) layout(l, p);
    for (const WlDabs& d : l.dabs)
        if (d.size) occupy(pl, d.space, d.address, d.address + d.size - 1, "DABS range of " + l.modules[d.module].file);
    for (WlPsect& p : l.psects)
        if (p.flags & OBJ_PS_ABS) place_absolute(pl, p);
    for (const auto& list : l.opt.places) place_list(pl, list);
    std::vector<WlPsect*> chosen;
    for (WlPsect& p : l.psects) {
        if (p.placed) continue;
        if (p.cls.empty()) {
            // Neither placed nor classed: the lowest free address of its
            // space, as a linker links a psect that nothing else places.
            if (p.size) {
                uint64_t at = 0;
                while (auto* o = overlap(pl, p.space, at, at + p.size - 1)) at = align_up(o->second.hi + 1, p.align);
                p.base = at;
                finish_placement(pl, p);
            } else {
                p.placed = true;
            }
            continue;
        }
        const auto ci = l.opt.classes.find(p.cls);
        if (p.size == 0 || ci == l.opt.classes.end() || ci->second.ranges.empty()) {
            // an empty psect, or a class without ranges (reported there)
            if (fit_in_class(pl, p, p.cls, false)) finish_placement(pl, p);
            else p.placed = true;
            continue;
        }
        chosen.push_back(&p);
    }
    place_chosen(pl, chosen);
}
