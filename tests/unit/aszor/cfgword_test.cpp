// The CONFIG directive and the configuration-word and ID-location psects on
// every device with configuration data: defaults, settings, conflicting
// settings, literal registers, ID locations and the control words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aszor_state.h"
#include "cfgdata.h"
#include "cfgword.h"
#include "device.h"
#include "node.h"
#include "support.h"
#include "sym.h"

namespace {

using Msgs = std::vector<unsigned>;

// Parses CONFIG directives against real device data, has the result turned into psects and
// compares the emitted words with the device's own register list. device() selects a part, loads
// its configuration file and returns a snapshot of the registers as Reg records. A test then
// parses source, calls cfg_make_psects and reads the outcome back through words() and
// psect_named(), in that order. Where a test loops over devices, its expected counts and addresses
// come from the snapshot, so one body serves parts with different register layouts.
struct Reg {
    std::string name;
    uint64_t address, mask, dflt;
    std::string setting, value1, value2;  // first setting and two of its values, or empty
    bool idloc;
};

class AsmConfig : public ::testing::Test {
protected:
    void TearDown() override { cfg_free(nullptr); }

    // Selects a device with its configuration data; the device's registers in address order.
    std::vector<Reg> device(const char* name) {
        asz_reset();
        asz_select(name);
        std::string lower = name;
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // cfg_load takes no argument, so the file is named here first, with the device name in
        // lower case, as in 16w1330.cfgdata.
        cfg_free((QV_SOURCE_DIR "/dat/cfgdata/" + lower + ".cfgdata").c_str());
        std::vector<Reg> regs;
        cfg_load();
        cfg_sortRegisters();
        while (ConfigRegister* r = cfg_nextRegister()) {
            // Names are copied into strings, so a Reg stays usable after device() runs again and
            // loads the data anew.
            Reg g{cfg_register_name(r), r->cr_address, r->cr_mask, r->cr_default, "", "", "", chip_in_idloc(asz_cx().dev, r->cr_address)};
            // Only the first setting is looked at. A register without settings leaves all three
            // strings empty, and a first setting with fewer than two values leaves value1 and
            // value2 empty, which callers test for.
            if (Vector* s = cfg_register_settings(r); s && vec_size(s)) {
                auto* set = static_cast<ConfigSetting*>(vec_elementAt(s, 0));
                g.setting = cfg_get_setting_name(set);
                if (vec_size(set->cs_values) >= 2) {
                    g.value1 = cfg_get_value_name(static_cast<ConfigValue*>(vec_elementAt(set->cs_values, 0)));
                    g.value2 = cfg_get_value_name(static_cast<ConfigValue*>(vec_elementAt(set->cs_values, 1)));
                }
            }
            regs.push_back(g);
        }
        return regs;
    }
    // (address, value) of every word a psect holds.
    std::vector<std::pair<uint64_t, uint64_t>> words(const char* psect) {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        asm_sym* p = psect_named(psect);
        // A missing psect and an empty one both give an empty list; tests that must tell them
        // apart call psect_named.
        if (!p || !p->s_psect.p_node) return out;
        uint64_t address = 0;
        // The walk skips the head node and ends at null or at a node of type 0.
        for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type; n = n->op_next) {
            // A 327 node sets the address and a 261 node supplies a word. The address does not
            // advance between words, so each word needs a 327 node of its own to be reported at
            // the right place.
            if (n->op_type == 327) address = n->op_value;
            if (n->op_type == 261) out.emplace_back(address, uint64_t(n->op_data->value.v_offs));
        }
        return out;
    }
    static asm_sym* psect_named(const char* name) {
        for (psect_list* pl : asz_cx().node.ps_list)
            if (std::string(pl->pl_sym->s_name) == name) return pl->pl_sym;
        return nullptr;
    }
    static unsigned count(const Msgs& m, unsigned n) { return unsigned(std::count(m.begin(), m.end(), n)); }
};

const char* const kDevices[] = {"10W102", "12W310", "12W416", "12W621", "12W640", "16W1330",
                                "16W18320", "16W724", "18W2410", "18W4622", "18W5640", "18W5680", "18W87J5"};

TEST_F(AsmConfig, NothingProgrammedMakesNoPsect) {
    for (const char* d : kDevices) {
        device(d);
        asz_parse("\tnop\n");
        cfg_make_psects(asz_cx());
        EXPECT_EQ(psect_named("config"), nullptr) << d;
        EXPECT_EQ(psect_named("idloc"), nullptr) << d;
    }
}

TEST_F(AsmConfig, OneSettingEmitsEveryConfigurationWord) {
    for (const char* d : kDevices) {
        const std::vector<Reg> regs = device(d);
        const Reg* first = nullptr;
        unsigned configs = 0, with_settings = 0;
        for (const Reg& r : regs)
            if (!r.idloc) {
                ++configs;
                if (!r.setting.empty()) {
                    ++with_settings;
                    // The register must offer two values, because the second half of the loop sets
                    // both to provoke a conflict.
                    if (!first && !r.value2.empty()) first = &r;
                }
            }
        ASSERT_NE(first, nullptr) << d;
        asz_parse("\tconfig " + first->setting + " = " + first->value2 + "\n");
        cfg_make_psects(asz_cx());
        const Msgs m = asz_messages();
        // Registers without settings are left out of the count and the programmed one is
        // subtracted: four registers with settings would give three warnings.
        EXPECT_EQ(count(m, 1311), with_settings - 1) << d << ": a warning for each word left to defaults";
        const auto w = words("config");
        ASSERT_EQ(w.size(), configs) << d;
        for (const Reg& r : regs)
            if (!r.idloc && &r != first) {
                bool found = false;
                // found takes the result of the value comparison, so the check fails both when no
                // word has this address and when the word differs from the default. Defaults are
                // cut to the instruction width first; with a mask of 4095, 0xFFFF would be
                // expected as 0xFFF.
                for (const auto& [a, v] : w)
                    if (a == r.address) found = v == (r.dflt & insn_word_mask(asz_cx().dev));
                EXPECT_TRUE(found) << d << " " << r.name << " keeps its default";
            }
        EXPECT_EQ(words("idloc").size(), 0u) << d << ": ID locations stay off by default";
        asm_sym* p = psect_named("config");
        // Masking with the three flags keeps other bits in s_flags from affecting the comparison.
        EXPECT_EQ(p->s_flags & (SF_ABS | SF_OVRLD | SF_GLOBAL), uint64_t(SF_ABS | SF_OVRLD | SF_GLOBAL));
        EXPECT_EQ(p->s_psect.p_space, 4);
        EXPECT_EQ(p->s_psect.p_delta, 2);
        EXPECT_STREQ(p->s_psect.p_class->s_name, "CONFIG");

        // Selecting the device again clears the first parse. The new register list is dropped, so
        // first still points into regs.
        device(d);
        asz_parse("\tconfig " + first->setting + " = " + first->value1 + ", " + first->setting + " = " + first->value2 + "\n");
        EXPECT_EQ(count(asz_messages(), 1389), 1u) << d << ": a conflicting setting";
    }
}

TEST_F(AsmConfig, IdLocationsAndLiteralRegisters) {
    for (const char* d : kDevices) {
        const std::vector<Reg> regs = device(d);
        const Reg* id = nullptr;
        unsigned ids = 0;
        for (const Reg& r : regs)
            if (r.idloc) {
                ++ids;
                if (!id) id = &r;
            }
        // A device without ID-location registers has nothing to check here.
        if (!id) continue;
        asz_parse("\tconfig " + id->name + " = 5\n");
        cfg_make_psects(asz_cx());
        EXPECT_TRUE(asz_messages().empty()) << d;
        EXPECT_EQ(words("idloc"), (std::vector<std::pair<uint64_t, uint64_t>>{{id->address, 5}}))
            << d << ": ID-location defaults are off from the start";

        device(d);
        asz_parse("\tconfig default_idlocs = auto, " + id->name + " = 5\n");
        cfg_make_psects(asz_cx());
        const auto w = words("idloc");
        ASSERT_EQ(w.size(), ids) << d << ": default_idlocs auto fills the other ID locations";
        // regs is in address order, so id is the lowest ID location, and its literal 5 is expected
        // as the first word ahead of the defaults.
        EXPECT_EQ(w[0], std::make_pair(id->address, uint64_t(5))) << d;
        EXPECT_EQ(psect_named("idloc")->s_psect.p_space, 5);
        EXPECT_EQ(psect_named("config"), nullptr) << d << ": configuration words were not specified";
    }
}

TEST_F(AsmConfig, ControlWordsAndMessages) {
    const std::vector<Reg> regs = device("16W1330");
    asz_parse("\tconfig default_configs = ALWAYS\n"
              "\tconfig default_idlocs = 1\n"
              "\tconfig apply_mask = off, pad_punits = sometimes, ignore_cmsgs = maybe\n"
              "\tconfig CONFIG1 = HS\n"
              "\tconfig NOSUCH = 1\n"
              "\tconfig FOSC = NOSUCH\n"
              "\tconfig CONFIG2 = 0xFFFF\n");
    // In source order: the first two lines are accepted, the two bad words on the third share one
    // 1361, the next three lines give 1363 each, and 0xFFFF for CONFIG2 gives 1388.
    EXPECT_EQ(asz_messages(), (Msgs{1361, 1363, 1363, 1363, 1388})) << "1361 once per line";
    // ALWAYS in capitals and the number 1 on the next line both end up stored as 2.
    EXPECT_EQ(asz_cx().cfg.control[CFG_DEFAULT_CONFIGS], 2u);
    EXPECT_EQ(asz_cx().cfg.control[CFG_DEFAULT_IDLOCS], 2u);
    EXPECT_EQ(asz_cx().cfg.control[CFG_APPLY_MASK], 0u);
    EXPECT_EQ(asz_cx().cfg.control[CFG_PAD_PUNITS], 0u);
    cfg_make_psects(asz_cx());
    // The source names no ID location, yet all four words appear, because default_idlocs is at 2.
    EXPECT_EQ(words("idloc").size(), 4u) << "always: every ID location";
    EXPECT_EQ(words("config").size(), 2u);
}

TEST_F(AsmConfig, ApplyMaskCutsToTheWordWidth) {
    device("16W1330");
    asz_parse("\tconfig apply_mask = off\n\tconfig IDLOC0 = 0x3FFF\n");
    cfg_make_psects(asz_cx());
    // 0x3FFF is the largest value that fits the 14-bit word of 16W1330, so it must come out
    // unchanged; the loop then rules out bits above that width in the other words.
    EXPECT_EQ(words("idloc")[0].second, 0x3FFFu);
    for (const auto& [a, v] : words("idloc")) EXPECT_EQ(v & ~uint64_t(0x3FFF), 0u) << a;
}

TEST_F(AsmConfig, CommentLinesDocumentEverySetting) {
    device("10W102");
    asz_parse("\tconfig WDTE = OFF\n");
    cfg_make_psects(asz_cx());
    asm_sym* p = psect_named("config");
    ASSERT_NE(p, nullptr);
    // The first node after the head sets the address, and the comment lines hang on it, ahead of
    // the word itself.
    asm_node* org = p->s_psect.p_node->pl_head->op_next;
    ASSERT_EQ(org->op_type, 327u);
    ASSERT_NE(org->op_comment, nullptr);
    const std::vector<std::string> comments(org->op_comment->begin(), org->op_comment->end());
    EXPECT_EQ(comments, (std::vector<std::string>{
                            "\n", ";Config register CONFIG @ 0xFFF\n", ";\tOscillator selection\n",
                            ";\tFOSC = 0x3, unprogrammed default\n", ";\tWatchdog timer enable\n",
                            ";\tWDTE = OFF, Watchdog timer disabled\n", ";\tCode protection\n",
                            ";\tCP = 0x1, unprogrammed default\n", ";\tReset pin function\n",
                            ";\tMCLRE = 0x1, unprogrammed default\n"}));
    // WDTE is bit 2, so OFF clears 0x4 from the all-ones default: 0xFFF becomes 0xFFB, while the
    // other fields stay unprogrammed.
    EXPECT_EQ(words("config"), (std::vector<std::pair<uint64_t, uint64_t>>{{0xFFF, 0xFFB}}));
}

TEST_F(AsmConfig, LiteralAndDefaultRegisterComments) {
    device("16W1330");
    // default_idlocs follows IDLOC1 in the same directive and still takes effect, since the words
    // are built only after parsing.
    asz_parse("\tconfig IDLOC1 = 3, default_idlocs = auto\n");
    cfg_make_psects(asz_cx());
    asm_node* org = psect_named("idloc")->s_psect.p_node->pl_head->op_next;
    // IDLOC0 comes first: left to defaults, with its comment lines
    ASSERT_NE(org->op_comment, nullptr);
    EXPECT_EQ(std::string((*org->op_comment)[1]), ";Config register IDLOC0 @ 0x8000\n");
    EXPECT_EQ(std::string((*org->op_comment)[2]), ";\tunspecified, using default values\n");
    // Each register takes two nodes, address and then word, so two steps lead from IDLOC0 to the
    // address node of IDLOC1.
    asm_node* org1 = org->op_next->op_next;
    ASSERT_NE(org1->op_comment, nullptr);
    EXPECT_EQ(std::string(org1->op_comment->back()), ";\tusing specified literal value\n");
}

}  // namespace
