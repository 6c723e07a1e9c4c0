// burnix's object reader.
#include "objread.h"

#include <string>

#include "alert.h"
#include "context.h"
#include "crcfmt.h"
#include "image.h"
#include "layout.h"
#include "objbody.h"
#include "qvdebug.h"
#include "symout.h"

namespace {

// The body does not hold what its record type promises.
[[noreturn]] void incomplete() { alert_fatal(425 /* "incomplete record" */); }

// Stores one TEXT record's bytes in the image, unless its psect is one that psect_record has
// noted. The check sees only names already collected, so the PSECT record has to arrive before the
// TEXT it suppresses. A record with no psect name is stored without a lookup.
void text_record(BxContext& bx, const ObjRecord& rec) {
    ObjText t;
    if (!objbody_text(rec.body, rec.length, bx.read.order, &t)) incomplete();
    if (!t.psect.empty() && bx.read.notePsects.count(std::string(t.psect))) return;
    // Set even when the record holds no bytes, because reloc_record adds its offsets to this
    // address.
    bx.read.textAddress = t.address;
    if (t.count) store_image_byte(bx.image, t.data, t.address, t.count);
}

void psect_record(BxContext& bx, const ObjRecord& rec) {
    ObjPsect p;
    if (!objbody_psect(rec.body, rec.length, bx.read.order, &p)) incomplete();
    if (!p.name.empty() && (p.flags & OBJ_PS_NOTE)) {
        std::string name(p.name);
        if (qvdebug_flags()) tracef(__FILE__, __LINE__, "Found note-psect: %s", name.c_str());
        bx.read.notePsects.insert(name);
    }
}

// Handles the RELOC entries that belong to the last TEXT record kept: each offset counts from
// bx.read.textAddress, so the two records must come in that order.
void reloc_record(BxContext& bx, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, bx.read.order);
    ObjReloc r;
    while (objbody_relocNext(c, &r)) {
        // The sum is made in 64 bits so that it can't wrap past the limit test: 0xFFFFFFF0 + 0x20
        // gives 0x100000010, not 0x10.
        uint64_t addr = static_cast<uint64_t>(bx.read.textAddress) + r.offset;
        // Without segment parts the last accepted address is 65534: text at 0xFFF0 with offset
        // 0x0E passes, offset 0x0F is fatal. The test comes before the kind is looked at, so it
        // also covers entries skipped below.
        if (!bx.opts.segParts && addr >= 65535) alert_fatal(418 /* "image too big" */);
        if (bx.opts.layoutN || bx.opts.layoutP) {
            // The N and P layouts pass over other kinds silently, whereas the remaining layouts
            // treat an unexpected kind as fatal.
            if (r.kindsize != 4) continue;
        } else if (!(r.kindsize == 2 || (bx.opts.segParts && r.kindsize == 0x82))) {
            alert_fatal(419 /* "object file is not absolute" */);
        }
        layout_relocItem(bx, bx.read.textAddress, static_cast<uint32_t>(addr), r.name);
    }
    if (c.bad) incomplete();
}

// Feeds SYM entries to the special symbols and the symbol output. The record is left unparsed when
// no option needs symbols, so damage in it then goes unreported.
void sym_record(BxContext& bx, const ObjRecord& rec, FILE* out) {
    if (!symout_wanted(bx) && !bx.opts.relocMode && !bx.opts.dosMode && !bx.opts.pSymbols && !bx.opts.layoutU && !bx.opts.layoutX && !bx.opts.segTable)
        return;
    ObjCursor c = objcur_make(rec.body, rec.length, bx.read.order);
    ObjSym s;
    while (objbody_symNext(c, &s)) {
        if (bx.opts.relocMode && s.name == bx.opts.relocSymbol) bx.read.relocPosition = s.value;
        // A name defined more than once keeps its last value. xsym_record writes to the same
        // table, so the order of records in the object decides between them.
        for (SpecialSymbol& sp : bx.read.specials)
            if (s.name == sp.name) sp.value = s.value;
        // With -A and -x only XSYM records feed the layout's symbol table.
        if (!bx.opts.layoutA && !bx.opts.layoutX) symout_entry(bx, s, out);
    }
    if (c.bad) incomplete();
}

void segment_record(BxContext& bx, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, bx.read.order);
    ObjSegment seg;
    while (objbody_segmentNext(c, &seg)) layout_segment(bx, seg);
    if (c.bad) incomplete();
}

void xsym_record(BxContext& bx, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, bx.read.order);
    ObjSym s;
    while (objbody_xsymNext(c, &s)) {
        for (SpecialSymbol& sp : bx.read.specials)
            if (s.name == sp.name) sp.value = s.value;
        layout_xsym(bx, s);
    }
    if (c.bad) incomplete();
}

// Reads the value before storing it, so a short body ends the run with neither start field
// changed.
void start_record(BxContext& bx, const ObjRecord& rec, bool segment) {
    ObjCursor c = objcur_make(rec.body, rec.length, bx.read.order);
    uint32_t v = objcur_u32(c);
    if (c.bad) incomplete();
    if (segment)
        bx.read.startSegment = v;
    else
        bx.read.startAddress = v;
}

// Takes the object's byte order from the first six bytes, four for 32-bit values and two for
// 16-bit ones. Later records are decoded with it, so it must precede those that depend on it.
void ident_record(BxContext& bx, const ObjRecord& rec) {
    if (rec.length < 6) incomplete();
    for (int k = 0; k < 4; k++) bx.read.order.map32[k] = rec.body[k];
    for (int k = 0; k < 2; k++) bx.read.order.map16[k] = rec.body[4 + k];
    // The image gets the order only after both maps are filled, and so does the CRC header below.
    image_setOrder(bx.image, bx.read.order);
    if (bx.opts.crcFormat) crcfmt_header(bx.crc, bx.read.order);
}

}  // namespace

// Reads records until END, the only normal way out; whatever follows it in the file is not read,
// and reaching end of file first is fatal.
void bxread_object(BxContext& bx, FILE* in, FILE* out, const char* name) {
    ObjRecord rec;
    for (;;) {
        switch (objrec_read(in, &rec, OBJ_BODY_READ_MAX)) {
        case OBJ_READ_OK:
            break;
        case OBJ_READ_EOF:
            alert_fatal(422 /* "no end record" */);
            return;
        case OBJ_READ_SHORT_HEADER:
            alert_fatal(425 /* "incomplete record" */);
            return;
        case OBJ_READ_BAD_TYPE:
            alert_fatal(423 /* "illegal record type" */);
            return;
        case OBJ_READ_TOO_LONG:
            alert_fatal(424 /* "record too long" */);
            return;
        case OBJ_READ_SHORT_BODY:
            alert_fatal(425 /* "incomplete record" */);
            return;
        case OBJ_READ_ERROR:
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", name);
            return;
        }
        switch (rec.type) {
        case OBJ_TEXT:
            text_record(bx, rec);
            break;
        case OBJ_PSECT:
            psect_record(bx, rec);
            break;
        case OBJ_RELOC:
            reloc_record(bx, rec);
            break;
        case OBJ_SYM:
            sym_record(bx, rec, out);
            break;
        case OBJ_START:
            start_record(bx, rec, false);
            break;
        case OBJ_END:
            return;
        case OBJ_IDENT:
            ident_record(bx, rec);
            break;
        case OBJ_SEGSTART:
            start_record(bx, rec, true);
            break;
        case OBJ_SEGMENT:
            // Without the segment table option the record is dropped unparsed, as is XSYM below.
            if (bx.opts.segTable) segment_record(bx, rec);
            break;
        case OBJ_XSYM:
            if (bx.opts.segTable) xsym_record(bx, rec);
            break;
        default:
            // The other types carry nothing for the image.
            break;
        }
    }
}
