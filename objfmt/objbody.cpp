// Bodies of the object records: decoders and encoders.
#include "objbody.h"

#include <cstring>
#include <algorithm>
#include <map>

// Index b names the flag bit 0x10 << b: entry 0 is GLOBAL (0x10) and entry 8 is NOTE (0x1000). The
// description compiler turns names back into bits by the same index, so the order must follow the
// OBJ_PS_ values.
const char* const objbody_psectFlagNames[9] = {
    "GLOBAL", "PURE", "OVRLD", "ABS", "BIGSEG", "BASEPAGE", "BITSEG", "INPAGE", "NOTE",
};

// The index is the type value held in the low four flag bits, not a bit number. The description
// compiler searches from entry 1, since type 0 has no name to match.
const char* const objbody_symTypeNames[9] = {
    "", "STACK", "COMM", "REG", "LINENO", "FILNAM", "EXTERN", "LOCAL", "REDIRECT",
};

// The index is the kind itself, kindsize >> 4. The last four names hold a space, so the
// description compiler accepts a one-word spelling for them as well.
const char* const objbody_relocKindNames[16] = {
    "RABS",  "RPSECT",  "RNAME",  "COMPLEX", "RRABS",        "RRPSECT",        "RRNAME",        "RCOMPLEX",
    "RSABS", "RSPSECT", "RSNAME", "Unknown", "RELBITS RABS", "RELBITS RPSECT", "RELBITS RNAME", "RELBITS COMPLEX",
};

// The index is the kind byte of an FNINFO entry; the description compiler looks names up here from
// index 1.
const char* const objbody_fnKindNames[10] = {
    "", "FNCALL", "FNARG", "FNINDIR", "FNADDR", "FNSIZE", "FNROOT", "FNINDARG", "FNSIGARG", "FNBREAK",
};

// Minor numbers compare as whole numbers, not as decimals: 3.11 is at least 3.5, because 11 >= 5.
// A higher major passes whatever its minor is.
static bool version_atLeast(int major, int minor, int wantMajor, int wantMinor) {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

// The data has no count of its own: it is whatever the body holds after the psect name. With a
// 4-byte address, the name "code" with its terminator and 16 more bytes, the cursor stands at 9
// and count is 25 - 9 = 16. The data pointer leads into the body, which must outlive the result.
bool objbody_text(const uint8_t* body, size_t len, const ObjOrder& o, ObjText* out) {
    ObjCursor c = objcur_make(body, len, o);
    out->address = objcur_u32(c);
    out->psect = objcur_str(c);
    // Tested before the remainder is computed, since the data start is only meaningful once the
    // name has been delimited.
    if (c.bad) return false;
    out->data = body + c.pos;
    out->count = len - c.pos;
    return true;
}

// The reads run without a test between them, and the cursor's bad flag is looked at once at the
// end. On false the fields of out may already have been written and must not be used.
bool objbody_psect(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsect* out) {
    ObjCursor c = objcur_make(body, len, o);
    out->flags = objcur_u16(c);
    out->name = objcur_str(c);
    return !c.bad;
}

// Serves a body of an address and a name; the description compiler writes both START and SEGSTART
// in this layout.
bool objbody_start(const uint8_t* body, size_t len, const ObjOrder& o, ObjStart* out) {
    ObjCursor c = objcur_make(body, len, o);
    out->address = objcur_u32(c);
    out->psect = objcur_str(c);
    return !c.bad;
}

// This body supplies the byte order for the others, so it is read without one: the maps are single
// bytes, and the default order given to the cursor has no multi-byte field to act on.
bool objbody_ident(const uint8_t* body, size_t len, ObjIdent* out) {
    ObjCursor c = objcur_make(body, len, objrec_defaultOrder);
    for (int k = 0; k < 4; k++) out->order.map32[k] = objcur_u8(c);
    for (int k = 0; k < 2; k++) out->order.map16[k] = objcur_u8(c);
    out->machine = objcur_str(c);
    out->hasVersion = false;
    out->major = out->minor = 0;
    // The maps and the machine name are required, while the version is not. Failing here keeps a
    // truncated name from being taken for an identification without a version.
    if (c.bad) return false;
    // A single byte left over does not make a version: hasVersion stays false, both numbers stay 0
    // and the call still succeeds.
    if (objcur_left(c) >= 2) {
        out->hasVersion = true;
        out->major = objcur_u8(c);
        out->minor = objcur_u8(c);
    }
    return true;
}

// The fixed fields stand at the same offsets in every version, so all are read first and the
// version then decides which of them carry meaning. Callers should test the has flags, since a
// cleared field and a stated 0 look alike.
bool objbody_xpsect(const uint8_t* body, size_t len, const ObjOrder& o, int major, int minor, ObjXpsect* x) {
    *x = ObjXpsect{};
    ObjCursor c = objcur_make(body, len, o);
    x->size = objcur_u32(c);
    x->reloc = objcur_u16(c);
    x->sel = objcur_u16(c);
    x->space = objcur_u8(c);
    x->delta = objcur_u8(c);
    x->reserved = objcur_u8(c);
    x->type = objcur_u8(c);
    x->name = objcur_str(c);
    if (c.bad) return false;
    x->hasSel = major >= 1;
    // Versions 1.0 and 2.0 have no type, while 1.1, 2.4 and everything from 3.0 on do. Major 0 has
    // none.
    x->hasType = major >= 3 || ((major == 1 || major == 2) && minor != 0);
    x->hasSpace = version_atLeast(major, minor, 3, 3);
    x->hasDelta = version_atLeast(major, minor, 3, 4);
    // The trailing names are optional and told apart by position only, the class first. The second
    // is looked for from version 3.5 on; in older objects bytes after the class are left unread
    // without an error.
    if (!objcur_atEnd(c)) {
        x->cls = objcur_str(c);
        x->hasClass = true;
        if (version_atLeast(major, minor, 3, 5) && !objcur_atEnd(c)) {
            x->with = objcur_str(c);
            x->hasWith = true;
        }
    }
    // Bytes that the version gives no meaning are cleared, so that leftover values cannot reach a
    // caller who reads the field without its has flag.
    if (!x->hasSel) x->sel = 0;
    if (!x->hasType) x->type = 0;
    if (!x->hasSpace) x->space = 0;
    if (!x->hasDelta) x->delta = 0;
    return !c.bad;
}

// The 12 bytes between limit and name are stepped over unread; objbody_putPsectlim fills them with
// zeros.
bool objbody_psectlim(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsectLim* out) {
    ObjCursor c = objcur_make(body, len, o);
    out->limit = objcur_u32(c);
    objcur_skip(c, 12);
    out->name = objcur_str(c);
    return !c.bad;
}

// The name is found through an offset counted from the start of the body, so bytes may lie between
// the fixed fields and the name. They are skipped.
bool objbody_psectbound(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsectBound* b) {
    *b = ObjPsectBound{};
    ObjCursor c = objcur_make(body, len, o);
    b->nameOffset = objcur_u8(c);
    b->flags = objcur_u16(c);
    b->start = objcur_u32(c);
    b->end = objcur_u32(c);
    b->space = objcur_u8(c);
    b->delta = objcur_u8(c);
    // The fixed fields take 1 + 2 + 4 + 4 + 1 + 1 = 13 bytes, so an offset below 13 would read
    // them again as a name, and one at or past len would put the cursor outside the body.
    if (c.bad || b->nameOffset < c.pos || b->nameOffset >= len) return false;
    c.pos = b->nameOffset;
    b->name = objcur_str(c);
    // The class may be missing altogether. A class that is present but empty still sets hasClass,
    // and that is what objbody_putPsectbound produces for a psect without one.
    if (!c.bad && !objcur_atEnd(c)) {
        b->cls = objcur_str(c);
        b->hasClass = true;
    }
    return !c.bad;
}

// The closing word is optional: with fewer than two bytes left extra becomes 0, and a single odd
// byte is ignored.
bool objbody_fnconf(const uint8_t* body, size_t len, const ObjOrder& o, ObjFnConf* f) {
    ObjCursor c = objcur_make(body, len, o);
    f->psect = objcur_str(c);
    f->localPrefix = objcur_str(c);
    f->argPrefix = objcur_str(c);
    f->extra = objcur_left(c) >= 2 ? objcur_u16(c) : 0;
    return !c.bad;
}

// The body holds only names, so byte order plays no part and the default order is passed to
// satisfy the cursor.
bool objbody_listreloc(const uint8_t* body, size_t len, ObjListReloc* out) {
    ObjCursor c = objcur_make(body, len, objrec_defaultOrder);
    out->rlf = objcur_str(c);
    out->lst = objcur_str(c);
    return !c.bad;
}

// Length of the expression stream at the cursor, through its terminator.
static bool expr_extent(ObjCursor& c, const uint8_t** start, size_t* n);

// Seven fixed bytes come before the expression. The expression is delimited but not evaluated,
// r->expr points into the body, and bytes after its terminator are not examined.
bool objbody_lrreloc(const uint8_t* body, size_t len, const ObjOrder& o, ObjLrReloc* r) {
    ObjCursor c = objcur_make(body, len, o);
    r->value = objcur_u32(c);
    r->reserved = objcur_u8(c);
    r->kindsize = objcur_u8(c);
    r->width = objcur_u8(c);
    if (c.bad) return false;
    return expr_extent(c, &r->expr, &r->exprLen);
}

// Works on the caller's cursor instead of making its own, because the names that follow are then
// read from it with objbody_fnalignNameNext.
bool objbody_fnalign(ObjCursor& c, uint16_t* list) {
    *list = objcur_u16(c);
    return !c.bad;
}

#include "objexpr.h"

// The start is kept as an offset while objexpr_skip moves the cursor, and the extent is the
// difference of the two positions. On failure neither output is written, so callers keep what they
// set before.
static bool expr_extent(ObjCursor& c, const uint8_t** start, size_t* n) {
    size_t from = c.pos;
    if (!objexpr_skip(c)) return false;
    *start = c.p + from;
    *n = c.pos - from;
    return true;
}

// Entries carry no length, so the next one can be found only by decoding this one fully. The kind
// decides whether a name or an expression follows, and a wrong choice would misplace every later
// entry.
bool objbody_relocNext(ObjCursor& c, ObjReloc* r) {
    if (c.bad || objcur_atEnd(c)) return false;
    r->offset = objcur_u16(c);
    r->kindsize = objcur_u8(c);
    // Both alternatives are cleared first, so nothing of the previous entry remains when the
    // caller reuses one ObjReloc for the whole list.
    r->name = {};
    r->expr = nullptr;
    r->exprLen = 0;
    if (c.bad) return false;
    // The high nibble selects the form: 0x12 is kind 1 with size 2 and is followed by a name,
    // while 0x32 is kind 3 and is followed by an expression.
    if (objbody_isComplexKind(r->kindsize >> 4)) return expr_extent(c, &r->expr, &r->exprLen);
    r->name = objcur_str(c);
    return !c.bad;
}

// ObjSym serves both symbol records. This form has no space field, so space is set to 0 to keep an
// old value from showing through.
bool objbody_symNext(ObjCursor& c, ObjSym* s) {
    if (c.bad || objcur_atEnd(c)) return false;
    s->value = objcur_u32(c);
    s->flags = objcur_u16(c);
    s->space = 0;
    s->psect = objcur_str(c);
    s->name = objcur_str(c);
    return !c.bad;
}

// Differs from objbody_symNext by the 16-bit space between flags and psect. The two are not
// interchangeable, since a wrong choice shifts the names by two bytes.
bool objbody_xsymNext(ObjCursor& c, ObjSym* s) {
    if (c.bad || objcur_atEnd(c)) return false;
    s->value = objcur_u32(c);
    s->flags = objcur_u16(c);
    s->space = objcur_u16(c);
    s->psect = objcur_str(c);
    s->name = objcur_str(c);
    return !c.bad;
}

// Each entry is 16 fixed bytes followed by its name.
bool objbody_segmentNext(ObjCursor& c, ObjSegment* s) {
    if (c.bad || objcur_atEnd(c)) return false;
    s->size = objcur_u32(c);
    s->base = objcur_u32(c);
    s->selector = objcur_u16(c);
    s->unused = objcur_u16(c);
    s->loadBase = objcur_u32(c);
    s->name = objcur_str(c);
    return !c.bad;
}

bool objbody_signatNext(ObjCursor& c, ObjSignat* s) {
    if (c.bad || objcur_atEnd(c)) return false;
    s->signature = objcur_u16(c);
    s->name = objcur_str(c);
    return !c.bad;
}

// Each entry is 9 fixed bytes followed by a name; an unnamed range still carries the terminator.
bool objbody_dabsNext(ObjCursor& c, ObjDabs* d) {
    if (c.bad || objcur_atEnd(c)) return false;
    d->space = objcur_u8(c);
    d->address = objcur_u32(c);
    d->size = objcur_u32(c);
    d->name = objcur_str(c);
    return !c.bad;
}

// The result is cleared before the end test, so members that the kind does not use read as empty
// or 0, and kind is 0 when no entry was left. The cases must stay in step with objbody_putFninfo.
bool objbody_fninfoNext(ObjCursor& c, ObjFnInfo* f) {
    *f = ObjFnInfo{};
    if (c.bad || objcur_atEnd(c)) return false;
    f->kind = objcur_u8(c);
    switch (f->kind) {
    case OBJ_FNCALL:
    case OBJ_FNARG:
    case OBJ_FNBREAK:
        f->name1 = objcur_str(c);
        f->name2 = objcur_str(c);
        break;
    case OBJ_FNINDIR:
        f->name1 = objcur_str(c);
        f->signature = objcur_u16(c);
        break;
    case OBJ_FNADDR:
    case OBJ_FNROOT:
    case OBJ_FNINDARG:
    case OBJ_FNSIGARG:
        f->name1 = objcur_str(c);
        break;
    case OBJ_FNSIZE:
        f->name1 = objcur_str(c);
        f->size1 = objcur_u32(c);
        f->size2 = objcur_u32(c);
        break;
    default:
        c.pos = c.len;  // the entry's extent is unknown: nothing after it can be read
        return false;
    }
    return !c.bad;
}

bool objbody_fnalignNameNext(ObjCursor& c, std::string_view* name) {
    if (c.bad || objcur_atEnd(c)) return false;
    *name = objcur_str(c);
    return !c.bad;
}

// ---- encoders ----

static void put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

// (a byte at a time: cheaper than a range insert for so few)
static void put16(std::vector<uint8_t>& out, const ObjOrder& o, uint16_t v) {
    uint8_t f[2];
    objrec_put16(o, f, v);
    for (uint8_t b : f) out.push_back(b);
}

static void put32(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t v) {
    uint8_t f[4];
    objrec_put32(o, f, v);
    for (uint8_t b : f) out.push_back(b);
}

// The terminator is the only mark of a name's end, so an empty name takes one byte and a zero byte
// inside s would end the name early for a reader.
static void putStr(std::vector<uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Neither a data count nor a terminator is written: the data runs to the end of the record, so
// nothing may be appended to this body afterwards.
void objbody_putText(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t address, std::string_view psect,
                     const uint8_t* data, size_t n) {
    put32(out, o, address);
    putStr(out, psect);
    // With n 0 the data pointer may be null, so it is not touched.
    if (n) out.insert(out.end(), data, data + n);
}

void objbody_putPsect(std::vector<uint8_t>& out, const ObjOrder& o, uint16_t flags, std::string_view name) {
    put16(out, o, flags);
    putStr(out, name);
}

// Chooses between name and expression by the same test as objbody_relocNext. The expression bytes
// are copied as they are, so r.expr must already end with its terminator.
void objbody_putReloc(std::vector<uint8_t>& out, const ObjOrder& o, const ObjReloc& r) {
    put16(out, o, r.offset);
    put8(out, r.kindsize);
    if (objbody_isComplexKind(r.kindsize >> 4)) {
        if (r.exprLen) out.insert(out.end(), r.expr, r.expr + r.exprLen);
    } else {
        putStr(out, r.name);
    }
}

// This form has no room for s.space, which is dropped; a symbol whose space matters needs
// objbody_putXsym.
void objbody_putSym(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSym& s) {
    put32(out, o, s.value);
    put16(out, o, s.flags);
    putStr(out, s.psect);
    putStr(out, s.name);
}

void objbody_putXsym(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSym& s) {
    put32(out, o, s.value);
    put16(out, o, s.flags);
    put16(out, o, s.space);
    putStr(out, s.psect);
    putStr(out, s.name);
}

void objbody_putStart(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t address, std::string_view psect) {
    put32(out, o, address);
    putStr(out, psect);
}

// Both bytes are zero, so no byte order has to be passed.
void objbody_putEnd(std::vector<uint8_t>& out) {
    put8(out, 0);
    put8(out, 0);
}

// The version is written unconditionally. A caller that wants an identification without one has to
// cut the last two bytes, as the description compiler does for nover.
void objbody_putIdent(std::vector<uint8_t>& out, const ObjOrder& maps, std::string_view machine, uint8_t major,
                      uint8_t minor) {
    out.insert(out.end(), maps.map32, maps.map32 + 4);
    out.insert(out.end(), maps.map16, maps.map16 + 2);
    putStr(out, machine);
    put8(out, major);
    put8(out, minor);
}

// All fixed fields are written whatever hasSel, hasType, hasSpace and hasDelta say; only the two
// trailing names depend on their flags.
void objbody_putXpsect(std::vector<uint8_t>& out, const ObjOrder& o, const ObjXpsect& x) {
    put32(out, o, x.size);
    put16(out, o, x.reloc);
    put16(out, o, x.sel);
    put8(out, x.space);
    put8(out, x.delta);
    put8(out, x.reserved);
    put8(out, x.type);
    putStr(out, x.name);
    // A reader knows the second name only by its position, so a class is written whenever hasWith
    // is set. With "W" and no class the tail is an empty name followed by "W".
    if (x.hasClass || x.hasWith) putStr(out, x.cls);
    if (x.hasWith) putStr(out, x.with);
}

void objbody_putSegment(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSegment& s) {
    put32(out, o, s.size);
    put32(out, o, s.base);
    put16(out, o, s.selector);
    put16(out, o, s.unused);
    put32(out, o, s.loadBase);
    putStr(out, s.name);
}

void objbody_putPsectlim(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t limit, std::string_view name) {
    put32(out, o, limit);
    out.insert(out.end(), 12, 0);
    putStr(out, name);
}

// The leading 13 is the size of the fixed part, and so the offset of the name that follows it
// directly; b.nameOffset is not used. A class is written even when empty, so hasClass reads back
// as true.
void objbody_putPsectbound(std::vector<uint8_t>& out, const ObjOrder& o, const ObjPsectBound& b) {
    put8(out, 13);
    put16(out, o, b.flags);
    put32(out, o, b.start);
    put32(out, o, b.end);
    put8(out, b.space);
    put8(out, b.delta);
    putStr(out, b.name);
    putStr(out, b.cls);
}

void objbody_putSignat(std::vector<uint8_t>& out, const ObjOrder& o, uint16_t signature, std::string_view name) {
    put16(out, o, signature);
    putStr(out, name);
}

// The default case writes one name. It covers kinds 4, 6, 7 and 8, and also unknown kinds, which
// objbody_fninfoNext cannot delimit when it reads them back.
void objbody_putFninfo(std::vector<uint8_t>& out, const ObjOrder& o, const ObjFnInfo& f) {
    put8(out, f.kind);
    switch (f.kind) {
    case OBJ_FNCALL:
    case OBJ_FNARG:
    case OBJ_FNBREAK:
        putStr(out, f.name1);
        putStr(out, f.name2);
        break;
    case OBJ_FNINDIR:
        putStr(out, f.name1);
        put16(out, o, f.signature);
        break;
    case OBJ_FNSIZE:
        putStr(out, f.name1);
        put32(out, o, f.size1);
        put32(out, o, f.size2);
        break;
    default:
        putStr(out, f.name1);
        break;
    }
}

// The extra word is written even when it is 0, although the decoder accepts a body without it.
void objbody_putFnconf(std::vector<uint8_t>& out, const ObjOrder& o, const ObjFnConf& f) {
    putStr(out, f.psect);
    putStr(out, f.localPrefix);
    putStr(out, f.argPrefix);
    put16(out, o, f.extra);
}

void objbody_putDabs(std::vector<uint8_t>& out, const ObjOrder& o, const ObjDabs& d) {
    put8(out, d.space);
    put32(out, o, d.address);
    put32(out, o, d.size);
    putStr(out, d.name);
}

void objbody_putListreloc(std::vector<uint8_t>& out, std::string_view rlf, std::string_view lst) {
    putStr(out, rlf);
    putStr(out, lst);
}

// Mirrors objbody_lrreloc. As with relocations, r.expr has to bring its own terminator.
void objbody_putLrreloc(std::vector<uint8_t>& out, const ObjOrder& o, const ObjLrReloc& r) {
    put32(out, o, r.value);
    put8(out, r.reserved);
    put8(out, r.kindsize);
    put8(out, r.width);
    if (r.exprLen) out.insert(out.end(), r.expr, r.expr + r.exprLen);
}

// Sharing is transitive: {a,b}, {c}, {b,c} first becomes {a,b,c}, {c} through b, and the next
// round joins these through c into {a,b,c}. Every joining round removes one list, so the loop
// ends.
std::vector<std::vector<std::string>> objbody_mergeAlignLists(std::vector<std::vector<std::string>> lists) {
    // Each round joins one later list into the first earlier list sharing a
    // name; rounds repeat until a full walk finds no shared name.
    for (;;) {
        // Built anew each round, because erasing a list shifts the indexes of those behind it.
        std::map<std::string, size_t> seen;
        bool merged = false;
        for (size_t i = 0; i < lists.size() && !merged; i++) {
            for (const std::string& name : lists[i]) {
                auto it = seen.find(name);
                // A name repeated within one list finds its own index and must not make the list
                // merge with itself.
                if (it != seen.end() && it->second != i) {
                    std::vector<std::string>& into = lists[it->second];
                    for (const std::string& n : lists[i])
                        if (std::find(into.begin(), into.end(), n) == into.end()) into.push_back(n);
                    // After the erase both name and lists[i] refer to a list that is gone or
                    // shifted, so the loops are left at once. The target list stands before i and
                    // is not moved.
                    lists.erase(lists.begin() + static_cast<long>(i));
                    merged = true;
                    break;
                }
                seen.emplace(name, i);
            }
        }
        if (!merged) return lists;
    }
}
