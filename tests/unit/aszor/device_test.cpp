// Device queries: geometry derived from the device record and the options
// (-R, -indel, --prog, --xident), DABS and DLABS entries, the answers
// without a device, and path shortening.
#include <gtest/gtest.h>

#include "aszor_state.h"
#include "chipinfo.h"
#include "device.h"
#include "srcpos.h"
#include "support.h"
#include "sym.h"

namespace {

// Checks the figures that device queries derive from the selected record and from options held
// beside it in the context. A test selects a device, changes an option and asks again, and the
// answer follows the state at that moment. Selection has to come first: without it the queries
// give fallback answers and message 814. SetUp also creates the symbol table, which the DABS and
// DLABS test needs for the symbols it binds.
class AsmDevice : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        sym_init(asz_cx());
    }
};

TEST_F(AsmDevice, PageBitsFollowRomAndPageSize) {
    ASSERT_NE(asz_select("16W1330"), nullptr);  // 8K words, pages of 2K
    EXPECT_EQ(rom_size(asz_cx().dev), 8192u);
    // 8192 words in pages of 2048 make 4 pages, which take 2 bits to number.
    EXPECT_EQ(page_bits(asz_cx().dev), 2u);
    EXPECT_EQ(page_mask(asz_cx().dev), 2047u);
    EXPECT_EQ(insn_word_mask(asz_cx().dev), 16383u);
    // Unlike page_bits, this is the width of an offset inside one bank: 7 bits cover 0x80 bytes.
    EXPECT_EQ(bank_bits(asz_cx().dev), 7u);
    EXPECT_EQ(bank_count(asz_cx().dev), 32u);
    asz_cx().dev.rom_option = 0x1000;  // smaller than the device: the device's size holds
    EXPECT_EQ(rom_size(asz_cx().dev), 8192u);
    asz_cx().dev.rom_option = 0x4000;
    EXPECT_EQ(rom_size(asz_cx().dev), 0x4000u);
    // 0x4000 words in pages of 0x800 make 8 pages, so one more bit is needed.
    EXPECT_EQ(page_bits(asz_cx().dev), 3u);

    ASSERT_NE(asz_select("12W640"), nullptr);  // 2K words in one page
    // The 0x4000 override from above must go, or it would outweigh the 2K words of this device.
    asz_cx().dev.rom_option = 0;
    EXPECT_EQ(page_bits(asz_cx().dev), 0u);
    ASSERT_NE(asz_select("12W310"), nullptr);
    EXPECT_EQ(insn_word_mask(asz_cx().dev), 4095u);
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmDevice, PageBudget) {
    ASSERT_NE(asz_select("16W1330"), nullptr);
    EXPECT_EQ(page_budget(asz_cx().dev), 4096u) << "no --prog, no -indel: two bytes a word of one page";
    asz_cx().dev.indel = true;
    // One page is 2048 words, or 4096 bytes, and -indel holds back 512 of them.
    EXPECT_EQ(page_budget(asz_cx().dev), 4096u - 512);
    asz_cx().dev.indel = false;
    dev_prog_option(asz_cx().dev, "--prog=0-255");  // 256 words free: 512 bytes, at the minimum
    EXPECT_EQ(page_budget(asz_cx().dev), 512u);
    asz_resetModules();  // a fresh device record (and context)
    asz_select("16W1330");
    dev_prog_option(asz_cx().dev, "--prog=0-31,256-2047");  // smallest free range 32 words = 64 bytes
    EXPECT_EQ(page_budget(asz_cx().dev), 4096u - 64);
    asz_resetModules();  // a fresh device record (and context)
    // The warning comes once per source position, so this test needs a file name that no other
    // test has used.
    asz_cx().pos.file = "device_test_budget";
    EXPECT_EQ(page_budget(asz_cx().dev), 2u) << "no device";
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{814});
}

TEST_F(AsmDevice, NamesAndQueriesWithoutADevice) {
    asz_cx().pos.file = "device_test_no_device";  // a position of its own for the once-only warning
    EXPECT_STREQ(chip_name(asz_cx().dev), "none");
    EXPECT_FALSE(chip_is_e14(asz_cx().dev));
    EXPECT_EQ(chip_arch(asz_cx().dev), 0u);
    // Three queries ran without a device, but they share one position and so produce one message.
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{814}) << "once per source position";

    asz_reset();
    ChipInfo* c = asz_select("12W640");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(chip_ident_name(asz_cx().dev), "12W640");
    asz_cx().dev.xident = true;
    EXPECT_STREQ(chip_ident_name(asz_cx().dev), "12W640:ZOR14:ISA=STD");
    static const ArchEntry unknown{0x4000, "?"};
    const ArchEntry* saved = c->c_arch;
    c->c_arch = &unknown;
    // An unrecognised architecture value prints as none; the entry's own name "?" is not used.
    EXPECT_STREQ(chip_ident_name(asz_cx().dev), "12W640:none:ISA=STD");
    // The queries below read the same record, so its real architecture entry goes back first.
    c->c_arch = saved;
    EXPECT_TRUE(chip_is_14(asz_cx().dev) && chip_is_14any(asz_cx().dev) && !chip_is_14e(asz_cx().dev) && !chip_is_12any(asz_cx().dev));
    EXPECT_TRUE(chip_in_config(asz_cx().dev, 0x2007));
    EXPECT_FALSE(chip_in_config(asz_cx().dev, 0x2008));
    EXPECT_TRUE(chip_in_idloc(asz_cx().dev, 0x2003));
    EXPECT_EQ(chip_config_base(asz_cx().dev), 0x2007u);
    EXPECT_EQ(chip_idloc_base(asz_cx().dev), 0x2000u);
    EXPECT_EQ(select_chip(asz_cx().dev, "NOSUCHDEVICE"), 0);
    EXPECT_EQ(asz_cx().dev.chip, c) << "a device not found leaves the selection";
}

TEST_F(AsmDevice, DabsAndDlabs) {
    asm_sym* buf = sym_enter(asz_cx(), "buf", SYM_ORDINARY);
    ASSERT_NE(asz_select("12W640"), nullptr);
    // This device refuses the request with 849 and records nothing; the same arguments succeed on
    // 16W1330 below.
    dlabs_enter(asz_cx().dev, 'D', 0x2000, 0x60, buf);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{849});
    EXPECT_TRUE(asz_cx().dev.dabs.empty());

    asz_reset();
    sym_init(asz_cx());
    buf = sym_enter(asz_cx(), "buf", SYM_ORDINARY);
    ASSERT_NE(asz_select("16W1330"), nullptr);  // 80 bytes of RAM a bank from 0x20, linear from 0x2000
    dlabs_enter(asz_cx().dev, 'D', 0x2000, 0x60, buf);
    // The 0x60 bytes are split over banks: 0x50 fill the RAM of the first bank from 0x20, and the
    // other 0x10 start at 0xA0 in the next. A third entry of size 0 holds the name at the linear
    // address.
    ASSERT_EQ(asz_cx().dev.dabs.size(), 3u);
    EXPECT_EQ(asz_cx().dev.dabs[0].address, 0x20u);
    EXPECT_EQ(asz_cx().dev.dabs[0].size, 0x50u);
    EXPECT_EQ(asz_cx().dev.dabs[1].address, 0xA0u);
    EXPECT_EQ(asz_cx().dev.dabs[1].size, 0x10u);
    EXPECT_EQ(asz_cx().dev.dabs[2].address, 0x2000u);
    EXPECT_EQ(asz_cx().dev.dabs[2].size, 0u);
    EXPECT_EQ(asz_cx().dev.dabs[2].name, "buf");
    EXPECT_EQ(buf->s_val.v_rtype, RT_ABS);
    EXPECT_EQ(buf->s_val.v_offs, 0x2000);
    // Binding clears SF_UNDEF, so the symbol counts as defined from here on.
    EXPECT_EQ(buf->s_flags & (SF_UNDEF | SF_GLOBAL | SF_DABS), SF_GLOBAL | SF_DABS);
    EXPECT_EQ(buf->s_refcnt, 1);

    // a banked address binds at its linear address
    asm_sym* b2 = sym_enter(asz_cx(), "b2", SYM_ORDINARY);
    dlabs_enter(asz_cx().dev, 'D', 0xA4, 4, b2);
    // 0xA4 lies 4 bytes into the RAM of the second bank, and the first bank accounts for 0x50
    // linear bytes: 0x2000 + 0x50 + 4 = 0x2054.
    EXPECT_EQ(asz_cx().dev.dabs.back().address, 0x2054u);
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmDevice, ShortPaths) {
    const char* inst = "/opt/qvt_unit/v2.32/zor";
    asz_cx().dev.inst_dir = inst;
    const std::string inside = std::string(inst) + "//zor/sources/startup.as";
    // This compares pointers, not text: with shortening off, the very pointer passed in must come
    // back.
    EXPECT_EQ(util_shortPath(asz_cx().dev, inside.c_str()), inside.c_str()) << "shortening off";
    util_setShortPaths(asz_cx().dev, true);
    // Both slashes after the installation directory are dropped, so the result does not start with
    // one.
    EXPECT_STREQ(util_shortPath(asz_cx().dev, inside.c_str()), "zor/sources/startup.as");
    EXPECT_STREQ(util_shortPath(asz_cx().dev, "relative/a.as"), "relative/a.as");
    // This path begins with the same characters but names another directory, zorx, so a plain
    // prefix match is not enough to shorten it.
    const std::string sibling = std::string(inst) + "x/a.as";
    EXPECT_STREQ(util_shortPath(asz_cx().dev, sibling.c_str()), sibling.c_str());
}

}  // namespace
