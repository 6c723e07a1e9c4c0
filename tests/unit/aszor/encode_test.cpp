// Instruction words of every architecture, checked against words built
// here from each family's bit layout; page and bank selects; the FSR-offset
// expansions; sizing and the conditional blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "aszor_state.h"
#include "encode.h"
#include "node.h"
#include "nodekind.h"
#include "options.h"
#include "sizing.h"
#include "support.h"
#include "sym.h"
#include "tlab.h"

namespace {

using Words = std::vector<uint32_t>;

// The field writer of the tests: constant operands are added to their
// field; a relocatable operand leaves the bits alone and is counted.
Words g_words;
int g_relocs;
struct Capture final : EncWriter {
    void field(EncState& e, uint32_t bits, const asm_val* v, int width) override {
        uint64_t w = bits;
        if (v && v->v_rtype == RT_ABS && width > 0) w += uint64_t(v->v_offs) & ((uint64_t(1) << width) - 1);
        else if (v) ++g_relocs;
        g_words.push_back(uint32_t(w));
        e.loc += e.psect->s_psect.p_delta;
    }
} g_capture;

asm_sym* psect_named(const char* name) {
    for (psect_list* pl : asz_cx().node.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
    return nullptr;
}

asm_sym* text_psect() { return psect_named("text"); }

// Assembles `body` in psect text of `device` and encodes it.
Words encode(const char* device, const std::string& body) {
    asz_select(device);
    asz_parse("\tpsect text,class=CODE,delta=2\n" + body);
    asm_sym* p = text_psect();
    check_if_balance(asz_cx());
    size_psect(asz_cx(), p);
    g_words.clear();
    g_relocs = 0;
    EncState& e = asz_cx().enc;
    e.out = &g_capture;
    e.psect = p;
    e.loc = 0;
    tlab_rewind(e.tlab);
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type; n = n->op_next) emobj(e, n, false);
    return g_words;
}

struct Case {
    std::string src;
    Words words;
};

class AsmEncode : public ::testing::Test {
protected:
    void SetUp() override { asz_reset(); }
    void check(const char* device, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            asz_reset();
            EXPECT_EQ(encode(device, "\t" + c.src + "\n"), c.words) << device << ": " << c.src;
            EXPECT_TRUE(asz_messages().empty()) << device << ": " << c.src;
        }
    }
};

// Mid-range layout: byte ops opcode(6) d f(7), bit ops 01 op(2) b(3) f(7).
uint32_t mf(uint32_t opc, uint32_t d, uint32_t f) { return opc << 8 | d << 7 | f; }
uint32_t mb(uint32_t op, uint32_t b, uint32_t f) { return 1u << 12 | op << 10 | b << 7 | f; }
// Baseline layout: byte ops opcode(6) d f(5), bit ops 01 op(2) b(3) f(5).
uint32_t bf(uint32_t opc, uint32_t d, uint32_t f) { return opc << 6 | d << 5 | f; }
uint32_t bb(uint32_t op, uint32_t b, uint32_t f) { return 1u << 10 | op << 8 | b << 5 | f; }

struct FileOp {
    const char* name;
    uint32_t opc;
};
constexpr FileOp kFileOps[] = {
    {"addwf", 0x07}, {"andwf", 0x05}, {"comf", 0x09}, {"decf", 0x03}, {"decfsz", 0x0B}, {"incf", 0x0A},
    {"incfsz", 0x0F}, {"iorwf", 0x04}, {"movf", 0x08}, {"rlf", 0x0D}, {"rrf", 0x0C}, {"subwf", 0x02},
    {"swapf", 0x0E}, {"xorwf", 0x06},
};
constexpr const char* kBitOps[] = {"bcf", "bsf", "btfsc", "btfss"};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::vector<Case> file_cases(uint32_t top, uint32_t (*file)(uint32_t, uint32_t, uint32_t),
                             uint32_t (*bit)(uint32_t, uint32_t, uint32_t)) {
    std::vector<Case> cases;
    for (const FileOp& op : kFileOps)
        for (uint32_t f : {0u, 1u, top}) {
            cases.push_back({std::string(op.name) + " " + hex(f) + ",f", {file(op.opc, 1, f)}});
            cases.push_back({std::string(op.name) + " " + hex(f) + ",w", {file(op.opc, 0, f)}});
        }
    for (uint32_t f : {0u, 1u, top}) {
        cases.push_back({"movwf " + hex(f), {file(0x00, 1, f)}});
        cases.push_back({"clrf " + hex(f), {file(0x01, 1, f)}});
    }
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t b = 0; b < 8; ++b)
            for (uint32_t f : {0u, top}) cases.push_back({std::string(kBitOps[i]) + " " + hex(f) + "," + std::to_string(b), {bit(i, b, f)}});
    return cases;
}

TEST_F(AsmEncode, MidRangeWords) {
    std::vector<Case> cases = file_cases(0x7F, mf, mb);
    const struct {
        const char* name;
        uint32_t base;
    } lits[] = {{"movlw", 0x3000}, {"retlw", 0x3400}, {"iorlw", 0x3800}, {"andlw", 0x3900},
                {"xorlw", 0x3A00}, {"sublw", 0x3C00}, {"addlw", 0x3E00}};
    for (const auto& l : lits)
        for (uint32_t k : {0u, 1u, 0x55u, 0xFFu}) cases.push_back({std::string(l.name) + " " + hex(k), {l.base | k}});
    for (uint32_t t : {0u, 1u, 0x7FFu}) {
        cases.push_back({"call " + hex(t), {0x2000 | t}});
    }
    cases.push_back({"clrw", {0x0103}});
    cases.push_back({"clrwdt", {0x0064}});
    cases.push_back({"nop", {0x0000}});
    cases.push_back({"sleep", {0x0063}});
    cases.push_back({"retfie", {0x0009}});
    cases.push_back({"return", {0x0008}});
    // the fixed words of the instruction set's own examples
    cases.push_back({"movwf 0x25", {0x00A5}});
    cases.push_back({"bsf 3,3", {0x1583}});
    // four banks: STATUS bit 6 from address bit 8, then bit 5 from bit 7
    cases.push_back({"banksel 0x1A0", {0x1703, 0x1683}});
    cases.push_back({"banksel 0x20", {0x1303, 0x1283}});
    check("16W724", cases);
}

TEST_F(AsmEncode, MidRangeJumpsAcrossPages) {
    // 16W724: two pages of 0x800 words, one page bit (PCLATH bit 3)
    check("16W724", {
        {"goto 0x7FF", {0x118A, 0x2FFF}},
        {"goto 0x800", {0x158A, 0x2800}},
        {"goto 0", {0x118A, 0x2800}},
        {"fcall 0x800", {0x158A, 0x2000, 0x118A}},
        {"pagesel 0x800", {0x158A}},
    });
    // one page: no selects at all
    check("12W640", {{"goto 0x7FF", {0x2FFF}}, {"fcall 0x10", {0x2010}}});
}

TEST_F(AsmEncode, BaselineWords) {
    // 12W310: 32-byte banks, two banks, two pages of 0x200 words
    std::vector<Case> cases = file_cases(0x1F, bf, bb);
    const struct {
        const char* name;
        uint32_t base;
    } lits[] = {{"movlw", 0xC00}, {"retlw", 0x800}, {"iorlw", 0xD00}, {"andlw", 0xE00}, {"xorlw", 0xF00}};
    for (const auto& l : lits)
        for (uint32_t k : {0u, 1u, 0x55u, 0xFFu}) cases.push_back({std::string(l.name) + " " + hex(k), {l.base | k}});
    cases.push_back({"clrw", {0x040}});
    cases.push_back({"clrwdt", {0x004}});
    cases.push_back({"nop", {0x000}});
    cases.push_back({"option", {0x002}});
    cases.push_back({"sleep", {0x003}});
    cases.push_back({"tris 6", {0x006}});
    cases.push_back({"call 0", {0x900}});
    cases.push_back({"call 0xFF", {0x9FF}});
    cases.push_back({"call 0x200", {0x900}});
    // STATUS bit 5 selects the page from address bit 9
    cases.push_back({"goto 0x1FF", {0x4A3, 0xBFF}});
    cases.push_back({"goto 0x200", {0x5A3, 0xA00}});
    // FSR bit 5 selects the bank
    cases.push_back({"banksel 0x20", {0x5A4}});
    cases.push_back({"banksel 0x1F", {0x4A4}});
    check("12W310", cases);
}

TEST_F(AsmEncode, BaselineVariants) {
    // 12W416 (ZOR12E): movlb and a one-word banksel from address bits 5..7
    check("12W416", {{"movlb 3", {0x013}}, {"banksel 0x60", {0x013}}, {"banksel 0x1F", {0x010}}});
    // 12W621 (ZOR12IE): return and retfie; four pages, two page bits
    check("12W621", {
        {"return", {0x01E}},
        {"retfie", {0x01F}},
        {"goto 0x600", {0x5C3, 0x5A3, 0xA00}},
        {"goto 0x400", {0x5C3, 0x4A3, 0xA00}},
    });
}

TEST_F(AsmEncode, BaselineCallToUpperHalfOfPage) {
    encode("12W310", "\tcall 0x100\n");
    EXPECT_TRUE(asz_raised(2097));
}

TEST_F(AsmEncode, EnhancedWords) {
    std::vector<Case> cases;
    const struct {
        const char* name;
        uint32_t opc;
    } e14[] = {{"asrf", 0x37}, {"lslf", 0x35}, {"lsrf", 0x36}, {"subwfb", 0x3B}, {"addwfc", 0x3D}};
    for (const auto& op : e14)
        for (uint32_t f : {0u, 1u, 0x7Fu}) {
            cases.push_back({std::string(op.name) + " " + hex(f) + ",f", {mf(op.opc, 1, f)}});
            cases.push_back({std::string(op.name) + " " + hex(f) + ",w", {mf(op.opc, 0, f)}});
        }
    // bra: 11 001k kkkk kkkk with the offset from the next word
    for (int k : {-256, -1, 0, 255}) cases.push_back({"bra " + std::to_string(k), {0x3200u | (uint32_t(k) & 0x1FF)}});
    cases.push_back({"brw", {0x000B}});
    cases.push_back({"callw", {0x000A}});
    cases.push_back({"reset", {0x0001}});
    // addfsr: 11 0001 0nkk kkkk
    for (int n : {0, 1})
        for (int k : {-32, -1, 0, 31})
            cases.push_back({"addfsr fsr" + std::to_string(n) + "," + std::to_string(k),
                             {0x3100u | uint32_t(n) << 6 | (uint32_t(k) & 0x3F)}});
    // moviw/movwi: 00 0000 0001 0nmm and 0001 1nmm; k[FSRn]: 11 1111 0nkk kkkk / 1nkk kkkk
    const char* forms[] = {"++FSR%d", "--FSR%d", "FSR%d++", "FSR%d--"};
    for (int n : {0, 1})
        for (uint32_t m = 0; m < 4; ++m) {
            char op[16];
            std::snprintf(op, sizeof op, forms[m], n);
            cases.push_back({std::string("moviw ") + op, {0x0010u | uint32_t(n) << 2 | m}});
            cases.push_back({std::string("movwi ") + op, {0x0018u | uint32_t(n) << 2 | m}});
        }
    for (int n : {0, 1})
        for (int k : {-32, 0, 31}) {
            const std::string at = std::to_string(k) + "[FSR" + std::to_string(n) + "]";
            cases.push_back({"moviw " + at, {0x3F00u | uint32_t(n) << 6 | (uint32_t(k) & 0x3F)}});
            cases.push_back({"movwi " + at, {0x3F80u | uint32_t(n) << 6 | (uint32_t(k) & 0x3F)}});
        }
    for (uint32_t k : {0u, 1u, 0x1Fu}) cases.push_back({"movlb " + hex(k), {0x0020 | k}});
    for (uint32_t k : {0u, 1u, 0x7Fu}) cases.push_back({"movlp " + hex(k), {0x3180 | k}});
    cases.push_back({"banksel 0x1A0", {0x0023}});
    // movlp loads the page of the target
    cases.push_back({"goto 0x800", {0x3188, 0x2800}});
    cases.push_back({"goto 0x1FFF", {0x319F, 0x2FFF}});
    check("16W1330", cases);
    // the larger bank number of ZOR14EX
    check("16W18320", {{"movlb 0x3F", {0x017F}}, {"banksel 0x1FA0", {0x017F}}});
}

TEST_F(AsmEncode, BranchToLabelAndRange) {
    EXPECT_EQ(encode("16W1330", "L1:\tbra L1\n\tbra L2\nL2:\tnop\n"), (Words{0x33FF, 0x3200, 0x0000}));
    const struct {
        const char* src;
        bool error;
    } cases[] = {{"\tbra 255\n", false}, {"\tbra 256\n", true}, {"\tbra -256\n", false}, {"\tbra -257\n", true}};
    for (const auto& c : cases) {
        asz_reset();
        encode("16W1330", c.src);
        EXPECT_EQ(asz_raised(1175), c.error) << c.src;
    }
    // a backward branch far past the range is reported, not folded forward
    asz_reset();
    encode("16W1330", "L:\tnop\n\tds 300\n\tbra L\n");
    EXPECT_TRUE(asz_raised(1175));
}

TEST_F(AsmEncode, FsrOffsetsOutsideTheirField) {
    encode("16W1330", "\taddfsr fsr0,62\n");
    EXPECT_TRUE(asz_raised(1339));
    asz_cx().opts.infinistack = true;
    const struct {
        const char* src;
        Words words;
    } cases[] = {
        {"\taddfsr fsr0,62\n", {0x311F, 0x311F}},
        {"\taddfsr fsr0,63\n", {0x311F, 0x311F, 0x3101}},
        {"\taddfsr fsr1,-40\n", {0x3161, 0x3177}},
        {"\tmoviw 40[FSR0]\n", {0x311F, 0x3F09, 0x3121}},
        // after a skip the run is guarded so that a taken skip passes it whole
        {"\tbtfsc 3,2\n\taddfsr fsr0,63\n", {mb(2, 2, 3), 0x3201, 0x3203, 0x311F, 0x311F, 0x3101}},
    };
    for (const auto& c : cases) {
        asz_reset();
        asz_cx().opts.infinistack = true;
        EXPECT_EQ(encode("16W1330", c.src), c.words) << c.src;
        EXPECT_FALSE(asz_raised(840)) << c.src;
    }
}

// The encoder's messages name the line of the node it works on; a node that
// has no line of its own (one a pass made) names the line of the node before.
TEST_F(AsmEncode, MessagesNameTheLineOfTheirNode) {
    asz_select("16W724");
    asz_parse("\tpsect text,class=CODE,delta=2\n\tnop\n\tbsf 5,9\n\tmovlw 1FFh\n\tnop\n\tnop\n\tbcf 5,8\n");
    asm_sym* p = text_psect();
    pos_after_parse(asz_cx().pos);
    size_psect(asz_cx(), p);
    std::vector<asm_node*> nodes;
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type; n = n->op_next) nodes.push_back(n);
    ASSERT_EQ(nodes.size(), 6u);
    nodes[4]->op_offs += 2;       // the second nop no longer follows the first: a phase error after line 5
    nodes[5]->op_srcfile = nullptr;  // the last bcf as if a pass had made it
    alert_setFormats("%f:%l: (%n) %s", "%f:%l: (%n) %s", "%f:%l: (%n) %s");
    EncState& e = asz_cx().enc;
    e.out = &g_capture;
    e.psect = p;
    e.loc = 0;
    tlab_rewind(e.tlab);
    for (asm_node* n : nodes) emobj(e, n, false);
    std::vector<std::string> places;
    for (const std::string& l : asz_lines()) places.push_back(l.substr(l.find(".as:") + 4));
    EXPECT_EQ(places, (std::vector<std::string>{"3: (842) bad bit number\n", "5: (840) phase error\n",
                                                "6: (842) bad bit number\n"}));
    // with no node, a message after parsing names no place
    asz_reset();
    pos_after_parse(asz_cx().pos);
    alert_setFormats("%f:%l: (%n) %s", "%f:%l: (%n) %s", "%f:%l: (%n) %s");
    alert_raise(1489, "text");
    EXPECT_EQ(asz_lines(), std::vector<std::string>{"(1489) unterminated IF directive at end of psect text\n"});
}

TEST_F(AsmEncode, PageSelectsAreCountedByTargetPsect) {
    asz_select("16W724");
    asz_parse("\tpsect other,class=CODE,delta=2\n_f:\treturn\n"
              "\tpsect text,class=CODE,delta=2\n"
              "\tgoto _f\n\tbtfsc 3,2\n\tgoto _f\n\tfcall _f\n\tfcall _g\n_g:\treturn\n\tgoto _g\n");
    asm_sym* p = text_psect();
    asm_sym* other = psect_named("other");
    size_psect(asz_cx(), other);
    for (int round = 0; round < 2; ++round) {  // sizing again counts afresh
        size_psect(asz_cx(), p);
        // two jumps and both selects of a long call (no -O); none within the psect
        EXPECT_EQ(size_select_count(asz_cx().size, p, other), 1u + 1u + 2u);
        EXPECT_EQ(size_select_count(asz_cx().size, p, p), 0u);
    }
}

TEST_F(AsmEncode, SizesAndLabels) {
    encode("16W724", "A:\tnop\n\tds 3\nB:\tdw 1,2\nC:\n");
    asm_sym* p = text_psect();
    EXPECT_EQ(p->s_psect.p_top, 2u + 6u + 4u);
    EXPECT_EQ(sym_find(asz_cx().sym, "B")->s_val.v_offs, 4);
    EXPECT_EQ(sym_find(asz_cx().sym, "C")->s_val.v_offs, 6);
    asz_reset();
    encode("16W724", "A:\nB:\n");
    EXPECT_EQ(text_psect()->s_psect.p_top, 0u);
    // align keeps sizing and encoding together for two-byte units
    asz_reset();
    encode("16W724", "\tnop\n\talign 4\nD:\tnop\n");
    EXPECT_EQ(sym_find(asz_cx().sym, "D")->s_val.v_offs, 2);
    EXPECT_FALSE(asz_raised(840));
    asz_reset();
    encode("16W724", "\tnop\n\talign 3\nE:\tnop\n");
    EXPECT_EQ(sym_find(asz_cx().sym, "E")->s_val.v_offs * 2 % 3, 0);
    EXPECT_FALSE(asz_raised(840));
}

TEST_F(AsmEncode, ConditionalBlocks) {
    const struct {
        const char* src;
        Words words;
    } cases[] = {
        {"\tif 0\n\tnop\nX:\tclrw\n\tendif\n\tsleep\n", {0x0063}},
        {"\tif 1\n\tnop\n\telse\n\tclrw\n\tendif\n", {0x0000}},
        {"\tif 0\n\tnop\n\telse\n\tclrw\n\tendif\n", {0x0103}},
        {"\tif 0\n\tnop\n\telsif 1\n\tclrw\n\telse\n\tsleep\n\tendif\n", {0x0103}},
        {"\tif 1\n\tnop\n\telsif 1\n\tclrw\n\telse\n\tsleep\n\tendif\n", {0x0000}},
        {"\tif 0\n\tif 1\n\tnop\n\tendif\n\telse\n\tclrw\n\tendif\n", {0x0103}},
    };
    for (const auto& c : cases) {
        asz_reset();
        EXPECT_EQ(encode("16W724", c.src), c.words) << c.src;
        EXPECT_TRUE(asz_messages().empty()) << c.src;
    }
    asz_reset();
    encode("16W724", "\tif 0\n\tnop\nX:\tclrw\n\tendif\n");
    EXPECT_EQ(sym_find(asz_cx().sym, "X")->s_val.v_offs, 0);  // labels stay
    asz_reset();
    encode("16W724", "\tendif\n");
    EXPECT_TRUE(asz_raised(1490));
    asz_reset();
    encode("16W724", "\tif 1\n\tnop\n");
    EXPECT_TRUE(asz_raised(1489));
    asz_reset();
    encode("16W724", "\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tnop\n");
    EXPECT_TRUE(asz_raised(1003));
}

TEST_F(AsmEncode, SkipBeforeRemoteJump) {
    // the select of a conditional remote jump goes before the skip, the
    // current page is restored after the jump
    EXPECT_EQ(encode("16W724", "\tbtfsc 3,2\n\tgoto 0x800\n\tnop\n"),
              (Words{0x158A, mb(2, 2, 3), 0x2800, 0x118A, 0x0000}));
    EXPECT_FALSE(asz_raised(840));
}

TEST_F(AsmEncode, LongJumpSelectsUnderNoGotobits) {
    // -no_gotobits leaves a plain goto to the source's selects; a long jump
    // still selects its target's page (and, with -no_trans, this one after)
    asz_reset();
    asz_cx().opts.no_gotobits = asz_cx().opts.no_trans = true;
    EXPECT_EQ(encode("16W724", "\tgoto 0x800\n\tljmp 0x800\n"), (Words{0x2800, 0x158A, 0x2800, 0x118A}));
    EXPECT_FALSE(asz_raised(840));
}

TEST_F(AsmEncode, KnownPageSavesSelects) {
    // A skipped long jump is selected before its skip, unless its page is
    // known to be selected: at the start of a psect it is not (a vector may
    // enter there with any page), at a label that only jumps and calls
    // reach it is the label's own.
    const uint32_t decf = mf(3, 1, 0x20), btfss = mb(3, 2, 3), sel = 0x118A, ret = 0x0008;
    asz_reset();
    asz_cx().opts.no_gotobits = asz_cx().opts.no_trans = true;
    EXPECT_EQ(encode("16W724", "top0:\tdecf 20h,f\n\tbtfss 3,2\n\tljmp top0\n\treturn\n"
                               "r:\tdecf 20h,f\n\tbtfss 3,2\n\tljmp r\n\treturn\n"),
              (Words{decf, sel, btfss, 0x2800, sel, ret, decf, btfss, 0x2800, sel, ret}));
    EXPECT_FALSE(asz_raised(840));
    // Falling into a label after a write of PCLATH by hand: not known.
    asz_reset();
    asz_cx().opts.no_gotobits = asz_cx().opts.no_trans = true;
    EXPECT_EQ(encode("16W724", "\treturn\nr:\tclrf 0Ah\nt:\tdecf 20h,f\n\tbtfss 3,2\n\tljmp t\n\treturn\n"),
              (Words{ret, mf(1, 1, 0x0A), decf, sel, btfss, 0x2800, sel, ret}));
    // Under -O a long call within the psect is restored after only when the
    // page is needed and the routine may come back with another one: sub
    // returns with its own page; far selects another and returns.
    asz_reset();
    asz_cx().opts.optimise = true;
    EXPECT_EQ(encode("16W724", "\treturn\nsub:\tmovlw 1\n\treturn\nfar:\tpagesel 800h\n\treturn\n"
                               "c:\tfcall sub\n\tgoto c\nd:\tfcall far\n\tgoto d\n"),
              (Words{ret, 0x3001, ret, 0x158A, ret, 0x2000, 0x2800, 0x2000, sel, 0x2800}));
    EXPECT_FALSE(asz_raised(840));
}

TEST_F(AsmEncode, MessagesAndUnknownBits) {
    encode("16W724", "\tbsf 3,8\n");
    EXPECT_TRUE(asz_raised(842));
    asz_reset();
    encode("16W724", "\terror \"stop\"\n");
    EXPECT_TRUE(asz_raised(2067));
}

}  // namespace
