// Object writer: records and list records on a stream.
#include "objwrite.h"

#include <cstdint>

#include "alert.h"
#include "qvdebug.h"

// Turns object file bodies into records on a stream: finished bodies go out at once, while list
// entries gather in one pending buffer per record type until the next would overflow it. TEXT and
// RELOC buffers form a pair that is flushed together, because relocation offsets count from the
// start of the TEXT data. Initialise the writer first, then write IDENT, since its byte order is
// used for the fields encoded afterwards, and finish with the end call, which drains what is still
// pending.
void objw_init(ObjWriter* w, FILE* fp) {
    *w = ObjWriter{};
    w->fp = fp;
}

uint32_t objw_value32(int64_t v) {
    // Accepts INT32_MIN through UINT32_MAX: -1 passes silently as 0xFFFFFFFF, while 0x100000000 is
    // reported and becomes 0.
    if (!((v <= INT32_MAX && v >= INT32_MIN) || (v >= 0 && v <= static_cast<int64_t>(UINT32_MAX)))) {
        db_assert("(val <= INT32_MAX && val >= INT32_MIN) || val <= UINT_MAX", __FILE__, __LINE__);
        alert_raise(1352 /* "truncation of operand value (0x%llx) to %d bits" */, static_cast<unsigned long long>(v),
                    32);
    }
    return static_cast<uint32_t>(v);
}

static bool write_rec(ObjWriter* w, uint8_t type, const uint8_t* body, size_t n) {
    if (objrec_write(w->fp, type, body, n)) return true;
    // Flushes ignore the returned false, so this count is what remains of their failures.
    w->writeErrors++;
    alert_raise(804 /* "write error on object file" */);
    return false;
}

bool objw_record(ObjWriter* w, uint8_t type, const std::vector<uint8_t>& body) {
    return write_rec(w, type, body.data(), body.size());
}

void objw_ident(ObjWriter* w, const ObjOrder& maps, std::string_view machine, uint8_t major, uint8_t minor) {
    std::vector<uint8_t> b;
    // A machine name is at most 500 bytes; a longer one is cut so the record
    // stays inside the body limit.
    objbody_putIdent(b, maps, machine.substr(0, 500), major, minor);
    objw_record(w, OBJ_IDENT, b);
    w->order = maps;
}

void objw_flush(ObjWriter* w, uint8_t type) {
    // Either type flushes both, so relocations never go out apart from their TEXT record.
    if (type == OBJ_TEXT || type == OBJ_RELOC) {
        objw_textFlush(w);
        return;
    }
    std::vector<uint8_t>& p = w->pending[type];
    if (p.empty()) return;
    write_rec(w, type, p.data(), p.size());
    // Cleared even after a failed write, so those entries are not tried again.
    p.clear();
}

bool objw_entry(ObjWriter* w, uint8_t type, const std::vector<uint8_t>& entry) {
    if (entry.size() > w->bodyMax || type == 0 || type > OBJ_TYPE_MAX) return false;
    std::vector<uint8_t>& p = w->pending[type];
    // An exact fit stays: with a limit of 509, 500 + 9 bytes share a record, 500 + 10 flush first.
    if (p.size() + entry.size() > w->bodyMax) objw_flush(w, type);
    p.insert(p.end(), entry.begin(), entry.end());
    return true;
}

// Must match the length objbody_putText produces without data, because data offsets are found by
// subtracting it.
static size_t text_header(const ObjWriter* w) { return 5 + w->textPsect.size(); }

static void text_begin(ObjWriter* w, uint32_t address, std::string_view psect) {
    w->textAddress = address;
    w->textPsect.assign(psect);
    std::vector<uint8_t>& t = w->pending[OBJ_TEXT];
    t.clear();
    objbody_putText(t, w->order, address, psect, nullptr, 0);
    w->textOpen = true;
}

void objw_textFlush(ObjWriter* w) {
    // The open flag decides, not the data length, so a record holding only its header is still
    // written.
    if (!w->textOpen) return;
    std::vector<uint8_t>& t = w->pending[OBJ_TEXT];
    write_rec(w, OBJ_TEXT, t.data(), t.size());
    std::vector<uint8_t>& r = w->pending[OBJ_RELOC];
    if (!r.empty()) write_rec(w, OBJ_RELOC, r.data(), r.size());
    t.clear();
    r.clear();
    w->textOpen = false;
}

size_t objw_textOffset(const ObjWriter* w) { return w->textOpen ? w->pending[OBJ_TEXT].size() - text_header(w) : 0; }

void objw_text(ObjWriter* w, uint32_t address, std::string_view psect, const uint8_t* data, size_t n) {
    if (w->textOpen && (psect != w->textPsect || address != w->textAddress + objw_textOffset(w))) objw_textFlush(w);
    if (!w->textOpen) text_begin(w, address, psect);
    // Without this return, each fresh record would have no room and the loop below would never
    // advance.
    if (text_header(w) >= w->bodyMax) return;  // a psect name this long cannot carry data
    while (n > 0) {
        std::vector<uint8_t>& t = w->pending[OBJ_TEXT];
        size_t room = w->bodyMax - t.size();
        if (room == 0) {
            // Taken before the flush, which closes the record and makes the offset 0. A record at
            // 0x100 with 500 data bytes continues at 0x2F4.
            uint32_t next = w->textAddress + static_cast<uint32_t>(objw_textOffset(w));
            objw_textFlush(w);
            text_begin(w, next, psect);
            continue;
        }
        size_t k = n < room ? n : room;
        t.insert(t.end(), data, data + k);
        data += k;
        n -= k;
    }
}

bool objw_reloc(ObjWriter* w, const std::vector<uint8_t>& entry) {
    if (entry.size() > w->bodyMax || entry.size() < 3 || !w->textOpen) return false;
    std::vector<uint8_t>& r = w->pending[OBJ_RELOC];
    if (r.size() + entry.size() > w->bodyMax) {
        uint32_t next = w->textAddress + static_cast<uint32_t>(objw_textOffset(w));
        // A copy, because text_begin assigns to textPsect and should not be handed a view of that
        // same string.
        std::string psect = w->textPsect;
        objw_textFlush(w);
        text_begin(w, next, psect);
    }
    // the entry goes in as given, then its offset field is set in place
    const size_t at = r.size();
    r.insert(r.end(), entry.begin(), entry.end());
    // The offset excludes the TEXT header: after 6 data bytes it is 6, and after the split above
    // it is 0.
    objrec_put16(w->order, r.data() + at, static_cast<uint16_t>(objw_textOffset(w)));
    return true;
}

bool objw_field(ObjWriter* w, uint32_t address, std::string_view psect, const uint8_t* bytes, size_t n,
                const std::vector<uint8_t>* reloc) {
    if (w->textOpen && (psect != w->textPsect || address != w->textAddress + objw_textOffset(w))) objw_textFlush(w);
    // objw_text would split the field across two records, so a record too full for all n bytes is
    // closed first.
    if (w->textOpen && w->pending[OBJ_TEXT].size() + n > w->bodyMax) objw_textFlush(w);
    if (!w->textOpen) text_begin(w, address, psect);
    if (text_header(w) + n > w->bodyMax) return false;
    bool ok = true;
    // Must precede the bytes, since the entry takes the current offset. If it is refused, the
    // bytes are still added and false is returned.
    if (reloc) ok = objw_reloc(w, *reloc);
    objw_text(w, address, psect, bytes, n);
    return ok;
}

void objw_fnalign(ObjWriter* w, uint16_t list, const std::vector<std::string>& names) {
    std::vector<uint8_t> b;
    auto start = [&] {
        b.clear();
        uint8_t f[2];
        objrec_put16(w->order, f, list);
        b.insert(b.end(), f, f + 2);
    };
    if (names.empty()) return;
    start();
    for (const std::string& full : names) {
        // A name is cut to 509 bytes including its NUL.
        std::string_view name = std::string_view(full).substr(0, w->bodyMax - 3);
        // The cut leaves room for the 2-byte list number and the NUL, so any name fits a freshly
        // started record and none is split.
        if (b.size() + name.size() + 1 > w->bodyMax) {
            objw_record(w, OBJ_FNALIGN, b);
            start();
        }
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    objw_record(w, OBJ_FNALIGN, b);
}

void objw_lrText(ObjWriter* w, std::string_view text) {
    std::vector<uint8_t>& p = w->pending[OBJ_LR_TEXT];
    while (!text.empty()) {
        size_t k = w->bodyMax - p.size();
        if (k > text.size()) k = text.size();
        p.insert(p.end(), text.begin(), text.begin() + static_cast<long>(k));
        text.remove_prefix(k);
        // Flushing as soon as the buffer is full keeps room above zero on the next pass, so the
        // loop always advances.
        if (p.size() >= w->bodyMax) objw_flush(w, OBJ_LR_TEXT);
    }
}

void objw_lrReloc(ObjWriter* w, uint32_t value, uint8_t kindsize, uint8_t width, const std::vector<uint8_t>& expr) {
    objw_flush(w, OBJ_LR_TEXT);
    std::vector<uint8_t> b;
    objbody_putLrreloc(b, w->order, ObjLrReloc{value, 0, kindsize, width, expr.data(), expr.size()});
    objw_record(w, OBJ_LR_RELOC, b);
}

void objw_condExpr(ObjWriter* w, const std::vector<uint8_t>& expr) {
    bool open = w->textOpen;
    // Address and psect are saved before the flush; they are used only if a record was open.
    uint32_t next = w->textAddress + static_cast<uint32_t>(objw_textOffset(w));
    std::string psect = w->textPsect;
    objw_textFlush(w);
    objw_record(w, OBJ_COND_EXPR, expr);
    if (open) text_begin(w, next, psect);
}

void objw_end(ObjWriter* w) {
    objw_textFlush(w);
    // TEXT and RELOC are already out, so this pass writes the other lists in ascending type order.
    for (int t = 1; t <= OBJ_TYPE_MAX; t++) objw_flush(w, static_cast<uint8_t>(t));
    std::vector<uint8_t> b;
    objbody_putEnd(b);
    objw_record(w, OBJ_END, b);
}
