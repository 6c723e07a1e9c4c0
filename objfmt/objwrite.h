// Object writer: turns bodies and list entries into records on a stream.
// Lists (TEXT data, RELOC, SYM, FNINFO, DABS, FNALIGN, LR_TEXT ...) are cut
// into records of at most 509 bytes of body, never splitting an entry. A
// record that cannot be written completely is reported as message 804 and
// the writer goes on with the next one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "objbody.h"
#include "objrec.h"

struct ObjWriter {
    FILE* fp = nullptr;
    ObjOrder order = objrec_defaultOrder;  // maps of the last IDENT written
    size_t bodyMax = OBJ_BODY_WRITE_MAX;
    unsigned writeErrors = 0;
    // One pending list record per record type (index = type).
    std::vector<uint8_t> pending[OBJ_TYPE_MAX + 1];
    // TEXT accumulation: address and psect of the pending TEXT record.
    uint32_t textAddress = 0;
    std::string textPsect;
    bool textOpen = false;
};

void objw_init(ObjWriter* w, FILE* fp);

// A value for a 32-bit field: one that does not fit in 32 bits (signed or
// unsigned) is cut to its low 32 bits, with warning 1352 (and the assertion
// when assertion checking is on) so the loss is not silent.
uint32_t objw_value32(int64_t value);

// Writes one record at once (one-shot bodies). Reports 804 on failure.
bool objw_record(ObjWriter* w, uint8_t type, const std::vector<uint8_t>& body);

// IDENT: written at once, and its maps become the writer's byte order.
void objw_ident(ObjWriter* w, const ObjOrder& maps, std::string_view machine, uint8_t major, uint8_t minor);
void objw_end(ObjWriter* w);  // flushes every pending list, then END

// List entries: appended to the pending record of that type, which is
// written first when the entry would not fit. An entry longer than a record
// body is refused (false) and nothing is written.
bool objw_entry(ObjWriter* w, uint8_t type, const std::vector<uint8_t>& entry);
void objw_flush(ObjWriter* w, uint8_t type);

// TEXT data: bytes continue the pending TEXT record when they follow it in
// the same psect; otherwise (or when full) a new TEXT record is begun. The
// RELOC record pending for a TEXT record is written right after it.
void objw_text(ObjWriter* w, uint32_t address, std::string_view psect, const uint8_t* data, size_t n);
// Writes the pending TEXT record (even without data) and its RELOC record.
void objw_textFlush(ObjWriter* w);
// Offset of the next TEXT byte inside the pending TEXT record.
size_t objw_textOffset(const ObjWriter* w);
// A RELOC entry for the field that the next TEXT bytes will hold: the
// writer sets the entry's offset (its first two bytes) to the position of
// the next TEXT byte. When the entry does not fit, TEXT and RELOC are written
// out first and a new empty TEXT record begins where the pending one ended.
// false (nothing written) for an entry longer than a record body.
bool objw_reloc(ObjWriter* w, const std::vector<uint8_t>& entry);
// One field: room for its n bytes is made in the TEXT record first, then its
// relocation entry (may be null) and its bytes are added, so that the entry
// always lands in the RELOC record of the TEXT record holding the field.
bool objw_field(ObjWriter* w, uint32_t address, std::string_view psect, const uint8_t* bytes, size_t n,
                const std::vector<uint8_t>* reloc);

// FNALIGN: one list, continued in further records that repeat the number.
void objw_fnalign(ObjWriter* w, uint16_t list, const std::vector<std::string>& names);
// LR_TEXT: raw listing text; a record goes out as soon as it holds 509 bytes.
void objw_lrText(ObjWriter* w, std::string_view text);
// LR_RELOC: the pending listing text is written first, so the field is
// placed relative to the text before it. `expr` ends with its code 0.
void objw_lrReloc(ObjWriter* w, uint32_t value, uint8_t kindsize, uint8_t width, const std::vector<uint8_t>& expr);
// COND_EXPR: pending TEXT and RELOC are written out, then the condition
// (ending with its code 0) as one record; TEXT goes on at the same address
// in a new record.
void objw_condExpr(ObjWriter* w, const std::vector<uint8_t>& expr);
