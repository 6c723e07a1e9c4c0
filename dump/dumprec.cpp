// The record printers of dump and its record loop.
#include "dumprec.h"

#include <cctype>
#include <string_view>

#include "alert.h"
#include "dumpexpr.h"
#include "objbody.h"
#include "objexpr.h"

namespace {

// A body that does not hold what its type promises. The record was read
// whole, so this is an incomplete record in the file.
[[noreturn]] void malformed(const ObjRecord& rec) {
    // The printers that loop over entries call this after the loop, so the entries decoded before
    // the damage have already been printed.
    alert_fatal(382 /* "incomplete record: type = %d, length = %d" */, static_cast<int>(rec.type),
                static_cast<int>(rec.length));
}

// The views point into the record body and carry their own length, so they are written by size and
// not with %s, which needs a terminating zero.
void put_sv(FILE* out, std::string_view s) { fwrite(s.data(), 1, s.size(), out); }

void name_or_abs(FILE* out, std::string_view s) {
    if (s.empty())
        fputs("(abs)", out);
    else
        put_sv(out, s);
}

// The low four bits are not flags to print and are skipped. Bits 4 to 12 index the nine names;
// bits 13 to 15 print as unknown, with the value shifted down by four. Flags of 0x2010 give the
// first name and UNKNOWN(0x200).
void psect_flag_names(FILE* out, uint16_t flags) {
    for (int bit = 4; bit < 16; bit++) {
        if (!(flags & (1u << bit))) continue;
        if (bit - 4 < 9)
            fprintf(out, "\t%s", objbody_psectFlagNames[bit - 4]);
        else
            fprintf(out, "\tUNKNOWN(0x%X)", 1u << (bit - 4));
    }
}

// Prints the psect, address and byte count, then a hex dump of 16 bytes a row. The row label is
// the offset within the record, not the load address: 20 bytes give rows 0 and 10, the second with
// 4 bytes.
void print_text(DumpState& st, const ObjRecord& rec) {
    ObjText t;
    if (!objbody_text(rec.body, rec.length, st.order, &t)) {
        alert_fatal(383 /* "text record has length (%d) too small" */, static_cast<int>(rec.length));
        malformed(rec);
    }
    FILE* out = st.out;
    fputs("\t\t", out);
    put_sv(out, t.psect);
    fprintf(out, "\t0x%lX\t0x%X\n", static_cast<unsigned long>(t.address), static_cast<unsigned>(t.count));
    for (size_t row = 0; row < t.count; row += 16) {
        size_t n = t.count - row < 16 ? t.count - row : 16;
        fprintf(out, "\t%6X:", static_cast<unsigned>(row));
        for (size_t i = 0; i < n; i++) fprintf(out, " %02X", t.data[row + i]);
        if (st.ascii) {
            // Each missing byte is padded with the three columns that " %02X" would take, so the
            // character column lines up on a short last row.
            for (size_t i = n; i < 16; i++) fputs("   ", out);
            fputc('\t', out);
            for (size_t i = 0; i < n; i++) {
                int ch = t.data[row + i];
                fputc(isprint(ch) ? ch : '.', out);
            }
        }
        fputc('\n', out);
    }
}

void print_psect(DumpState& st, const ObjRecord& rec) {
    ObjPsect p;
    if (!objbody_psect(rec.body, rec.length, st.order, &p)) malformed(rec);
    fputs("\t\t", st.out);
    name_or_abs(st.out, p.name);
    psect_flag_names(st.out, p.flags);
    fputc('\n', st.out);
}

// The kindsize byte holds the relocation kind in its high four bits and the size in its low four:
// 0x12 is kind 1, size 2. Complex kinds carry an expression instead of a name, so their line is
// finished first and the tree follows on its own line.
void print_reloc(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjReloc r;
    while (objbody_relocNext(c, &r)) {
        int kind = r.kindsize >> 4;
        if (objbody_isComplexKind(kind)) {
            fprintf(st.out, "\t\t0x%X\t%s\t\t%d\n", r.offset, objbody_relocKindNames[kind], r.kindsize & 15);
            dumpexpr_print(st.out, r.expr, r.exprLen, st.order);
        } else {
            fprintf(st.out, "\t\t0x%X\t%s\t", r.offset, objbody_relocKindNames[kind]);
            put_sv(st.out, r.name);
            fprintf(st.out, "\t%d\n", r.kindsize & 15);
        }
    }
    // The loop ends both at the end of the body and at a damaged entry; the cursor's bad flag
    // tells the two apart. The other entry loops in these printers rely on the same check.
    if (c.bad) malformed(rec);
}

// The name and psect columns of a symbol line.
void sym_head(FILE* out, const ObjSym& s) {
    fputs("\t\t", out);
    put_sv(out, s.name);
    fputc('\t', out);
    // "(abs)" is printed only when there is no psect and both bits of 6 are clear. Otherwise the
    // column stays empty, as for the undefined symbols that print_sym reports.
    if (!s.psect.empty())
        put_sv(out, s.psect);
    else if (!(s.flags & 6))
        fputs("(abs)", out);
}

// The scope and type columns that end a symbol line; the two symbol records
// spell an unknown type differently.
void sym_tail(FILE* out, const ObjSym& s, const char* unknown) {
    if (s.flags & OBJ_SYM_GLOBAL) fputs("\tGLOBAL", out);
    int type = s.flags & OBJ_SYM_TYPEMASK;
    // The name table covers types 0 to 8; larger values print as a number after the caller's word
    // for unknown.
    if (type < 9)
        fprintf(out, "\t%s\n", objbody_symTypeNames[type]);
    else
        fprintf(out, "\t%s(%d)\n", unknown, type);
}

void print_sym(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjSym s;
    FILE* out = st.out;
    while (objbody_symNext(c, &s)) {
        sym_head(out, s);
        fprintf(out, "\t%lX", static_cast<unsigned long>(s.value));
        // Compares the whole flags value, so a symbol with any further bit set, such as the global
        // one, goes through sym_tail instead.
        if (s.flags == 6) {
            fputs("\tLOCAL UNDEFINED\n", out);
            continue;
        }
        sym_tail(out, s, "UNKNOWN");
    }
    if (c.bad) malformed(rec);
}

// Also serves SEGSTART records, which are decoded the same way.
void print_start(DumpState& st, const ObjRecord& rec) {
    ObjStart s;
    if (!objbody_start(rec.body, rec.length, st.order, &s)) malformed(rec);
    fputs("\t\t", st.out);
    name_or_abs(st.out, s.psect);
    fprintf(st.out, "\t%lu\n", static_cast<unsigned long>(s.address));
}

// The blank line separates this module's records from whatever is dumped next.
void print_end(DumpState& st, const ObjRecord&) { fputc('\n', st.out); }

// Besides printing, this sets the state that later records are decoded with: the byte order, and
// the version numbers that print_xpsect passes on. It must therefore be handled before the records
// that depend on them. Its own body is decoded without the current order.
void print_ident(DumpState& st, const ObjRecord& rec) {
    ObjIdent id;
    if (!objbody_ident(rec.body, rec.length, &id)) malformed(rec);
    FILE* out = st.out;
    // Cleared first so that an IDENT without a version does not inherit the numbers of an earlier
    // module.
    st.major = st.minor = 0;
    if (id.hasVersion) {
        st.major = id.major;
        st.minor = id.minor;
        fprintf(out, "\t\tObject code version\t= %d.%d\n", id.major, id.minor);
    }
    fputs("\t\tMachine\t\t\t= ", out);
    put_sv(out, id.machine);
    fputc('\n', out);
    fprintf(out, "\t\t32 bit order\t\t= %d %d %d %d\n", id.order.map32[0], id.order.map32[1], id.order.map32[2],
            id.order.map32[3]);
    fprintf(out, "\t\t16 bit order\t\t= %d %d\n", id.order.map16[0], id.order.map16[1]);
    st.order = id.order;
}

// Which fields exist depends on the object code version taken from the last IDENT, hence the has
// flags. Size, reloc, selector and type are left out when zero, while space and delta are printed
// whenever present, since zero is a meaningful value to show there.
void print_xpsect(DumpState& st, const ObjRecord& rec) {
    ObjXpsect x;
    if (!objbody_xpsect(rec.body, rec.length, st.order, st.major, st.minor, &x)) malformed(rec);
    FILE* out = st.out;
    fputs("\t\t", out);
    name_or_abs(out, x.name);
    if (x.size) fprintf(out, "\tsize=%lu", static_cast<unsigned long>(x.size));
    if (x.reloc) fprintf(out, "\treloc=%u", x.reloc);
    if (x.hasSel && x.sel) fprintf(out, "\tsel=0x%X", x.sel);
    if (x.hasType && x.type) fprintf(out, " type = %2.2X", x.type);
    if (x.hasSpace) fprintf(out, " space = %2.2X", x.space);
    if (x.hasDelta) fprintf(out, " delta = %2.2X", x.delta);
    if (x.hasClass && !x.cls.empty()) {
        fputs(" class=", out);
        put_sv(out, x.cls);
    }
    if (x.hasWith && !x.with.empty()) {
        fputs(" with=", out);
        put_sv(out, x.with);
    }
    fputc('\n', out);
}

// The columns after the name are base, size, selector and load base, all in hex without a prefix.
void print_segment(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjSegment s;
    while (objbody_segmentNext(c, &s)) {
        fputs("\t\t", st.out);
        put_sv(st.out, s.name);
        fprintf(st.out, "\t%lX\t%lX\t%X\t%lX\n", static_cast<unsigned long>(s.base), static_cast<unsigned long>(s.size),
                s.selector, static_cast<unsigned long>(s.loadBase));
    }
    if (c.bad) malformed(rec);
}

// Like print_sym, but the value is prefixed with its address space, as in 1:20 for value 0x20 in
// space 1, and flags of 6 get no special line.
void print_xsym(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjSym s;
    FILE* out = st.out;
    while (objbody_xsymNext(c, &s)) {
        sym_head(out, s);
        fprintf(out, "\t%X:%lX", s.space, static_cast<unsigned long>(s.value));
        sym_tail(out, s, "UNKWN");
    }
    if (c.bad) malformed(rec);
}

void print_signat(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjSignat s;
    while (objbody_signatNext(c, &s)) {
        fputs("\t\t", st.out);
        put_sv(st.out, s.name);
        fprintf(st.out, "\t%u\n", s.signature);
    }
    if (c.bad) malformed(rec);
}

// Entries have different layouts according to their first byte, so that byte is looked at before
// anything is consumed. The objcur_atEnd test in the loop condition is what makes the look-ahead
// valid.
void print_fninfo(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjFnInfo f;
    FILE* out = st.out;
    while (!objcur_atEnd(c)) {
        uint8_t kind = c.p[c.pos];
        if (kind == 0 || kind == OBJ_FNINDARG || kind == OBJ_FNSIGARG || kind > OBJ_FNBREAK) {
            // Printed as unknown; the rest of the record is not read.
            fputs("\t\tFNUNKOWN\n", out);
            // Leaves without the malformed error: the length of an unknown entry cannot be told,
            // so there is no way to find the next one.
            return;
        }
        // The kind is known to be printable by now, so a failure here means the entry's contents
        // do not fit the record.
        if (!objbody_fninfoNext(c, &f)) malformed(rec);
        fputs("\t\t", out);
        switch (f.kind) {
        case OBJ_FNINDIR:
            fputs("FNINDIR\t", out);
            put_sv(out, f.name1);
            fprintf(out, " -> %d\n", f.signature);
            break;
        case OBJ_FNADDR:
        case OBJ_FNROOT:
            // Indexing the name table relies on the range check above having rejected zero and
            // kinds beyond OBJ_FNBREAK.
            fprintf(out, "%s\t", objbody_fnKindNames[f.kind]);
            put_sv(out, f.name1);
            fputc('\n', out);
            break;
        case OBJ_FNSIZE:
            fputs("FNSIZE\t", out);
            put_sv(out, f.name1);
            fprintf(out, " %ld:%ld\n", static_cast<long>(f.size1), static_cast<long>(f.size2));
            break;
        case OBJ_FNCALL:
        case OBJ_FNARG:
        case OBJ_FNBREAK:
            fprintf(out, "%s\t", objbody_fnKindNames[f.kind]);
            put_sv(out, f.name1);
            fputs(" -> ", out);
            put_sv(out, f.name2);
            fputc('\n', out);
            break;
        default:
            break;
        }
    }
}

void print_fnconf(DumpState& st, const ObjRecord& rec) {
    ObjFnConf f;
    if (!objbody_fnconf(rec.body, rec.length, st.order, &f)) malformed(rec);
    FILE* out = st.out;
    fputs("\t\tPSECT ", out);
    put_sv(out, f.psect);
    fputs("; local prefix ", out);
    put_sv(out, f.localPrefix);
    fputs("; arg prefix ", out);
    put_sv(out, f.argPrefix);
    fputc('\n', out);
}

// A zero limit is not printed, so such a line shows the name alone.
void print_psectlim(DumpState& st, const ObjRecord& rec) {
    ObjPsectLim p;
    if (!objbody_psectlim(rec.body, rec.length, st.order, &p)) malformed(rec);
    fputs("\t\t", st.out);
    name_or_abs(st.out, p.name);
    if (p.limit) fprintf(st.out, "\tlimit=%lu", static_cast<unsigned long>(p.limit));
    fputc('\n', st.out);
}

void print_listreloc(DumpState& st, const ObjRecord& rec) {
    ObjListReloc l;
    if (!objbody_listreloc(rec.body, rec.length, &l)) malformed(rec);
    fputs("\t\t'", st.out);
    put_sv(st.out, l.rlf);
    fputs("' -> '", st.out);
    put_sv(st.out, l.lst);
    fputs("'\n", st.out);
}

// The body is the text itself, with no fields to decode. One trailing newline is removed so that
// the closing quote stays on the same line; a second newline before it would be kept.
void print_lrtext(DumpState& st, const ObjRecord& rec) {
    std::string_view s(reinterpret_cast<const char*>(rec.body), rec.length);
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    fputs("\t\t'", st.out);
    put_sv(st.out, s);
    fputs("'\n", st.out);
}

// No newline is written after the kind and size byte: dumpexpr_print adds its tabs, the tree and
// the line end, so a plain expression stays on this line.
void print_lrreloc(DumpState& st, const ObjRecord& rec) {
    ObjLrReloc r;
    if (!objbody_lrreloc(rec.body, rec.length, st.order, &r)) malformed(rec);
    fprintf(st.out, "\t\tRELOC %2.2X ", r.kindsize);
    dumpexpr_print(st.out, r.expr, r.exprLen, st.order);
}

// Skips over the expression first, which both checks that it is complete and leaves its length in
// c.pos. A damaged expression is thus reported before any part of it is printed.
void print_condexpr(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    if (!objexpr_skip(c)) malformed(rec);
    dumpexpr_print(st.out, rec.body, c.pos, st.order);
}

// Each entry gives space, address and size; the name is optional and its comma is written only
// when there is one.
void print_dabs(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    ObjDabs d;
    while (objbody_dabsNext(c, &d)) {
        fprintf(st.out, "\t\tDABS\t%u,0x%lX,%lu", d.space, static_cast<unsigned long>(d.address),
                static_cast<unsigned long>(d.size));
        if (!d.name.empty()) {
            fputc(',', st.out);
            put_sv(st.out, d.name);
        }
        fputc('\n', st.out);
    }
    if (c.bad) malformed(rec);
}

// Keeps the record loop uniform: the record's header line is still printed, but nothing of its
// body.
void print_unknown(DumpState&, const ObjRecord&) {}

// The list number comes once at the front, and the names fill the rest of the body, so the same
// cursor is carried from one read to the next.
void print_fnalign(DumpState& st, const ObjRecord& rec) {
    ObjCursor c = objcur_make(rec.body, rec.length, st.order);
    uint16_t list;
    if (!objbody_fnalign(c, &list)) malformed(rec);
    fprintf(st.out, "\t\tList: %d\n", list);
    std::string_view name;
    while (objbody_fnalignNameNext(c, &name)) {
        fputs("\t\t\t", st.out);
        put_sv(st.out, name);
        fputc('\n', st.out);
    }
    if (c.bad) malformed(rec);
}

// Start and end are padded to at least four hex digits. The flags go last and share their decoding
// with print_psect.
void print_psectbound(DumpState& st, const ObjRecord& rec) {
    ObjPsectBound b;
    if (!objbody_psectbound(rec.body, rec.length, st.order, &b)) malformed(rec);
    FILE* out = st.out;
    fputs("\t\t", out);
    name_or_abs(out, b.name);
    fprintf(out, "\tstart=%4.4lX\tend=%4.4lX delta = %2.2X space = %d", static_cast<unsigned long>(b.start),
            static_cast<unsigned long>(b.end), b.delta, b.space);
    if (b.hasClass && !b.cls.empty()) {
        fputs(" class=", out);
        put_sv(out, b.cls);
    }
    psect_flag_names(out, b.flags);
    fputc('\n', out);
}

}  // namespace

// Indexed directly by record type, so a row's position is its type number: TEXT is 1 and END is 6.
// A new type must be added at its own number, not in alphabetical or any other order.
const RecordPrinter record_printers[25] = {
    {"", nullptr},
    {"TEXT", print_text},
    {"PSECT", print_psect},
    {"RELOC", print_reloc},
    {"SYM", print_sym},
    {"START", print_start},
    {"END", print_end},
    {"IDENT", print_ident},
    {"XPSECT", print_xpsect},
    {"SEGMENT", print_segment},
    {"XSYM", print_xsym},
    {"SIGNAT", print_signat},
    {"FNINFO", print_fninfo},
    {"FNCONF", print_fnconf},
    {"SEGSTART", print_start},
    {"PSECTLIM", print_psectlim},
    {"LISTRELOC", print_listreloc},
    {"LR_TEXT", print_lrtext},
    {"LR_RELOC", print_lrreloc},
    {"COND_EXPR", print_condexpr},
    {"DABS", print_dabs},
    {"Unknown", print_unknown},
    {"FNALIGN", print_fnalign},
    {"PSECTBOUND", print_psectbound},
    {"RECRANGE", nullptr},
};

// Dumps one module: records are read and printed until an END record or the end of the file. After
// END the stream stands just behind that record, so another call continues with the next module.
// The state in st is not reset here, so the record number, byte order and version carry over
// unless the caller changes them.
void dumprec_module(DumpState& st, FILE* in, const char* name) {
    ObjRecord rec;
    for (;;) {
        ObjReadStatus rs = objrec_read(in, &rec, OBJ_BODY_READ_MAX);
        if (rs == OBJ_READ_EOF) return;
        if (rs == OBJ_READ_ERROR) {
            // The input opened but cannot be read (a directory, say).
            alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "input", name);
            return;
        }
        // Counted before the status is examined, so a damaged record has its number too, while the
        // end of the file does not count.
        st.recordNumber++;
        switch (rs) {
        case OBJ_READ_SHORT_HEADER:
            // A header cut short by the end of the file: the record is
            // incomplete, not absent.
            alert_fatal(382 /* "incomplete record: type = %d, length = %d" */, 0, static_cast<int>(rec.length));
            return;
        case OBJ_READ_BAD_TYPE:
            alert_fatal(380 /* "unknown record type (%d)" */, static_cast<int>(rec.type));
            return;
        case OBJ_READ_TOO_LONG:
            alert_fatal(381 /* "record \"%s\" too long (%d)" */, objrec_name(rec.type), static_cast<int>(rec.length));
            return;
        case OBJ_READ_SHORT_BODY:
            alert_fatal(382 /* "incomplete record: type = %d, length = %d" */, static_cast<int>(rec.type),
                        static_cast<int>(rec.length));
            return;
        default:
            break;
        }
        // Written before the body is decoded, so a record that turns out malformed can still be
        // identified by the last line printed.
        fprintf(st.out, "\t%d\t%s\t%u\n", st.recordNumber, record_printers[rec.type].name, rec.length);
        record_printers[rec.type].printer(st, rec);
        if (rec.type == OBJ_END) return;
    }
}
