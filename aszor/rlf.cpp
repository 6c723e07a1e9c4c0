// The relocatable listing file.
#include "rlf.h"

#include <vector>

#include "alert.h"
#include "objout.h"
#include "osdep_out.h"

RlfState rlf_state;

namespace {

constexpr const char* kMachine = "Korvel ZOR";

}  // namespace

void rlf_reset() {
    if (rlf_state.fp) std::fclose(rlf_state.fp);
    rlf_state = RlfState{};
}

void rlf_open(const char* name) {
    rlf_state.fp = osdep_outOpen(name, "wb");
    if (!rlf_state.fp) {
        // the assembly goes on without the relocatable listing
        alert_raise(461 /* "can't create %s file \"%s\"" */, "relocatable list", name);
        return;
    }
    rlf_state.name = name;
    objw_init(&rlf_state.writer, rlf_state.fp);
    rlf_ident();
}

bool rlf_is_open() { return rlf_state.fp != nullptr; }

void rlf_ident() {
    if (!rlf_state.fp) return;
    objw_flush(&rlf_state.writer, OBJ_LR_TEXT);
    objw_ident(&rlf_state.writer, objrec_defaultOrder, kMachine, 3, 11);
}

void rlf_text(std::string_view text) {
    if (rlf_state.fp) objw_lrText(&rlf_state.writer, text);
}

void rlf_field(const asm_val& operand, uint32_t known, int width_bits, int chars) {
    if (!rlf_state.fp) return;
    std::vector<uint8_t> stream;
    if (!objout_stream(operand, stream)) return;
    const bool bytes = width_bits % 8 == 0;
    const int size = bytes ? width_bits / 8 : width_bits;
    const uint8_t kindsize = uint8_t((bytes ? 0x30 : 0xF0) | (size & 0xF));
    objw_lrReloc(&rlf_state.writer, known, kindsize, uint8_t(chars & 0xF), stream);
}

void rlf_close() {
    if (!rlf_state.fp) return;
    objw_end(&rlf_state.writer);
    const bool bad = osdep_outClose(rlf_state.fp) != 0 || rlf_state.writer.writeErrors;
    rlf_state.fp = nullptr;
    if (!bad) return;
    osdep_outRemove(rlf_state.name);
    alert_raise(804 /* "write error on object file" */);
}
