// The linker stand-in: its option words, the evaluation of expression
// streams, and the patching of fields by every relocation kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objbody.h"
#include "objexpr.h"
#include "wl_link.h"

namespace {

TEST(WeldorOptions, Numbers) {
    struct Row {
        const char* text;
        bool ok;
        uint64_t value;
    } rows[] = {
        {"0h", true, 0},     {"07FFh", true, 0x7FF}, {"0x1F", true, 0x1F}, {"100", true, 100},
        {"1FH", true, 0x1F}, {"", false, 0},         {"h", false, 0},      {"12x", false, 0},
        {"-1", false, 0},    {"0x", false, 0},       {"FF", false, 0},  // hex needs its h or 0x
    };
    for (const Row& r : rows) {
        uint64_t v = 0;
        EXPECT_EQ(wl_number(r.text, &v), r.ok) << r.text;
        // The value is compared only for accepted text; a refused word promises nothing about v.
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
        }
    }
}

TEST(WeldorOptions, ClassesPlacementsAndLoggedWords) {
    WlLink l;
    wl_parseOptions(l, {"-ACODE=0h-07FFhx2,1000h-10FFh", "-ACODE=2000h-20FFh/0h", "-DCODE=2",
                        "-preset_vec=0h,init,end_init", "-pstrings=-STRING", "-pdata=BANK0", "-o", "a.abs", "-Mm.map",
                        "-h+s.sym", "--cmf=c.cmf", "-Qzor14w1", "-z", "-Q_f:_g", "x.obj"});
    ASSERT_TRUE(l.errors.empty());
    const WlClass& code = l.opt.classes["CODE"];
    // 0h-07FFh twice gives two ranges, 1000h-10FFh the third and the second -A word the fourth.
    ASSERT_EQ(code.ranges.size(), 4u);
    EXPECT_EQ(code.ranges[1].lo, 0x800u);  // the repeat count lays ranges end to end
    EXPECT_EQ(code.ranges[1].hi, 0xFFFu);
    EXPECT_EQ(code.ranges[3].lo, 0x2000u);  // a second -A adds to the class
    EXPECT_EQ(code.delta, 2u);
    // Each -p word makes one list of placements, so the first holds preset_vec, init and end_init
    // together.
    ASSERT_EQ(l.opt.places.size(), 3u);
    EXPECT_EQ(l.opt.places[0][0].kind, WlPlacement::AT_ADDRESS);
    // A name with no address of its own goes after the one before it in the same word.
    EXPECT_EQ(l.opt.places[0][1].kind, WlPlacement::AFTER_PREVIOUS);
    // The dash before STRING asks for the top of the class; BANK0 below has none and gets the
    // plain kind.
    EXPECT_EQ(l.opt.places[1][0].kind, WlPlacement::IN_CLASS_TOP);
    EXPECT_EQ(l.opt.places[1][0].cls, "STRING");
    EXPECT_EQ(l.opt.places[2][0].kind, WlPlacement::IN_CLASS);
    EXPECT_EQ(l.opt.output, "a.abs");
    EXPECT_EQ(l.opt.mapFile, "m.map");
    EXPECT_EQ(l.opt.symFile, "s.sym");
    EXPECT_EQ(l.opt.cmfFile, "c.cmf");
    EXPECT_EQ(l.opt.chip, "zor14w1");
    // Both -Q words look alike, yet -Qzor14w1 sets the chip and -Q_f:_g is only logged. Logged
    // words raise no error.
    EXPECT_EQ(l.opt.logged, (std::vector<std::string>{"-z", "-Q_f:_g"}));
    EXPECT_EQ(l.opt.inputs, std::vector<std::string>{"x.obj"});
}

TEST(WeldorOptions, BadWordsAreErrors) {
    // The faults are a missing value, a range that ends below its start, a repeat count or delta
    // of zero, and a placement lacking its list or its name. Each word gets a new link, so the
    // count of one error belongs to it alone.
    for (const char* w : {"-ACODE", "-ACODE=10h-1h", "-ACODE=0h-7FFhx0", "-DCODE=0", "-DCODE", "-pfirst", "-p=0h"}) {
        WlLink l;
        wl_parseOptions(l, {w});
        EXPECT_EQ(l.errors.size(), 1u) << w;
    }
}

// A link of one module with psect text (base 100h, the module's piece at
// offset 4) and the symbols _s (123h, in text) and _abs (absolute 7).
struct WeldorLink : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so what one test does to the link can't reach
    // another. Rows within a test do share it.
    WlLink l;
    void SetUp() override {
        // Modules and locals are parallel and indexed by module number, so they are sized
        // together.
        l.modules.resize(1);
        l.locals.resize(1);
        WlPsect p;
        p.name = "text";
        p.base = 0x100;
        p.size = 0x40;
        p.delta = 1;
        WlContrib c;
        c.module = 0;
        // Puts the piece at 104h, and a field at its byte 2 at 106h.
        c.offset = 4;
        c.bytes.assign(16, 0);
        // One flag goes with each byte, so its length must match bytes.
        c.written.assign(16, true);
        c.sizeBytes = 16;
        p.contribs.push_back(c);
        l.psects.push_back(p);
        // The link and the module each map the name to an index in l.psects, here 0 in both.
        l.psectByName["text"] = 0;
        l.modules[0].psectIndex["text"] = 0;
        l.modules[0].file = "t.obj";
        l.globals["_s"] = WlResolved{0, 0x123, 0, true};
        // A psect index of -1 marks the symbol as absolute, while _s above has index 0, the text
        // psect.
        l.globals["_abs"] = WlResolved{-1, 7, 0, true};
    }
};

// Builds a stream from tokens: numbers, "s:NAME" (symbol), "p:NAME"
// (psect), "seg:NAME", "rel:NAME", "def:NAME", or an operator code.
std::vector<uint8_t> stream(std::initializer_list<const char*> toks, bool end = true) {
    ObjExprBuf b;
    for (std::string t : toks) {
        // rfind from position 0 matches only at the start of the token. No prefix begins another,
        // as the colon is part of each, so the order of the tests doesn't matter.
        if (t.rfind("s:", 0) == 0)
            objexpr_putName(b, OX_SYM, t.substr(2));
        else if (t.rfind("p:", 0) == 0)
            objexpr_putName(b, OX_PSECT, t.substr(2));
        else if (t.rfind("seg:", 0) == 0)
            objexpr_putName(b, OX_SEGPSECT, t.substr(4));
        else if (t.rfind("segs:", 0) == 0)
            objexpr_putName(b, OX_SEGSYM, t.substr(5));
        else if (t.rfind("rel:", 0) == 0)
            objexpr_putName(b, OX_RELSYM, t.substr(4));
        else if (t.rfind("def:", 0) == 0)
            objexpr_putName(b, OX_DEFINED, t.substr(4));
        else if (t.rfind("op:", 0) == 0)
            objexpr_putOp(b, static_cast<uint8_t>(std::stoi(t.substr(3))));
        else
            objexpr_putConst(b, static_cast<uint32_t>(std::stoll(t, nullptr, 0)));
    }
    // Left out only to build the faulty stream that stops without its end.
    if (end) objexpr_putEnd(b);
    return b.bytes;
}

TEST_F(WeldorLink, Expressions) {
    // Binary operators take the right operand first: "a b -" is written b, a, SUB.
    struct Row {
        // The bit field row is written width, start, value: F0h shifted right by 2 is 3Ch, and its
        // low 4 bits are Ch. The psect row adds 10h to 104h, the piece's address and not the
        // psect's base, giving 114h.
        std::vector<uint8_t> expr;
        // Results are 32-bit but come back sign-extended, so the complement of 0 is -1. The
        // logical shift sees -8 as FFFFFFF8h and gives 7FFFFFFCh.
        int64_t value;
        const char* why;
    } rows[] = {
        {stream({"s:_s", "op:1"}), 0x23, "low byte"},
        {stream({"s:_s", "op:2"}), 0x01, "high byte"},
        {stream({"3", "s:_s", "op:5"}), 0x120, "symbol minus 3"},
        {stream({"0x10", "p:text", "op:4"}), 0x114, "the module's own piece of the psect, plus 10h"},
        {stream({"seg:text"}), 0x100, "segment of a psect: its base"},
        {stream({"segs:_s"}), 0x100, "segment of a symbol: its psect's base"},
        {stream({"rel:_s"}), 0x23, "symbol relative to its psect"},
        {stream({"2", "7", "op:7"}), 3, "division"},
        {stream({"2", "7", "op:17"}), 1, "remainder"},
        {stream({"4", "1", "op:8"}), 16, "shift left"},
        {stream({"1", "-8", "op:9"}), 0x7FFFFFFC, "logical shift right is unsigned 32-bit"},
        {stream({"1", "-8", "op:22"}), -4, "arithmetic shift right keeps the sign"},
        {stream({"0xF0", "0x3C", "op:10"}), 0x30, "and"},
        {stream({"0xF0", "0x3C", "op:11"}), 0xFC, "or"},
        {stream({"0xF0", "0x3C", "op:12"}), 0xCC, "xor"},
        {stream({"0", "op:13"}), -1, "complement"},
        {stream({"5", "op:14", "op:23"}), 5, "negation, then absolute value"},
        {stream({"4", "2", "0xF0", "op:15"}), 0xC, "bit field: 4 bits of F0h from bit 2"},
        {stream({"def:_s"}), 1, "defined"},
        {stream({"def:_none"}), 0, "not defined"},
        {stream({"2", "0xFFFFFFFF", "op:4"}), 1, "32-bit arithmetic wraps"},
        {stream({"s:_abs", "s:_abs", "op:6"}), 49, "absolute symbols"},
    };
    for (const Row& r : rows) {
        int64_t v = 0;
        std::string why;
        // The 0 is the module whose psect pieces count. No row holds a range key, so the range
        // check pointer is null.
        EXPECT_TRUE(wl_evaluate(l, 0, r.expr, &v, nullptr, &why)) << r.why << ": " << why;
        EXPECT_EQ(v, r.value) << r.why;
    }
}

TEST_F(WeldorLink, ExpressionFaults) {
    struct Row {
        // Operand order matters here too: "0", "4" with code 7 divides 4 by 0. An operator short
        // of operands and a value left over at the end are both malformed.
        std::vector<uint8_t> expr;
        const char* why;
    } rows[] = {
        {stream({"0", "4", "op:7"}), "division by zero"},
        {stream({"0", "4", "op:17"}), "division by zero"},
        {stream({"4", "op:4"}), "malformed expression"},
        {stream({"4", "5"}), "malformed expression"},
        {stream({"4"}, false), "expression without its end"},
        {stream({"4", "op:24"}), "invalid expression code 24"},
        {stream({"4", "op:21"}), "expression operator \"arm8r\" is not supported by this linker"},
        {stream({"s:_none"}), "undefined symbol \"_none\""},
        {stream({"p:none"}), "unknown psect \"none\""},
    };
    for (const Row& r : rows) {
        int64_t v = 0;
        std::string why;
        EXPECT_FALSE(wl_evaluate(l, 0, r.expr, &v, nullptr, &why)) << r.why;
        // The texts are compared whole, so rewording a message in the linker breaks this test.
        EXPECT_EQ(why, r.why);
    }
}

TEST_F(WeldorLink, RangeCheck) {
    WlRangeCheck rc;
    ObjExprBuf b;
    objexpr_putName(b, OX_KEY, "Branch");
    objexpr_putConst(b, 40);  // A
    objexpr_putConst(b, 31);  // B
    objexpr_putOp(b, OX_GE);
    int64_t v;
    std::string why;
    // Passing rc makes the evaluation record the key and its two operands as well as compute a
    // value. v isn't looked at here.
    ASSERT_TRUE(wl_evaluate(l, 0, b.bytes, &v, &rc, &why)) << why;
    EXPECT_TRUE(rc.present);
    EXPECT_EQ(rc.key, "Branch");
    // a is the constant written first and b the second.
    EXPECT_EQ(rc.a, 40);
    EXPECT_EQ(rc.b, 31);
}

// Patches one field of the fixture's contribution and returns its bytes, or
// the error text.
std::string patch(WlLink& l, std::vector<uint8_t> before, uint8_t kindsize, const std::string& name,
                  std::vector<uint8_t> expr = {}) {
    // A reference, so the edits below reach the link that wl_relocate reads.
    WlContrib& c = l.psects[0].contribs[0];
    // Every call writes its own starting bytes over what the previous row left in the field.
    std::copy(before.begin(), before.end(), c.bytes.begin() + 2);
    // Assigned rather than appended, so only this row's relocation is applied. The field starts at
    // byte 2.
    c.relocs = {WlReloc{2, kindsize, name, std::move(expr)}};
    l.errors.clear();
    wl_relocate(l);
    // Errors come back in the same string as the bytes, which lets a row expect either in its
    // after column.
    if (!l.errors.empty()) return l.errors[0];
    char buf[16];
    std::string out;
    for (size_t k = 0; k < before.size(); k++) {
        std::snprintf(buf, sizeof buf, "%02X", c.bytes[2 + k]);
        out += buf;
    }
    return out;
}

TEST_F(WeldorLink, FieldsOfEveryKind) {
    // The field is at byte 2 of the piece, so its link address is 100h + 4 + 2.
    struct Row {
        std::vector<uint8_t> before;
        // The high four bits are the kind and the low four the width, in bytes, except for kinds
        // Eh and Fh, where it is in bits: EBh is an 11-bit field.
        uint8_t kindsize;
        const char* name;
        // Kinds that work from a name leave this empty, and kinds that work from an expression
        // leave the name empty.
        std::vector<uint8_t> expr;
        // Fields are stored low byte first: 0001h + 104h = 0105h prints as "0501". RRNAME gives
        // 123h - 106h = 1Dh. The 11-bit row puts 123h into 2800h, making 2923h, or "2329". Error
        // texts give the offset in the psect, 4 + 2 = 6, not the link address.
        const char* after;
        const char* why;
    } rows[] = {
        {{0x01, 0x00}, 0x02, "_s", {}, "0100", "RABS leaves the field"},
        {{0x01, 0x00}, 0x12, "text", {}, "0501", "RPSECT adds the module's piece base"},
        {{0x01, 0x00}, 0x22, "_s", {}, "2401", "RNAME adds the symbol"},
        {{0x00}, 0x31, "", stream({"s:_s", "op:1"}), "23", "COMPLEX adds the expression"},
        {{0x00, 0x00}, 0x62, "_s", {}, "1D00", "RRNAME: symbol less the field's address"},
        {{0x00, 0x00}, 0x72, "", stream({"s:_s"}), "1D00", "RCOMPLEX: expression less the field's address"},
        {{0x00, 0x00}, 0xA2, "_s", {}, "0001", "RSNAME: the segment of the symbol"},
        {{0x00, 0x28}, 0xEB, "_s", {}, "2329", "11-bit RNAME keeps the opcode bits"},
        {{0x80, 0x00}, 0xF7, "", stream({"0x7F", "s:_s", "op:10"}), "A300", "7-bit complex field"},
        {{0x00}, 0x31, "", stream({"1", "op:14"}), "FF", "a negative value fits a byte as its two's complement"},
        {{0x00},
         0x31,
         "",
         stream({"0x100"}),
         "value 256 does not fit the 8-bit field in psect \"text\" of t.obj at offset 0x6",
         "a byte field overflows"},
        {{0x00},
         0x31,
         "",
         stream({"1", "0x80", "op:14", "op:5"}),
         "value -129 does not fit the 8-bit field in psect \"text\" of t.obj at offset 0x6",
         "below the signed range"},
        {{0x00}, 0xB1, "_s", {}, "unknown relocation kind 11 in psect \"text\" of t.obj at offset 0x6", "kind 11"},
        {{0x00}, 0x21, "_none", {}, "undefined symbol \"_none\" in psect \"text\" of t.obj at offset 0x6", "undefined"},
    };
    // The rows run in turn on one link, which works because patch resets the field, the relocation
    // and the errors each time.
    for (const Row& r : rows) EXPECT_EQ(patch(l, r.before, r.kindsize, r.name, r.expr), r.after) << r.why;
}

}  // namespace
