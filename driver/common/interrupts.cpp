// Interrupt set-up: --undefints and --runtime=ivt settled for the chip, the
// code generator's two options, and the IVT placements of the final link.
#include "interrupts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "qvt/pro/chip.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "strcache.h"

namespace {

struct InterruptState {
    uint64_t ivt_address = 0;             // chosen IVT address, 0 when none
    const char* undefints_text = nullptr; // built on first use
    const char* ivtinit_text = nullptr;   // built on first use
};
InterruptState st;

const char* undefints_word(uint64_t v) {
    switch (v) {
    case UNDEF_RESET: return "reset";
    case UNDEF_SWBP: return "swbp";
    case UNDEF_SELFJMP: return "selfjmp";
    default: return "ignore";
    }
}

void settle_undefints(const ChipInfo* chip, DriverState& d) {
    if (chipinfo_isArch(chip, ARCH_ZOR12 | ARCH_ZOR12E)) {
        if (d.undefints == UNDEF_RESET || d.undefints == UNDEF_SWBP || d.undefints == UNDEF_SELFJMP)
            alert_raise(1313 /* "%s sub-options (\"%s\") ignored" */, "undefints", undefints_word(d.undefints));
        d.undefints = UNDEF_IGNORE;
        return;
    }
    // This runs after every option: a -G read with them has already made an
    // unset word swbp on vectored devices, and only a word still unset is
    // filled here.
    if (d.undefints == 0) d.undefints = chipinfo_isArch(chip, ARCH_ZOR18V) ? UNDEF_RESET : UNDEF_IGNORE;
    const bool jumps_to_itself =
        !chipinfo_isArch(chip, ARCH_ZOR18 | ARCH_ZOR18X | ARCH_ZOR18V | ARCH_ZOR14E | ARCH_ZOR14EX);
    if (jumps_to_itself && (d.undefints == UNDEF_RESET || d.undefints == UNDEF_SWBP)) d.undefints = UNDEF_SELFJMP;
}

// A whole number in any C base, nothing after it.
bool whole_number(const char* text, unsigned long long* out) {
    if (!*text) return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtoull(text, &end, 0);
    return errno == 0 && *end == '\0' && text[0] != '-' && text[0] != '+';
}

void settle_ivt(const ChipInfo* chip, DriverState& d) {
    if (!(d.runtime & RUNTIME_IVT) || d.ivt_text.empty()) return;
    const char* text = cache_string(d.ivt_text.c_str());
    if (!chipinfo_isArch(chip, ARCH_ZOR18V)) {
        alert_raise(1309 /* "ignoring invalid runtime \"%s\" sub-option argument (%s) using default" */, "ivt", text);
        d.runtime &= ~RUNTIME_IVT;
        return;
    }
    unsigned long long address = 0;
    if (!whole_number(text, &address)) {
        alert_raise(2021 /* "invalid runtime \"%s\" sub-option argument (%s) " */, "ivt", text);
        d.runtime &= ~RUNTIME_IVT;
        return;
    }
    if (address >= chip_ivtBaseDefault(chip)) st.ivt_address = address;
    else alert_raise(2022 /* "runtime sub-option \"ivt\" specifies a base address (0x%lX) not supported by this device" */,
                     (unsigned long)address);
}

}  // namespace

void interrupts_setup() {
    DriverState& d = drv();
    if (!d.chip) return;
    settle_undefints(d.chip, d);
    settle_ivt(d.chip, d);
}

const char* undefints_option() {
    if (!st.undefints_text) st.undefints_text = cache_sprintf("--undefints=%s", undefints_word(drv().undefints));
    return st.undefints_text;
}

const char* ivtinit_option() {
    if (st.ivtinit_text) return st.ivtinit_text;
    if (!(drv().runtime & RUNTIME_IVT)) st.ivtinit_text = cache_string("--ivtinit=none");
    else if (!st.ivt_address) st.ivtinit_text = cache_string("--ivtinit=default");
    else st.ivtinit_text = cache_sprintf("--ivtinit=%llX", (unsigned long long)st.ivt_address);
    return st.ivtinit_text;
}

uint64_t ivt_address() { return st.ivt_address; }

void ivt_link_options(arglist* list, Vector* symbols) {
    for (uint32_t i = 0; i < vec_size(symbols); i++) {
        const char* name = static_cast<const char*>(vec_elementAt(symbols, i));
        const size_t n = std::strlen(name);
        if (n <= 5 + 5 || std::strncmp(name, "ivt0x", 5) != 0 || std::strcmp(name + n - 5, "_base") != 0) continue;
        const std::string digits(name + 5, n - 10);
        if (digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
        arglist_addf(list, "-pivt0x%lX=0%lXh", v, v);
    }
}

void interrupts_reset() { st = InterruptState{}; }
