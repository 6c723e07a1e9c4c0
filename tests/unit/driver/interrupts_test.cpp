// --undefints and --runtime=ivt settled for staged chips of each kind, the
// code generator's two options, and the IVT placements of the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arglist.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "interrupts.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"

namespace {
// Settles the words for `chip` and prints the two options.
ChildRun settle(const char* chip, uint64_t undefints, bool ivt, const char* ivt_text) {
    // Runs in a child, so the changes to the driver state end with it. The chip, the given words
    // and the IVT text must all be in place before interrupts_setup, which settles them. Both
    // options are printed on one line, so a test can match the pair as a single text.
    return isolated([=] {
        use_staged_data();
        DriverState& d = drv();
        d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
        d.undefints = undefints;
        if (ivt) d.runtime |= RUNTIME_IVT;
        d.ivt_text = ivt_text;
        interrupts_setup();
        std::printf("%s %s\n", undefints_option(), ivtinit_option());
    });
}
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
}  // namespace

// A given value of 0 stands for no request: 12w416 then gets "ignore" silently, while asking it
// for reset gives the same option plus the warning. On 12w640 and 12w621 the request is replaced
// by selfjmp without a warning. IVT is left off throughout, so the second option must be "none".
TEST(Interrupts, UndefintsByChip) {
    struct Case {
        const char* chip;
        uint64_t given;
        const char* option;
        bool warned;  // 1313
    } cases[] = {
        {"12w310", UNDEF_SWBP, "--undefints=ignore", true},  // baseline: always ignore
        {"12w416", UNDEF_RESET, "--undefints=ignore", true},
        {"12w416", 0, "--undefints=ignore", false},
        {"18w5640", 0, "--undefints=reset", false},  // ZOR18V default
        {"18w2410", 0, "--undefints=ignore", false},
        {"18w2410", UNDEF_SWBP, "--undefints=swbp", false},
        {"16w1330", UNDEF_RESET, "--undefints=reset", false},  // ZOR14E keeps it
        {"12w640", UNDEF_RESET, "--undefints=selfjmp", false},  // others jump to themselves
        {"12w621", UNDEF_SWBP, "--undefints=selfjmp", false},
    };
    for (const Case& c : cases) {
        ChildRun r = settle(c.chip, c.given, false, "");
        EXPECT_TRUE(has(r.out, std::string(c.option) + " --ivtinit=none")) << c.chip << "\n" << r.out;
        // Compares both ways: the warning has to appear where it is expected and stay away
        // elsewhere.
        EXPECT_EQ(has(r.out, "sub-options"), c.warned) << c.chip << "\n" << r.out;
    }
}

// The base is read with C prefixes and written back in hexadecimal without one, so 0x10 and octal
// 020 both give 10. An unsupported address such as 0x4 falls back to "default", but text that is
// not a number, or has junk after it, gives "none". 18w2410 takes no address: an empty text gives
// "default", a given one is ignored with a message and gives "none".
TEST(Interrupts, IvtBase) {
    struct Case {
        const char* chip;
        bool ivt;
        const char* text;
        const char* option;
        const char* message;  // "" for none
    } cases[] = {
        {"18w5640", true, "0x10", "--ivtinit=10", ""},
        {"18w5640", true, "8", "--ivtinit=8", ""},  // the default base itself
        {"18w5640", true, "", "--ivtinit=default", ""},
        {"18w5640", true, "0x4", "--ivtinit=default", "base address (0x4) not supported"},
        {"18w5640", true, "abc", "--ivtinit=none", "invalid runtime \"ivt\" sub-option argument (abc)"},
        {"18w5640", true, "0x10z", "--ivtinit=none", "sub-option argument (0x10z)"},
        {"18w5680", true, "020", "--ivtinit=10", ""},  // octal, on ZOR18XV
        {"18w2410", true, "0x10", "--ivtinit=none", "ignoring invalid runtime \"ivt\" sub-option argument (0x10)"},
        {"18w2410", true, "", "--ivtinit=default", ""},
    };
    for (const Case& c : cases) {
        ChildRun r = settle(c.chip, 0, c.ivt, c.text);
        EXPECT_TRUE(has(r.out, c.option)) << c.chip << " " << c.text << "\n" << r.out;
        if (*c.message) {
            EXPECT_TRUE(has(r.out, c.message)) << c.text << "\n" << r.out;
        } else {
            EXPECT_FALSE(has(r.out, "sub-option")) << c.text << "\n" << r.out;
        }
    }
}

// A symbol counts only if it has hex digits between "ivt0x" and a final "_base"; no digits, "zz"
// and the longer ending "_bases" are passed over.
TEST(Interrupts, LinkPlacesEveryIvtBaseSymbol) {
    ChildRun r = isolated([] {
        drv_makeLists();
        Vector* names = vec_new();
        for (const char* n : {"ivt0x8_base", "_main", "ivt0x3f00_base", "ivt0x_base", "ivt0xzz_base", "ivt0x10_bases"})
            vec_add(names, n);
        arglist* a = arglist_new(PASS_LINKER);
        ivt_link_options(a, names);
        for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
            std::printf("%s\n", static_cast<arglist_entry*>(llist_value(n))->text);
    });
    // Digits are put in upper case, and the address gets a leading 0 and a trailing h: 3f00
    // becomes 03F00h. Comparing the whole output also shows that the other names add nothing.
    EXPECT_EQ(r.out, "-pivt0x8=08h\n-pivt0x3F00=03F00h\n");
}
