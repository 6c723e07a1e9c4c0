// Reading the link's inputs: object modules record by record (through the
// object-format library's bounds-checked readers) and library members,
// which join the link only when they define a symbol still undefined.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "libfmt.h"
#include "objbody.h"
#include "objmodule.h"
#include "wl_link.h"

namespace {

// No contribution grows past this: a TEXT address beyond it is a bad object,
// not a reason to allocate without bound.
constexpr uint64_t WL_MAX_PSECT_BYTES = 1u << 24;


// unique_ptr does not call its deleter on a null pointer, so a failed fopen does not reach fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// State of the module being read.
struct ModuleReader {
    WlLink& l;
    int module;
    std::string file;
    bool bad = false;    // an error was reported for this module
    // Held as indices, since references into psects and contribs go stale when those vectors grow.
    // The value stays -1 until a TEXT record is accepted, which on_reloc tests.
    int textPsect = -1;  // psect of the latest TEXT record
    int textContrib = -1;
    uint64_t textAddress = 0;  // its address and data count
    size_t textCount = 0;
};

// Keeps the first complaint about a module and drops later ones. The handlers return nothing, so
// the bad flag is what makes read_module stop after the current record.
void bad_object(ModuleReader& m, const std::string& why) {
    if (!m.bad) wl_error(m.l, "bad object file \"" + m.file + "\": " + why);
    m.bad = true;
}

// Finds or creates the psect, then this module's single contribution to it, so repeated records
// for one name add to the same piece. The returned reference holds only until a later call adds a
// psect, or a contribution to the same psect.
WlContrib& contrib_for(ModuleReader& m, const std::string& name, int* psectOut, int* contribOut) {
    auto it = m.l.psectByName.find(name);
    int p;
    if (it == m.l.psectByName.end()) {
        p = static_cast<int>(m.l.psects.size());
        m.l.psects.emplace_back();
        m.l.psects.back().name = name;
        // The nameless psect is absolute and overlaid from the start, even if no PSECT record
        // describes it.
        if (name.empty()) m.l.psects.back().flags = OBJ_PS_ABS | OBJ_PS_OVRLD;
        m.l.psectByName[name] = p;
    } else {
        p = it->second;
    }
    WlModule& mod = m.l.modules[m.module];
    auto ci = mod.psectIndex.find(name);
    int c;
    if (ci == mod.psectIndex.end()) {
        c = static_cast<int>(m.l.psects[p].contribs.size());
        m.l.psects[p].contribs.emplace_back();
        m.l.psects[p].contribs.back().module = m.module;
        mod.psectIndex[name] = c;
    } else {
        c = ci->second;
    }
    *psectOut = p;
    *contribOut = c;
    return m.l.psects[p].contribs[c];
}

void on_psect(ModuleReader& m, const ObjRecord& rec, const ObjOrder& o) {
    ObjPsect ps;
    if (!objbody_psect(rec.body, rec.length, o, &ps)) return bad_object(m, "malformed PSECT record");
    int p, c;
    contrib_for(m, std::string(ps.name), &p, &c);
    // Flags gather over all modules: a bit set by one module is not cleared by another.
    m.l.psects[p].flags |= ps.flags;
}

void on_xpsect(ModuleReader& m, const ObjRecord& rec, const ObjReader& r) {
    ObjXpsect x;
    if (!objbody_xpsect(rec.body, rec.length, r.order, r.major, r.minor, &x))
        return bad_object(m, "malformed XPSECT record");
    int p, c;
    contrib_for(m, std::string(x.name), &p, &c);
    WlPsect& ps = m.l.psects[p];
    // Class, space and delta take the last value stated, and a record that omits one leaves the
    // earlier value alone. Alignment keeps the largest request instead: 4 followed by 2 stays 4,
    // and 0 leaves the default of 1.
    if (x.hasClass && !x.cls.empty()) ps.cls = std::string(x.cls);
    if (x.hasSpace) ps.space = x.space;
    if (x.hasDelta && x.delta) ps.delta = x.delta;
    if (x.reloc > ps.align) ps.align = x.reloc;
}

void on_text(ModuleReader& m, const ObjRecord& rec, const ObjOrder& o) {
    ObjText t;
    if (!objbody_text(rec.body, rec.length, o, &t)) return bad_object(m, "malformed TEXT record");
    // The sum is made in 64 bits so that a high address cannot wrap past the limit. One byte at
    // 0xFFFFFF still fits; two bytes there are refused.
    if (uint64_t(t.address) + t.count > WL_MAX_PSECT_BYTES)
        return bad_object(m, "TEXT record beyond the largest psect this linker takes");
    WlContrib& c = contrib_for(m, std::string(t.psect), &m.textPsect, &m.textContrib);
    uint64_t end = uint64_t(t.address) + t.count;
    // TEXT records may come in any order and leave gaps. Two bytes at address 4 of an empty
    // contribution make it six bytes long, with bytes 0 to 3 zero and not marked as written.
    if (c.bytes.size() < end) {
        c.bytes.resize(end, 0);
        c.written.resize(end, false);
    }
    // A record without data skips the copy but still counts for the extent: address 16 with count
    // 0 makes the contribution at least 16 bytes long.
    if (t.count) std::memcpy(c.bytes.data() + t.address, t.data, t.count);
    for (size_t k = 0; k < t.count; k++) c.written[t.address + k] = true;
    if (end > c.sizeBytes) c.sizeBytes = end;
    m.textAddress = t.address;
    m.textCount = t.count;
}

// Width in bytes of a fixup field. From kind 12 up the low nibble counts bits and is rounded up,
// so 0xC9 (9 bits) gives 2; below that it counts bytes, so 0x12 also gives 2.
unsigned field_bytes(uint8_t kindsize) {
    unsigned kind = kindsize >> 4, size = kindsize & 15;
    return kind >= 12 ? (size + 7) / 8 : size;
}

// Fixup offsets count from the start of the latest TEXT record's data, so the reader state left by
// on_text decides which contribution they patch.
void on_reloc(ModuleReader& m, const ObjRecord& rec, const ObjOrder& o) {
    if (m.textPsect < 0) return bad_object(m, "RELOC record without a TEXT record before it");
    ObjCursor c = objcur_make(rec.body, rec.length, o);
    ObjReloc r;
    // This reference stays good through the loop because nothing in it adds a psect or a
    // contribution.
    WlContrib& ct = m.l.psects[m.textPsect].contribs[m.textContrib];
    while (objbody_relocNext(c, &r)) {
        if (r.offset + field_bytes(r.kindsize) > m.textCount)
            return bad_object(m, "relocation outside the data of its TEXT record");
        WlReloc w;
        // Rebased from the record to the contribution: offset 3 in a TEXT record at 0x10 becomes
        // 0x13.
        w.at = static_cast<uint32_t>(m.textAddress + r.offset);
        w.kindsize = r.kindsize;
        if (r.expr)
            w.expr.assign(r.expr, r.expr + r.exprLen);
        else
            w.name = std::string(r.name);
        ct.relocs.push_back(std::move(w));
    }
    // The loop ends both at the end of the record and on damage; the cursor's bad flag tells them
    // apart. Fixups stored before the damage remain, but the recorded error stops the link after
    // loading.
    if (c.bad) bad_object(m, "malformed RELOC record");
}

void on_sym(ModuleReader& m, const ObjRecord& rec, const ObjOrder& o) {
    ObjCursor c = objcur_make(rec.body, rec.length, o);
    ObjSym s;
    while (objbody_symNext(c, &s)) {
        WlSymbol w;
        w.name = std::string(s.name);
        w.psect = std::string(s.psect);
        w.value = s.value;
        w.flags = s.flags;
        w.module = m.module;
        unsigned type = s.flags & OBJ_SYM_TYPEMASK;
        // A symbol defined in a psect gives the module a contribution there even when no TEXT
        // record does. REDIRECT must stay out, because its psect field holds a symbol name and
        // would create a psect of that name.
        if (type != OBJ_ST_EXTERN && type != OBJ_ST_REDIRECT && type != OBJ_ST_LINENO && type != OBJ_ST_FILNAM &&
            !w.psect.empty()) {
            int p, ci;
            contrib_for(m, w.psect, &p, &ci);
        }
        m.l.modules[m.module].symbols.push_back(std::move(w));
    }
    if (c.bad) bad_object(m, "malformed SYM record");
}

void on_start(ModuleReader& m, const ObjRecord& rec, const ObjOrder& o) {
    ObjStart s;
    if (!objbody_start(rec.body, rec.length, o, &s)) return bad_object(m, "malformed START record");
    WlModule& mod = m.l.modules[m.module];
    mod.hasStart = true;
    mod.startAddress = s.address;
    mod.startPsect = std::string(s.psect);
}

// Takes the record types that read_module does not dispatch itself; a type without a branch here
// is passed over. An IDENT that cannot be read leaves the machine name as it was.
void on_simple(ModuleReader& m, const ObjRecord& rec, const ObjReader& r) {
    if (rec.type == OBJ_PSECTLIM) {
        ObjPsectLim pl;
        if (!objbody_psectlim(rec.body, rec.length, r.order, &pl)) return bad_object(m, "malformed PSECTLIM record");
        int p, c;
        // A limit alone is enough to create the psect and an empty contribution from this module.
        contrib_for(m, std::string(pl.name), &p, &c);
        m.l.psects[p].limit = pl.limit;
    } else if (rec.type == OBJ_DABS) {
        ObjCursor c = objcur_make(rec.body, rec.length, r.order);
        ObjDabs d;
        while (objbody_dabsNext(c, &d)) m.l.dabs.push_back({d.space, d.address, d.size, std::string(d.name), m.module});
        if (c.bad) bad_object(m, "malformed DABS record");
    } else if (rec.type == OBJ_IDENT) {
        ObjIdent id;
        if (objbody_ident(rec.body, rec.length, &id)) m.l.modules[m.module].machine = std::string(id.machine);
    }
}

const char* read_status_text(ObjReadStatus s) {
    switch (s) {
    case OBJ_READ_SHORT_HEADER:
        return "the file ends inside a record header";
    case OBJ_READ_BAD_TYPE:
        return "unknown record type";
    case OBJ_READ_TOO_LONG:
        return "record longer than 512 bytes";
    case OBJ_READ_SHORT_BODY:
        return "the file ends inside a record";
    case OBJ_READ_ERROR:
        return "read error";
    default:
        return "no END record";
    }
}

// Reads one module from the stream's position up to its END record.
void read_module(WlLink& l, FILE* fp, const std::string& file) {
    int index = static_cast<int>(l.modules.size());
    l.modules.emplace_back();
    l.modules.back().file = file;
    ModuleReader m{l, index, file};
    ObjReader r;
    objmod_init(&r, fp);
    ObjRecord rec;
    for (;;) {
        ObjReadStatus st = objmod_next(&r, &rec);
        // End of input is success only after an END record; otherwise the same status falls to the
        // default text, "no END record".
        if (st == OBJ_READ_EOF && r.ended) break;
        if (st != OBJ_READ_OK) return bad_object(m, read_status_text(st));
        switch (rec.type) {
        case OBJ_PSECT:
            on_psect(m, rec, r.order);
            break;
        case OBJ_XPSECT:
            on_xpsect(m, rec, r);
            break;
        case OBJ_TEXT:
            on_text(m, rec, r.order);
            break;
        case OBJ_RELOC:
            on_reloc(m, rec, r.order);
            break;
        case OBJ_SYM:
            on_sym(m, rec, r.order);
            break;
        case OBJ_START:
            on_start(m, rec, r.order);
            break;
        case OBJ_COND_EXPR:
            bad_object(m, "link-time conditions are not supported by this linker");
            break;
        default:
            on_simple(m, rec, r);
            break;
        }
        if (m.bad) return;
    }
}

// Goes by the name's ending alone, case included, and wants at least one character before it:
// "x.a" is a library, ".a" is not.
bool is_library(const std::string& path) {
    auto ends = [&](const char* s) {
        size_t n = std::strlen(s);
        return path.size() > n && path.compare(path.size() - n, n, s) == 0;
    };
    return ends(".lib") || ends(".a");
}

// The global names that a module defines, and those it references.
void module_names(const WlModule& m, std::set<std::string>* defs, std::set<std::string>* refs) {
    for (const WlSymbol& s : m.symbols) {
        unsigned t = s.flags & OBJ_SYM_TYPEMASK;
        // A name counts as a definition only with the global flag, so a module's local symbol does
        // not satisfy another module's reference.
        if (t == OBJ_ST_EXTERN)
            refs->insert(s.name);
        else if ((s.flags & OBJ_SYM_GLOBAL) && t != OBJ_ST_LOCAL && t != OBJ_ST_LINENO && t != OBJ_ST_FILNAM)
            defs->insert(s.name);
    }
}

// Pulls in the members that define a wanted name, lowest member first, until
// no member defines one: each member is read once and each name looked up
// through an index, so the walk stays n log n in members and symbols.
void load_library(WlLink& l, FILE* fp, const std::string& path) {
    Library lib;
    std::string why;
    if (!libfmt_read(fp, &lib, &why)) return wl_error(l, "bad library \"" + path + "\": " + why);
    std::set<std::string> defined, wanted;
    // Only modules loaded so far count, so an object listed after this library does not pull
    // members from it.
    for (const WlModule& m : l.modules) module_names(m, &defined, &wanted);
    std::map<std::string, std::vector<size_t>> definers;  // name -> members that define it
    for (size_t k = 0; k < lib.entries.size(); k++)
        for (const LibSymbol& s : lib.entries[k].symbols)
            if (s.type == LIB_SYM_DEFINED) definers[s.name].push_back(k);
    std::set<size_t> candidates;
    std::vector<bool> taken(lib.entries.size(), false);
    auto want = [&](const std::string& name) {
        if (defined.count(name)) return;
        wanted.insert(name);
        if (auto it = definers.find(name); it != definers.end())
            for (size_t k : it->second)
                if (!taken[k]) candidates.insert(k);
    };
    // Walks a copy because want inserts into the set. Names already defined are turned away there.
    for (const std::string& n : std::set<std::string>(wanted)) want(n);
    while (!candidates.empty()) {
        size_t k = *candidates.begin();
        candidates.erase(candidates.begin());
        // A candidate may have become needless while it waited. If members 2 and 5 both define f,
        // loading 2 settles f, and 5 is skipped unless it defines another wanted name. It can
        // become a candidate again later.
        bool defines = false;
        for (const LibSymbol& s : lib.entries[k].symbols)
            if (s.type == LIB_SYM_DEFINED && wanted.count(s.name) && !defined.count(s.name)) defines = true;
        if (!defines || taken[k]) continue;
        // Marked before reading, so a member whose index entry promises a name its module lacks is
        // not queued again.
        taken[k] = true;
        if (std::fseek(fp, static_cast<long>(lib.bodyStart + lib.entries[k].offset), SEEK_SET) != 0)
            return wl_error(l, "bad library \"" + path + "\": module outside the file");
        // read_module returns no status, so a grown error list is the sign of a bad member.
        size_t before = l.errors.size();
        read_module(l, fp, path + "(" + lib.entries[k].name + ")");
        if (l.errors.size() != before) return;
        std::set<std::string> defs, refs;
        module_names(l.modules.back(), &defs, &refs);
        // Definitions go in before references, so a member that refers to its own globals does not
        // send the search after them.
        for (const std::string& d : defs) {
            defined.insert(d);
            wanted.erase(d);
        }
        for (const std::string& r : refs) want(r);
    }
}

}  // namespace

void wl_load(WlLink& l) {
    for (const std::string& path : l.opt.inputs) {
        File fp(std::fopen(path.c_str(), "rb"));
        if (!fp) {
            wl_error(l, "can't open input file \"" + path + "\": " + std::strerror(errno));
            // Goes on to the next input, so one run reports every file that cannot be opened.
            continue;
        }
        if (is_library(path)) {
            load_library(l, fp.get(), path);
        } else {
            read_module(l, fp.get(), path);
        }
    }
    // One map per module, sized once the number of modules is final.
    l.locals.resize(l.modules.size());
}
