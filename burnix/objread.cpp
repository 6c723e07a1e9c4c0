// burnix's object reader.
#include "objread.h"

#include <string>

#include "alert.h"
#include "crcfmt.h"
#include "image.h"
#include "layout.h"
#include "objbody.h"
#include "options.h"
#include "qvdebug.h"
#include "symout.h"

ReadState rd;

namespace {

// The body does not hold what its record type promises.
[[noreturn]] void incomplete() { alert_fatal(425 /* "incomplete record" */); }

void text_record(const ObjRecord& rec) {
    ObjText t;
    if (!objbody_text(rec.body, rec.length, rd.order, &t)) incomplete();
    if (!t.psect.empty() && rd.notePsects.count(std::string(t.psect))) return;
    rd.textAddress = t.address;
    if (t.count) store_image_byte(t.data, t.address, t.count);
}

void psect_record(const ObjRecord& rec) {
    ObjPsect p;
    if (!objbody_psect(rec.body, rec.length, rd.order, &p)) incomplete();
    if (!p.name.empty() && (p.flags & OBJ_PS_NOTE)) {
        std::string name(p.name);
        if (qvdebug_flags()) tracef(__FILE__, __LINE__, "Found note-psect: %s", name.c_str());
        rd.notePsects.insert(name);
    }
}

void reloc_record(const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, rd.order);
    ObjReloc r;
    while (objbody_relocNext(c, &r)) {
        uint64_t addr = static_cast<uint64_t>(rd.textAddress) + r.offset;
        if (!bx.segParts && addr >= 65535) alert_fatal(418 /* "image too big" */);
        if (bx.layoutN || bx.layoutP) {
            if (r.kindsize != 4) continue;
        } else if (!(r.kindsize == 2 || (bx.segParts && r.kindsize == 0x82))) {
            alert_fatal(419 /* "object file is not absolute" */);
        }
        layout_relocItem(rd.textAddress, static_cast<uint32_t>(addr), r.name);
    }
    if (c.bad) incomplete();
}

void sym_record(const ObjRecord& rec, FILE* out) {
    if (!symout_wanted() && !bx.relocMode && !bx.dosMode && !bx.pSymbols && !bx.layoutU && !bx.layoutX && !bx.segTable)
        return;
    ObjCursor c = objcur_make(rec.body, rec.length, rd.order);
    ObjSym s;
    while (objbody_symNext(c, &s)) {
        if (bx.relocMode && s.name == bx.relocSymbol) rd.relocPosition = s.value;
        for (SpecialSymbol& sp : rd.specials)
            if (s.name == sp.name) sp.value = s.value;
        // With -A and -x only XSYM records feed the layout's symbol table.
        if (!bx.layoutA && !bx.layoutX) symout_entry(s, out);
    }
    if (c.bad) incomplete();
}

void segment_record(const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, rd.order);
    ObjSegment seg;
    while (objbody_segmentNext(c, &seg)) layout_segment(seg);
    if (c.bad) incomplete();
}

void xsym_record(const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, rd.order);
    ObjSym s;
    while (objbody_xsymNext(c, &s)) {
        for (SpecialSymbol& sp : rd.specials)
            if (s.name == sp.name) sp.value = s.value;
        layout_xsym(s);
    }
    if (c.bad) incomplete();
}

void start_record(const ObjRecord& rec, bool segment) {
    ObjCursor c = objcur_make(rec.body, rec.length, rd.order);
    uint32_t v = objcur_u32(c);
    if (c.bad) incomplete();
    if (segment)
        rd.startSegment = v;
    else
        rd.startAddress = v;
}

void ident_record(const ObjRecord& rec) {
    if (rec.length < 6) incomplete();
    for (int k = 0; k < 4; k++) rd.order.map32[k] = rec.body[k];
    for (int k = 0; k < 2; k++) rd.order.map16[k] = rec.body[4 + k];
    image_setOrder(rd.order);
    if (bx.crcFormat) crcfmt_header(rd.order);
}

}  // namespace

void bxread_object(FILE* in, FILE* out, const char* name) {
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
            text_record(rec);
            break;
        case OBJ_PSECT:
            psect_record(rec);
            break;
        case OBJ_RELOC:
            reloc_record(rec);
            break;
        case OBJ_SYM:
            sym_record(rec, out);
            break;
        case OBJ_START:
            start_record(rec, false);
            break;
        case OBJ_END:
            return;
        case OBJ_IDENT:
            ident_record(rec);
            break;
        case OBJ_SEGSTART:
            start_record(rec, true);
            break;
        case OBJ_SEGMENT:
            if (bx.segTable) segment_record(rec);
            break;
        case OBJ_XSYM:
            if (bx.segTable) xsym_record(rec);
            break;
        default:
            // The other types carry nothing for the image.
            break;
        }
    }
}
