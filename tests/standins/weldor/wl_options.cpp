// The linker stand-in's command line: the options that shape the program
// (output names, class ranges and deltas, psect placements, the chip) are
// read into WlOptions; every other option is accepted and kept in a list
// that the run logs.
#include <cstdlib>

#include "wl_link.h"

// Turns command words into the options that placement reads later, and holds the link's reset and
// the error reporter that the other stages also call. wl_parseOptions sends each word on by its
// prefix; class ranges, deltas and placements have their own readers, which take numbers through
// wl_number. An -A and a -D option for one class fill the same map entry, so either may come
// first. A bad option adds an error and parsing goes on with the next word. Ranges and placements
// add to those already present, so a new link starts from wl_reset.
void wl_reset(WlLink& l) { l = WlLink{}; }

void wl_error(WlLink& l, const std::string& text) { l.errors.push_back(text); }

// A leading 0x or a trailing h means hexadecimal, anything else decimal: "0x20" and "20h" give 32,
// "20" gives 20. On failure *out keeps its old value.
bool wl_number(const std::string& text, uint64_t* out) {
    std::string t = text;
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    } else if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        base = 16;
    }
    // At most 16 digits, hexadecimal or decimal, stay within 64 bits, so strtoull cannot overflow.
    if (t.empty() || t.size() > 16) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    if (*end != '\0' || t[0] == '-' || t[0] == '+') return false;
    *out = v;
    return true;
}

namespace {

// "-ACLASS=lo-hi[xN],..." or lo-start-hi; a "/load" part of a range is
// accepted and not used.
void class_option(WlLink& l, const std::string& w) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 2) return wl_error(l, "bad class option \"" + w + "\"");
    WlClass& c = l.opt.classes[w.substr(2, eq - 2)];
    c.name = w.substr(2, eq - 2);
    std::string rest = w.substr(eq + 1);
    size_t pos = 0;
    // With <= an empty list or a trailing comma still yields one empty item, which is then refused
    // as a bad range.
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        std::string item = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? rest.size() + 1 : comma + 1;
        uint64_t repeat = 1;
        // The first x starts a repeat count: "0-7Fhx4" is the range 0-7Fh taken 4 times. An item
        // that begins with 0x is not split, as that x belongs to its number.
        if (size_t x = item.find('x', 1); x != std::string::npos && item.compare(0, 2, "0x") != 0) {
            if (!wl_number(item.substr(x + 1), &repeat) || repeat == 0 || repeat > 4096)
                return wl_error(l, "bad repeat count in class option \"" + w + "\"");
            item = item.substr(0, x);
        }
        if (size_t slash = item.find('/'); slash != std::string::npos) item = item.substr(0, slash);
        // "lo-hi", or "lo-start-hi": a psect starts at most at start and may
        // run on to hi
        size_t dash = item.find('-');
        size_t dash2 = dash == std::string::npos ? dash : item.find('-', dash + 1);
        uint64_t lo, hi, start = 0;
        bool ok = dash != std::string::npos && wl_number(item.substr(0, dash), &lo);
        if (ok && dash2 != std::string::npos)
            ok = wl_number(item.substr(dash + 1, dash2 - dash - 1), &start) && wl_number(item.substr(dash2 + 1), &hi);
        else if (ok)
            ok = wl_number(item.substr(dash + 1), &hi);
        // a start limit past the range's end limits nothing
        if (ok && (dash2 == std::string::npos || start > hi)) start = hi;
        // ok is tested first because lo and hi have no value until their numbers are read.
        if (!ok || lo > hi || start < lo)
            return wl_error(l, "bad range \"" + item + "\" in class option \"" + w + "\"");
        for (uint64_t k = 0; k < repeat; k++) {
            // Copies follow each other without a gap: 0-7Fh taken 4 times gives 0-7Fh, 80h-FFh,
            // 100h-17Fh and 180h-1FFh. The start limit moves along with them.
            const uint64_t step = k * (hi - lo + 1);
            c.ranges.push_back({lo + step, hi + step, start + step});
        }
    }
}

// "-DCLASS=delta"
void delta_option(WlLink& l, const std::string& w) {
    size_t eq = w.find('=');
    uint64_t d;
    // 0 is refused because placement reads a class delta of 0 as not given.
    if (eq == std::string::npos || eq == 2 || !wl_number(w.substr(eq + 1), &d) || d == 0 || d > 8)
        return wl_error(l, "bad delta option \"" + w + "\"");
    WlClass& c = l.opt.classes[w.substr(2, eq - 2)];
    c.name = w.substr(2, eq - 2);
    c.delta = static_cast<unsigned>(d);
}

// "-Pname[=where],name[=where],..." where is an address, a class, or
// "-CLASS" (from the top of the class down); a name without "=" follows the
// one before it.
void placement_option(WlLink& l, const std::string& w) {
    // Stored only once the whole option has been read, so one bad item drops all of its
    // placements.
    std::vector<WlPlacement> list;
    std::string rest = w.substr(2);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        std::string item = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? rest.size() + 1 : comma + 1;
        if (size_t slash = item.find('/'); slash != std::string::npos) item = item.substr(0, slash);
        WlPlacement p;
        size_t eq = item.find('=');
        p.psect = item.substr(0, eq);
        if (p.psect.empty()) return wl_error(l, "bad placement option \"" + w + "\"");
        if (eq != std::string::npos) {
            std::string where = item.substr(eq + 1);
            if (where.empty()) return wl_error(l, "bad placement option \"" + w + "\"");
            // The number test comes first: in "-Pvec=100h,tab=-CODE" vec goes to address 256,
            // while "-CODE" fails as a number and puts tab at the top of CODE.
            if (wl_number(where, &p.address)) {
                p.kind = WlPlacement::AT_ADDRESS;
            } else if (where[0] == '-' && where.size() > 1) {
                p.kind = WlPlacement::IN_CLASS_TOP;
                p.cls = where.substr(1);
            } else {
                p.kind = WlPlacement::IN_CLASS;
                p.cls = where;
            }
        } else if (list.empty()) {
            return wl_error(l, "placement option \"" + w + "\" does not say where its first psect goes");
        }
        list.push_back(p);
    }
    l.opt.places.push_back(list);
}

}  // namespace

void wl_parseOptions(WlLink& l, const std::vector<std::string>& words) {
    WlOptions& o = l.opt;
    o.words = words;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string& w = words[i];
        if (w.empty()) continue;
        if (w[0] != '-') {
            o.inputs.push_back(w);
        } else if (w == "-o" && i + 1 < words.size()) {
            // Takes the next word as the name even if it begins with a dash; a final "-o" with
            // nothing after it is logged instead.
            o.output = words[++i];
        } else if (w.compare(0, 2, "-o") == 0 && w.size() > 2) {
            o.output = w.substr(2);
        } else if (w.compare(0, 3, "-h+") == 0 && w.size() > 3) {
            o.symFile = w.substr(3);
        } else if (w.compare(0, 6, "--cmf=") == 0 && w.size() > 6) {
            o.cmfFile = w.substr(6);
        } else if (w.compare(0, 2, "-M") == 0 && w.size() > 2) {
            o.mapFile = w.substr(2);
        } else if (w.compare(0, 2, "-Q") == 0 && w.size() > 2 && w.find(':') == std::string::npos) {
            o.chip = w.substr(2);
        } else if (w.compare(0, 2, "-A") == 0 && w.size() > 2) {
            class_option(l, w);
        } else if (w.compare(0, 2, "-D") == 0 && w.size() > 2) {
            delta_option(l, w);
        } else if ((w[1] == 'p' || w[1] == 'P') && w.size() > 2 && w.compare(0, 4, "-PMS") != 0) {
            placement_option(l, w);
        } else {
            o.logged.push_back(w);
        }
    }
}
