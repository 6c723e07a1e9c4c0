// The keyword tables: every word of every table found again through the
// hashed lookup in any case, the early reject, the psect-name exception for
// "config", the LIST-option modes, instruction availability per device and
// the reverse lookup of a node's mnemonic.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "aszor_state.h"
#include "keyword.h"
#include "node.h"
#include "support.h"
#include "token.h"

namespace {

class AsmKeyword : public ::testing::Test {
protected:
    void SetUp() override { asz_reset(); }
};

using LookupFn = int (*)(KwState&, const char*);

struct TableCase {
    KwTable table;
    LookupFn lookup;
    size_t words;
    uint32_t slots;
};

const TableCase kTables[] = {
    {KW_MAIN, kw_lookup_main, 165, 331},      {KW_PSECTFLAG, kw_lookup_psectflag, 28, 59},
    {KW_OPT, kw_lookup_opt, 17, 43},          {KW_ASMOPT, kw_lookup_asmopt, 4, 11},
    {KW_DEBUGSRC, kw_lookup_debugsrc, 4, 11}, {KW_LISTOPT, kw_lookup_listopt, 8, 17},
};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string mixed(std::string s) {
    for (size_t i = 0; i < s.size(); i += 2) s[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

TEST_F(AsmKeyword, EveryWordOfEveryTableIsFound) {
    for (const TableCase& t : kTables) {
        std::span<const KwRecord> words = kw_words(t.table);
        EXPECT_EQ(words.size(), t.words) << "table " << t.table;
        EXPECT_EQ(kw_slots(t.table), t.slots);
        for (const KwRecord& r : words) {
            for (const std::string& w : {std::string(r.name), upper(r.name), mixed(r.name)}) {
                asz_cx().kw.subcode = 0xFFFF;
                EXPECT_EQ(t.lookup(asz_cx().kw, w.c_str()), r.token) << w;
                // the word listed twice is met at its first record
                const bool second_include = std::string(r.name) == "include" && r.subcode == 1 && t.table == KW_MAIN;
                if (t.table != KW_LISTOPT) {
                    EXPECT_EQ(asz_cx().kw.subcode, second_include ? 0 : r.subcode) << w;
                }
            }
        }
    }
}

TEST_F(AsmKeyword, WordsThatAreNoKeywords) {
    for (const char* w : {"movlw9", "movlwx", "xyz", "", "gotoo", "addwf_", "9nop", "a_very_long_non_keyword"})
        EXPECT_EQ(kw_lookup_main(asz_cx().kw, w), -1) << w;
    // the position table alone rejects movlw9 (no word has a digit at position 5)
    EXPECT_TRUE(kw_position_rejects("movlw9"));
    EXPECT_FALSE(kw_position_rejects("movlw"));
    for (const char* w : {"mov", "addl", "incfs"}) {  // absent, found so by the probe
        EXPECT_FALSE(kw_position_rejects(w)) << w;
        EXPECT_EQ(kw_lookup_main(asz_cx().kw, w), -1) << w;
    }
    // each table knows only its own words
    EXPECT_EQ(kw_lookup_psectflag(asz_cx().kw, "movlw"), -1);
    EXPECT_EQ(kw_lookup_main(asz_cx().kw, "reloc"), -1);
    EXPECT_EQ(kw_lookup_opt(asz_cx().kw, "psect"), -1);
    EXPECT_EQ(kw_lookup_asmopt(asz_cx().kw, "c"), -1);
    EXPECT_EQ(kw_lookup_debugsrc(asz_cx().kw, "on"), -1);
    EXPECT_EQ(kw_lookup_listopt(asz_cx().kw, "q"), -1);
}

TEST_F(AsmKeyword, ConfigIsANameWherePsectNamesGo) {
    EXPECT_EQ(kw_lookup_main(asz_cx().kw, "config"), int(T_CONFIG));
    asz_cx().kw.psect_name_expected = true;
    EXPECT_EQ(kw_lookup_main(asz_cx().kw, "CONFIG"), -1);
    EXPECT_EQ(kw_lookup_main(asz_cx().kw, "psect"), 330);
}

TEST_F(AsmKeyword, ClassMaskAndProcessorNames) {
    kw_lookup_main(asz_cx().kw, "addfsr");
    EXPECT_EQ(asz_cx().kw.class_mask, CM_14E);
    kw_lookup_main(asz_cx().kw, "w");  // operand words leave the mask alone
    EXPECT_EQ(asz_cx().kw.class_mask, CM_14E);
    asz_cx().kw.processor_mode = true;
    EXPECT_EQ(kw_lookup_listopt(asz_cx().kw, "16w1330"), int(T_PROCNAME));
    EXPECT_STREQ(asz_cx().kw.value, "16W1330");
}

// Which architectures accept which instructions: the device files cover
// ZOR12 (12w310), ZOR12E (12w416), ZOR12IE (12w621), ZOR14 (12w640),
// ZOR14E (16w1330) and ZOR14EX (16w18320).
TEST_F(AsmKeyword, InstructionAvailabilityPerDevice) {
    const char* devices[] = {"12W310", "12W416", "12W621", "12W640", "16W1330", "16W18320"};
    const struct {
        const char* word;
        const char* accepted;  // one letter per device: y accepted, n 849
    } cases[] = {
        {"movlw", "yyyyyy"}, {"tris", "yyynnn"},   {"option", "yyynnn"}, {"return", "nnyyyy"},
        {"retfie", "nnyyyy"}, {"addlw", "nnnyyy"}, {"addfsr", "nnnnyy"}, {"movlb", "nyynyy"},
        {"trap", "nnnyyy"},  {"bra", "nnnnyy"},
    };
    for (int d = 0; d < 6; ++d) {
        ASSERT_NE(asz_select(devices[d]), nullptr) << devices[d];
        for (const auto& c : cases) {
            asz_reset();
            asz_select(devices[d]);
            ASSERT_GT(kw_lookup_main(asz_cx().kw, c.word), 0);
            check_insn_available(asz_cx().dev, asz_cx().kw);
            EXPECT_EQ(asz_raised(849), c.accepted[d] == 'n') << c.word << " on " << devices[d];
        }
    }
}

TEST_F(AsmKeyword, ReverseLookupGivesTheFirstListedWord) {
    const struct {
        uint32_t token;
        uint16_t subcode;
        const char* name;
    } cases[] = {
        {266, 24, "rrf"},  // written rrcf
        {266, 26, "rlf"},  // written rlcf
        {411, 3, "eq"},    // written =
        {303, 0, "include"}, {303, 1, "include"}, {315, 2304, "call"}, {311, 23, "bra"}, {320, 255, "nop2"},
    };
    asm_node n{};
    for (const auto& c : cases) {
        n.op_type = c.token;
        n.op_subcode = c.subcode;
        EXPECT_STREQ(kw_name_of(&n), c.name);
    }
    kw_lookup_main(asz_cx().kw, "rrcf");
    n.op_type = 266;
    n.op_subcode = asz_cx().kw.subcode;
    EXPECT_STREQ(kw_name_of(&n), "rrf");
    EXPECT_TRUE(asz_messages().empty());
    n.op_type = 999;
    EXPECT_STREQ(kw_name_of(&n), "");
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{992});
}

}  // namespace
