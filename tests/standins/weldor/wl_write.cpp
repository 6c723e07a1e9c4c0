// The link's output files: the absolute object (TEXT at link addresses,
// SYM, START, END) that the image converter reads, and the map, symbol and
// CMF files laid out as the drivers' readers take them. Each file is written
// beside its final name and renamed into place, so a failed write leaves
// nothing that looks like a result; a device or FIFO is written as it stands.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "objbody.h"
#include "objwrite.h"
#include "osdep_out.h"
#include "wl_link.h"

namespace {

std::string hx(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Opens a new file beside the path (path + ".tmp", or a further name when
// that one exists: the file is created exclusively, never taken over);
// commit() puts it in the path's place.
struct OutFile {
    WlLink& l;
    std::string path, tmp;
    FILE* fp = nullptr;
    OutFile(WlLink& link, const std::string& p, const char* mode) : l(link), path(p) {
        const int fd = osdep_outCreateBeside(path.c_str(), &tmp);
        if (fd >= 0 && !(fp = ::fdopen(fd, mode))) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        if (!fp) wl_error(l, "can't create \"" + path + "\"");
    }
    void commit() {
        if (!fp) return;
        const bool ok = osdep_outClose(fp) == 0;
        fp = nullptr;
        if (!ok || osdep_outReplace(tmp.c_str(), path.c_str()) != 0) {
            ::unlink(tmp.c_str());
            wl_error(l, "write error on \"" + path + "\"");
        }
    }
    ~OutFile() {
        if (fp) {
            std::fclose(fp);
            ::unlink(tmp.c_str());
        }
    }
};

std::string class_of(const WlPsect& p) { return p.cls.empty() ? "-" : p.cls; }

// Psects in link order within each class (classes by name), for the map.
std::vector<const WlPsect*> by_address(const WlLink& l) {
    std::vector<const WlPsect*> v;
    for (const WlPsect& p : l.psects) v.push_back(&p);
    std::stable_sort(v.begin(), v.end(), [](const WlPsect* a, const WlPsect* b) {
        if (a->cls != b->cls) return a->cls < b->cls;
        return a->base < b->base;
    });
    return v;
}

void write_object(WlLink& l) {
    OutFile f(l, l.opt.output, "wb");
    if (!f.fp) return;
    ObjWriter w;
    objw_init(&w, f.fp);
    std::vector<uint8_t> body;
    objbody_putIdent(body, objrec_defaultOrder, l.opt.chip.empty() ? "none" : l.opt.chip, 3, 11);
    objw_record(&w, OBJ_IDENT, body);
    for (const WlPsect& p : l.psects) {
        body.clear();
        objbody_putPsect(body, objrec_defaultOrder, p.flags | OBJ_PS_ABS, p.name);
        objw_record(&w, OBJ_PSECT, body);
    }
    // Every run of bytes that a module gave, at its byte address.
    for (const WlPsect& p : l.psects)
        for (const WlContrib& c : p.contribs) {
            uint64_t at = (p.base + c.offset) * p.delta;
            for (size_t k = 0; k < c.bytes.size();) {
                if (!c.written[k]) {
                    k++;
                    continue;
                }
                size_t e = k;
                while (e < c.bytes.size() && c.written[e] && e - k < 256) e++;
                body.clear();
                objbody_putText(body, objrec_defaultOrder, static_cast<uint32_t>(at + k), p.name, c.bytes.data() + k,
                                e - k);
                objw_record(&w, OBJ_TEXT, body);
                k = e;
            }
        }
    body.clear();
    for (const auto& [name, r] : l.globals) {
        ObjSym s{static_cast<uint32_t>(r.value), OBJ_SYM_GLOBAL, 0,
                 r.psect >= 0 ? std::string_view(l.psects[r.psect].name) : std::string_view(), name};
        if (body.size() + name.size() + s.psect.size() + 8 > OBJ_BODY_WRITE_MAX) {
            objw_record(&w, OBJ_SYM, body);
            body.clear();
        }
        objbody_putSym(body, objrec_defaultOrder, s);
    }
    if (!body.empty()) objw_record(&w, OBJ_SYM, body);
    for (const WlModule& m : l.modules)
        if (m.hasStart) {
            uint64_t a = m.startAddress;
            unsigned delta = 1;
            if (!m.startPsect.empty()) {
                uint64_t base = 0;
                wl_psectBase(l, static_cast<int>(&m - l.modules.data()), m.startPsect, &base);
                auto it = l.psectByName.find(m.startPsect);
                if (it != l.psectByName.end()) delta = l.psects[it->second].delta;
                a += base;
            }
            body.clear();
            objbody_putStart(body, objrec_defaultOrder, static_cast<uint32_t>(a * delta), "");
            objw_record(&w, OBJ_START, body);
            break;
        }
    body.clear();
    objbody_putEnd(body);
    objw_record(&w, OBJ_END, body);
    if (w.writeErrors) wl_error(l, "write error on \"" + l.opt.output + "\"");
    f.commit();
}

void write_map(WlLink& l) {
    OutFile f(l, l.opt.mapFile, "w");
    if (!f.fp) return;
    FILE* o = f.fp;
    std::fprintf(o, "Linker command line:\n\n");
    for (const std::string& w : l.opt.words) std::fprintf(o, " %s", w.c_str());
    std::fprintf(o, "\n\nObject code version is 3.11\n\nMachine type is %s\n\n",
                 l.opt.chip.empty() ? "none" : l.opt.chip.c_str());
    std::fprintf(o, "%-16s%-24s %10s %10s %10s %6s %6s\n", "", "Name", "Link", "Load", "Length", "Space", "Scale");
    for (const WlModule& m : l.modules) {
        bool first = true;
        for (const auto& [name, ci] : m.psectIndex) {
            const WlPsect& p = l.psects[l.psectByName.at(name)];
            const WlContrib& c = p.contribs[ci];
            uint64_t units = (c.sizeBytes + p.delta - 1) / p.delta;
            std::fprintf(o, "%-16s%-24s %10s %10s %10s %6u %6u\n", first ? m.file.c_str() : "",
                         name.empty() ? "(abs)" : name.c_str(), hx(p.base + c.offset).c_str(),
                         hx(p.base + c.offset).c_str(), hx(units).c_str(), p.space, p.delta);
            first = false;
        }
    }
    std::fprintf(o, "\nTOTAL           Name                     Link       Load       Length     Space\n");
    std::string cls = "\x01";
    for (const WlPsect* p : by_address(l)) {
        if (p->name.empty() || p->cls.empty()) continue;
        if (p->cls != cls) {
            if (cls != "\x01") std::fprintf(o, "\n");
            std::fprintf(o, "        CLASS   %s\n", p->cls.c_str());
            cls = p->cls;
        }
        std::fprintf(o, "                %-24s %10s %10s %10s %6u\n", p->name.c_str(), hx(p->base).c_str(),
                     hx(p->base).c_str(), hx(p->size).c_str(), p->space);
    }
    if (cls != "\x01") std::fprintf(o, "\n");
    std::fprintf(o, "\nSEGMENTS        Name                     Load       Length     Top        Space\n\n");
    for (const WlPsect* p : by_address(l)) {
        if (p->name.empty() || !p->size) continue;
        std::fprintf(o, "                %-24s %10s %10s %10s %6u\n", p->name.c_str(), hx(p->base).c_str(),
                     hx(p->size).c_str(), hx(p->base + p->size).c_str(), p->space);
    }
    std::fprintf(o, "\nSymbol Table\n\n");
    for (const auto& [name, r] : l.globals)
        std::fprintf(o, "%-32s %-16s %s\n", name.c_str(), r.psect >= 0 ? l.psects[r.psect].name.c_str() : "(abs)",
                     hx(r.value).c_str());
    f.commit();
}

void write_symbols(WlLink& l) {
    OutFile f(l, l.opt.symFile, "w");
    if (!f.fp) return;
    // Every global with its load address written out, so that a psect
    // name made of hex digits is never read as one.
    for (const auto& [name, r] : l.globals) {
        const WlPsect* p = r.psect >= 0 ? &l.psects[r.psect] : nullptr;
        std::fprintf(f.fp, "%s %s %s %s %u\n", name.c_str(), hx(r.value).c_str(), hx(r.value).c_str(),
                     p && !p->name.empty() ? p->name.c_str() : "(abs)", p ? p->space : 0);
    }
    std::fprintf(f.fp, "%%segments\n");
    for (const WlPsect& p : l.psects)
        if (!p.name.empty() && p.size)
            std::fprintf(f.fp, "%s %s %s\n", p.name.c_str(), hx(p.base).c_str(), hx(p.base + p.size).c_str());
    std::fprintf(f.fp, "%%locals\n");
    f.commit();
}

// Unused ranges of each class named by -A: its ranges less the psects placed in it.
void write_unused(FILE* o, const WlLink& l) {
    for (const auto& [name, c] : l.opt.classes) {
        std::vector<std::pair<uint64_t, uint64_t>> used;
        unsigned delta = c.delta ? c.delta : 1;
        for (const WlPsect& p : l.psects)
            if (p.cls == name && p.size) {
                used.emplace_back(p.base, p.base + p.size - 1);
                delta = p.delta;
            }
        std::sort(used.begin(), used.end());
        for (const WlRange& r : c.ranges) {
            uint64_t at = r.lo;
            for (const auto& [lo, hi] : used) {
                if (hi < at || lo > r.hi) continue;
                if (lo > at) std::fprintf(o, "%s %s-%s %u\n", name.c_str(), hx(at).c_str(), hx(lo - 1).c_str(), delta);
                at = std::max(at, hi + 1);
            }
            if (at <= r.hi) std::fprintf(o, "%s %s-%s %u\n", name.c_str(), hx(at).c_str(), hx(r.hi).c_str(), delta);
        }
    }
}

// The line table of each module from its FILNAM and LINENO symbols: each
// line number belongs to the file named last before it.
void write_linetab(FILE* o, const WlLink& l) {
    struct Line {
        uint64_t address;
        std::string psect, cls, file, line;
    };
    for (const WlModule& m : l.modules) {
        std::vector<Line> lines;
        std::string file;
        for (const WlSymbol& s : m.symbols) {
            unsigned t = s.flags & OBJ_SYM_TYPEMASK;
            if (t == OBJ_ST_FILNAM) file = s.name;
            if (t != OBJ_ST_LINENO || s.psect.empty()) continue;
            uint64_t base = 0;
            if (!wl_psectBase(l, static_cast<int>(&m - l.modules.data()), s.psect, &base)) continue;
            const WlPsect& p = l.psects[l.psectByName.at(s.psect)];
            lines.push_back({base + s.value, s.psect, class_of(p), file, s.name});
        }
        if (lines.empty()) continue;
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return a.address < b.address; });
        std::fprintf(o, "$%s\n", m.file.c_str());
        for (const Line& n : lines)
            std::fprintf(o, "%s %s %s >%s:%s\n", hx(n.address).c_str(), n.psect.c_str(), n.cls.c_str(), n.line.c_str(),
                         n.file.c_str());
    }
}

void write_cmf(WlLink& l) {
    OutFile f(l, l.opt.cmfFile, "w");
    if (!f.fp) return;
    FILE* o = f.fp;
    std::fprintf(o, "%%CMF\n%%PSECTS\n");
    for (const WlModule& m : l.modules) {
        std::fprintf(o, "$%s\n", m.file.c_str());
        for (const auto& [name, ci] : m.psectIndex) {
            if (name.empty()) continue;
            const WlPsect& p = l.psects[l.psectByName.at(name)];
            const WlContrib& c = p.contribs[ci];
            uint64_t units = (c.sizeBytes + p.delta - 1) / p.delta;
            if (units == 0) continue;  // a CMF file lists only psects that hold something
            std::fprintf(o, "%s %s %u %s %s %s %u\n", name.c_str(), class_of(p).c_str(), p.space,
                         hx(p.base + c.offset).c_str(), hx(p.base + c.offset).c_str(), hx(units).c_str(), p.delta);
        }
    }
    std::fprintf(o, "%%UNUSED\n");
    write_unused(o, l);
    std::fprintf(o, "%%LINETAB\n");
    write_linetab(o, l);
    std::fprintf(o, "%%SYMTAB\n");
    // Symbol values in bytes: the reader divides them by the psect's delta.
    for (const auto& [name, r] : l.globals) {
        const WlPsect* p = r.psect >= 0 ? &l.psects[r.psect] : nullptr;
        unsigned delta = p ? p->delta : 1;
        std::fprintf(o, "%s %s 0 %s %u %s %s\n", name.c_str(), hx(r.value * delta).c_str(),
                     p ? class_of(*p).c_str() : "-", p ? p->space : 0, p && !p->name.empty() ? p->name.c_str() : "-",
                     r.module >= 0 ? l.modules[r.module].file.c_str() : "-");
    }
    std::fprintf(o, "%%SPLITSTAB\n%%DABS\n");
    for (const WlDabs& d : l.dabs)
        std::fprintf(o, "%s %u %s %s\n", d.name.empty() ? "-" : d.name.c_str(), d.space, hx(d.address).c_str(),
                     hx(d.size).c_str());
    std::fprintf(o, "%%SEGMENTS\n");
    for (const WlPsect& p : l.psects)
        if (!p.name.empty() && p.size)
            std::fprintf(o, "%s %u %s %s %s %u\n", p.name.c_str(), p.space, hx(p.base).c_str(),
                         hx(p.base * p.delta).c_str(), hx(p.size).c_str(), p.delta);
    std::fprintf(o, "%%NOTES\n");
    f.commit();
}

}  // namespace

void wl_writeOutputs(WlLink& l) {
    // no output may name an input: refused before anything is written
    for (const std::string* p : {&l.opt.output, &l.opt.mapFile, &l.opt.symFile, &l.opt.cmfFile}) {
        const int i = osdep_outputClash(p->c_str(), l.opt.inputs);
        if (i >= 0) wl_error(l, "output file \"" + *p + "\" is the input file \"" + l.opt.inputs[size_t(i)] + "\"");
    }
    if (!l.errors.empty()) return;
    if (!l.opt.output.empty()) write_object(l);
    if (!l.opt.mapFile.empty()) write_map(l);
    if (!l.opt.symFile.empty()) write_symbols(l);
    if (!l.opt.cmfFile.empty()) write_cmf(l);
}

// A stale output of an earlier run cannot pass for the result; but only a
// regular file that is none of the inputs is removed, never a device.
void wl_removeOutputs(const WlLink& l) {
    for (const std::string* p : {&l.opt.output, &l.opt.mapFile, &l.opt.symFile, &l.opt.cmfFile})
        if (!p->empty() && osdep_isRegularOrNew(p->c_str()) && osdep_outputClash(p->c_str(), l.opt.inputs) < 0)
            ::unlink(p->c_str());
}
