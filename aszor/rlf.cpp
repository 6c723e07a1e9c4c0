// The relocatable listing file.
#include "rlf.h"

#include <vector>

#include "alert.h"
#include "objout.h"
#include "osdep_out.h"

namespace {

// Writes one output file through a single record writer, both held in the state the caller passes.
// A null file handle turns text, field, ident and close calls into no-ops, so a failed open needs
// no test by callers. Text and fields go out in call order, and closing removes a file whose
// writes failed.
constexpr const char* kMachine = "Korvel ZOR";

}  // namespace

RlfState::~RlfState() {
    if (fp) std::fclose(fp);  // a run that ended early
}

void rlf_open(RlfState& rlf, const char* name) {
    rlf.fp = osdep_outOpen(name, "wb");
    if (!rlf.fp) {
        // the assembly goes on without the relocatable listing
        alert_raise(461 /* "can't create %s file \"%s\"" */, "relocatable list", name);
        return;
    }
    // Only the pointer is kept: the string must live until rlf_close, which may remove the file by
    // it.
    rlf.name = name;
    objw_init(&rlf.writer, rlf.fp);
    rlf_ident(rlf);
}

bool rlf_is_open(const RlfState& rlf) { return rlf.fp != nullptr; }

void rlf_ident(RlfState& rlf) {
    if (!rlf.fp) return;
    // Pending text goes out first, so it stays ahead of the new IDENT.
    objw_flush(&rlf.writer, OBJ_LR_TEXT);
    objw_ident(&rlf.writer, objrec_defaultOrder, kMachine, 3, 11);
}

void rlf_text(RlfState& rlf, std::string_view text) {
    if (rlf.fp) objw_lrText(&rlf.writer, text);
}

void rlf_field(RlfState& rlf, const asm_val& operand, uint32_t known, int width_bits, int chars) {
    if (!rlf.fp) return;
    std::vector<uint8_t> stream;
    if (!objout_stream(rlf.writer.order, operand, stream)) return;
    const bool bytes = width_bits % 8 == 0;
    const int size = bytes ? width_bits / 8 : width_bits;
    // The low nibble is the size, in bytes or else bits: 16 bits give 0x32, 14 bits give 0xFE.
    const uint8_t kindsize = uint8_t((bytes ? 0x30 : 0xF0) | (size & 0xF));
    objw_lrReloc(&rlf.writer, known, kindsize, uint8_t(chars & 0xF), stream);
}

void rlf_close(RlfState& rlf) {
    if (!rlf.fp) return;
    objw_end(&rlf.writer);
    // The close comes first in the test, so it runs even after a write error.
    const bool bad = osdep_outClose(rlf.fp) != 0 || rlf.writer.writeErrors;
    // Cleared so the destructor does not close it again.
    rlf.fp = nullptr;
    if (!bad) return;
    osdep_outRemove(rlf.name);
    alert_raise(804 /* "write error on object file" */);
}
