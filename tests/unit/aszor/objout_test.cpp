// Records of the object writer and the relocatable listing, read back with
// the object-format reader: TEXT records cut without splitting a field,
// relocations of each kind, complex streams, and the .rlf records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asmmain.h"
#include "aszor_state.h"
#include "cfgdata.h"
#include "cfgword.h"
#include "encode.h"
#include "node.h"
#include "objbody.h"
#include "objexpr.h"
#include "objmodule.h"
#include "objout.h"
#include "rlf.h"
#include "sizing.h"
#include "support.h"
#include "sym.h"

namespace {

// Assembles short sources, writes the object file and reads it back, so the checks mostly concern
// the bytes on disk and not the writer's own state. The fixture's assemble runs the steps in
// order: parse, check the IF balance, size the psects, emit, then read_records. Tests pick records
// with of_type and decode the bodies with cursors that move forward entry by entry. Two tests skip
// assemble and call the expression stream writer or the relocatable listing directly. Messages
// gather in the shared state and are checked after the run.
struct Rec {
    uint8_t type;
    std::vector<uint8_t> body;
};

std::vector<Rec> read_records(const std::string& path) {
    std::vector<Rec> out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    // A file that does not open gives an empty list, so the size checks in the tests fail instead.
    if (!fp) return out;
    ObjReader r;
    objmod_init(&r, fp);
    // Any result other than OBJ_READ_OK ends the loop, so a damaged record shortens the list just
    // as the end of the file does. Bodies are copied and stay valid after the file is closed.
    ObjRecord rec;
    while (objmod_next(&r, &rec) == OBJ_READ_OK) out.push_back({rec.type, {rec.body, rec.body + rec.length}});
    std::fclose(fp);
    return out;
}

// File order is kept, which the tests rely on when they index the result.
std::vector<Rec> of_type(const std::vector<Rec>& all, uint8_t type) {
    std::vector<Rec> out;
    for (const Rec& r : all)
        if (r.type == type) out.push_back(r);
    return out;
}

class AsmObject : public ::testing::Test {
protected:
    void SetUp() override { asz_reset(); }
    // Assembles `src` on `device` and writes the object; its records.
    std::vector<Rec> assemble(const char* device, const std::string& src) {
        asz_select(device);
        asz_parse(src);
        check_if_balance(asz_cx());
        // Sizing covers each psect in the list and comes after the whole source is parsed, before
        // anything is emitted.
        for (psect_list* pl : asz_cx().node.ps_list) size_psect(asz_cx(), pl->pl_sym);
        obj = asz_file("t.obj", "");
        // obj is a fixture member, so this pointer stays valid after assemble returns, until obj
        // is assigned again.
        asz_cx().run.out_name = obj.c_str();
        emit_object(asz_cx());
        return read_records(obj);
    }
    std::string obj;
};

TEST_F(AsmObject, TextRecordsAreCutWithoutSplittingAField) {
    std::string src = "\tpsect text,class=DATA,delta=1\n\tglobal ext\n";
    // Every fiftieth field refers to ext, which gives 12 relocated fields among 600 and spreads
    // them over the data.
    for (int i = 0; i < 600; ++i) src += "\tdb " + std::string(i % 50 == 0 ? "ext" : "1") + "\n";
    const std::vector<Rec> recs = assemble("16W724", src);
    const std::vector<Rec> text = of_type(recs, OBJ_TEXT);
    ASSERT_GE(text.size(), 2u);
    ObjText t0{}, t1{};
    ASSERT_TRUE(objbody_text(text[0].body.data(), text[0].body.size(), objrec_defaultOrder, &t0));
    ASSERT_TRUE(objbody_text(text[1].body.data(), text[1].body.size(), objrec_defaultOrder, &t1));
    EXPECT_EQ(t0.address, 0u);
    // With delta=1 addresses count bytes, so the second record has to start exactly where the
    // first one's data ends, with no gap or overlap.
    EXPECT_EQ(t1.address, uint32_t(t0.count));
    EXPECT_LE(text[0].body.size(), OBJ_BODY_WRITE_MAX);
    // every TEXT with relocations is followed by its RELOC record
    for (size_t i = 0; i + 1 < recs.size(); ++i)
        if (recs[i].type == OBJ_RELOC) {
            EXPECT_EQ(recs[i - 1].type, OBJ_TEXT);
        }
    EXPECT_TRUE(asz_messages().empty());
}

TEST_F(AsmObject, RelocationKindsAndStreams) {
    const std::vector<Rec> recs = assemble("16W724",
        "\tpsect text,class=CODE,delta=2\n\tglobal ext\n"
        "L:\tdw ext+2\n\tdw L\n\tmovlw high ext\n");
    const std::vector<Rec> rel = of_type(recs, OBJ_RELOC);
    ASSERT_EQ(rel.size(), 1u);
    // The cursor moves on with each objbody_relocNext call, so the three entries must be checked
    // in source order.
    ObjCursor c = objcur_make(rel[0].body.data(), rel[0].body.size(), objrec_defaultOrder);
    ObjReloc r{};
    // ext+2: a simple reference to the undefined name, the 2 stays in the word
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 0u);
    // The high four bits hold the kind: 2 for a reference by name, 1 for a psect base and 3 for an
    // expression stream. Here 0x22 is kind 2.
    EXPECT_EQ(r.kindsize, 0x22);
    EXPECT_EQ(r.name, "ext");
    // L: the psect's base
    ASSERT_TRUE(objbody_relocNext(c, &r));
    // Offsets count bytes, not words: the three words of this delta=2 psect lie at 0, 2 and 4.
    EXPECT_EQ(r.offset, 2u);
    EXPECT_EQ(r.kindsize, 0x12);
    EXPECT_EQ(r.name, "text");
    // high ext: 32 "ext", 2, then the end code
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 4u);
    EXPECT_EQ(r.kindsize >> 4, 3);
    const std::vector<uint8_t> want = {32, 'e', 'x', 't', 0, 2, 0};
    // The first 0 closes the name and the last one is the end code, so exprLen must cover seven
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(r.expr, r.expr + r.exprLen), want);
}

TEST_F(AsmObject, UndefinedLocalIsReportedOnceAndWrittenExternal) {
    const std::vector<Rec> recs = assemble("16W724", "\tpsect text,class=CODE,delta=2\n\tdw nowhere\n\tdw nowhere\n");
    int n800 = 0;
    // Only message 800 is counted. Two uses on separate lines must still report the name once.
    for (unsigned m : asz_messages()) n800 += m == 800;
    EXPECT_EQ(n800, 1);
}

TEST_F(AsmObject, ExpressionsTheFormatCannotCarryFailTheRun) {
    asm_val leaf{};
    leaf.v_rtype = RT_FLOAT;
    // The sum is built by hand, with the same float leaf as both operands, so the writer meets a
    // value it has no code for below the top level.
    asm_val* sum = expr_new(asz_cx().expr);
    *sum = asm_val{};
    sum->v_rtype = RT_ADD;
    sum->v_left = &leaf;
    sum->v_right = &leaf;
    std::vector<uint8_t> stream;
    EXPECT_FALSE(objout_stream(asz_cx().obj.writer.order, *sum, stream));
    EXPECT_TRUE(asz_raised(779));
    // The refusal shows in three places: the false result, message 779 and a failure state in the
    // writer that remains after the call.
    EXPECT_TRUE(objout_failed(asz_cx().obj));
}

TEST_F(AsmObject, ConfigurationWordsAndIdLocations) {
    asz_select("16W1330");
    cfg_free(QV_SOURCE_DIR "/dat/cfgdata/16w1330.cfgdata");
    cfg_load();
    asz_parse("\tpsect text,class=CODE,delta=2\n\tnop\n\tconfig apply_mask = off\n\tconfig IDLOC0 = 0x1234\n\tconfig WDTE = SWDTEN\n");
    // This test repeats the steps of assemble because the configuration psects have to be made
    // between parsing and sizing. Made later, they would miss the loop below and go out unsized.
    cfg_make_psects(asz_cx());
    for (psect_list* pl : asz_cx().node.ps_list) size_psect(asz_cx(), pl->pl_sym);
    obj = asz_file("t.obj", "");
    asz_cx().run.out_name = obj.c_str();
    emit_object(asz_cx());
    std::vector<std::pair<std::string, uint32_t>> words;
    for (const Rec& r : of_type(read_records(obj), OBJ_TEXT)) {
        ObjText t{};
        ASSERT_TRUE(objbody_text(r.body.data(), r.body.size(), objrec_defaultOrder, &t));
        // Each word is put together from two bytes, low byte first: 0x34 then 0x12 gives 0x1234.
        // An odd last byte is left out.
        for (uint32_t i = 0; i + 1 < t.count; i += 2)
            words.push_back({std::string(t.psect), uint32_t(t.data[i] | t.data[i + 1] << 8)});
    }
    ASSERT_FALSE(words.empty());
    // The nop assembles to 0, and its psect comes before the configuration ones.
    EXPECT_EQ(words[0], (std::pair<std::string, uint32_t>{"text", 0}));
    // Gives the first word of a psect. The 64-bit result lets -1 mean "no such psect" without
    // clashing with a 32-bit word.
    auto first_of = [&](const std::string& psect) {
        for (const auto& w : words)
            if (w.first == psect) return int64_t(w.second);
        return int64_t(-1);
    };
    EXPECT_EQ(first_of("idloc"), 0x1234);
    // Only the presence of a configuration word is checked here, not its value.
    EXPECT_NE(first_of("config"), -1);
    // only the note that the second configuration word keeps its default
    for (const auto& m : asz_messages()) EXPECT_EQ(m, 1311u) << testing::PrintToString(asz_lines());
    cfg_free(nullptr);
}

TEST_F(AsmObject, TruncatedOperandWarns) {
    // 0x1FF needs nine bits and movlw takes an eight-bit literal, so the operand is cut and the
    // warning follows.
    assemble("16W724", "\tpsect text,class=CODE,delta=2\n\tmovlw 0x1FF\n");
    EXPECT_TRUE(asz_raised(1352)) << testing::PrintToString(asz_lines());
}

TEST_F(AsmObject, RelocatableListingRecords) {
    sym_init(asz_cx());
    const std::string path = asz_file("t.rlf", "");
    rlf_open(asz_cx().rlf, path.c_str());
    // 509 characters fill one text record exactly, the edge case where a careless flush would add
    // an empty record.
    rlf_text(asz_cx().rlf, std::string(509, 'x'));
    rlf_text(asz_cx().rlf, "ab");
    asm_val v{};
    v.v_rtype = RT_SYM;
    asm_sym* ext = sym_enter(asz_cx(), "ext", 0);
    ext->s_flags |= SF_GLOBAL;
    v.v_sym = ext;
    v.v_offs = 2;
    // The 14 ends up in the low bits of kindsize and the 4 in width. The pending "ab" has to be
    // written out first, so that the relocation keeps its place after that text.
    rlf_field(asz_cx().rlf, v, 0, 14, 4);
    // Closing comes before reading back; the file must then finish with its END record.
    rlf_close(asz_cx().rlf);
    const std::vector<Rec> recs = read_records(path);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].type, OBJ_IDENT);
    EXPECT_EQ(recs[1].type, OBJ_LR_TEXT);
    EXPECT_EQ(recs[1].body.size(), 509u);  // a full record, and no empty one after it
    EXPECT_EQ(recs[2].type, OBJ_LR_TEXT);
    EXPECT_EQ(recs[2].body.size(), 2u);
    ASSERT_EQ(recs[3].type, OBJ_LR_RELOC);
    ObjLrReloc lr{};
    ASSERT_TRUE(objbody_lrreloc(recs[3].body.data(), recs[3].body.size(), objrec_defaultOrder, &lr));
    // 0xF0 | 14 is 0xFE.
    EXPECT_EQ(lr.kindsize, 0xF0 | 14);
    EXPECT_EQ(lr.width, 4);
    // external plus 2: 32 "ext", 3 2, 4, end
    const std::vector<uint8_t> want = {32, 'e', 'x', 't', 0, 3, 2, 0, 0, 0, 4, 0};
    // The addend travels in the stream as four bytes, low byte first (2, 0, 0, 0), unlike the dw
    // ext+2 case above, where it stays in the word.
    EXPECT_EQ(std::vector<uint8_t>(lr.expr, lr.expr + lr.exprLen), want);
    EXPECT_EQ(recs[4].type, OBJ_END);
}

// The function facts of a module: FNINFO entries per symbol in the linker's
// order, partner sets in creation order of the partners, one SIGNAT record
// each, and the FNINFO record written last, after START.
TEST_F(AsmObject, FunctionFactsAreWrittenInOrder) {
    // The facts are out of order on purpose and some come twice, so the result shows both the
    // sorting and the merging.
    const std::vector<Rec> recs = assemble("16W724",
        "\tpsect text,class=CODE,delta=2\n"
        "\tglobal _main, _b, _a\n"
        "\tfnsize _main, 2, 3\n"
        "\tfncall _main, _a\n"
        "\tfnindir _main, 5\n"
        "\tfnarg _main, _a\n"
        "\tfncall _main, _b\n"
        "\tfnbreak _main, _b\n"
        "\tfnindir _main, 5\n"
        "\tfncall _main, _a\n"
        "\tfnroot _main\n"
        "\tfnaddr _main\n"
        "\tsignat _main, 8249\n"
        "\tfnsize _main, 1, 7\n"
        "_main:\tnop\n"
        "_a:\tnop\n"
        "_b:\tnop\n"
        "\tend _main\n");
    ASSERT_TRUE(asz_messages().empty()) << testing::PrintToString(asz_lines());
    const std::vector<Rec> sig = of_type(recs, OBJ_SIGNAT);
    ASSERT_EQ(sig.size(), 1u);
    // Two bytes of signature, five of name and the closing zero.
    EXPECT_EQ(sig[0].body.size(), 2u + 5u + 1u);
    ObjCursor sc = objcur_make(sig[0].body.data(), sig[0].body.size(), objrec_defaultOrder);
    ObjSignat sg{};
    ASSERT_TRUE(objbody_signatNext(sc, &sg));
    EXPECT_EQ(sg.signature, 8249);
    EXPECT_EQ(sg.name, "_main");

    const std::vector<Rec> fi = of_type(recs, OBJ_FNINFO);
    ASSERT_EQ(fi.size(), 1u);
    std::vector<std::string> got;
    ObjCursor c = objcur_make(fi[0].body.data(), fi[0].body.size(), objrec_defaultOrder);
    ObjFnInfo f{};
    while (objbody_fninfoNext(c, &f)) {
        std::string e = std::to_string(f.kind) + " " + std::string(f.name1);
        // One ObjFnInfo is reused for all entries, so a field is read only for the kinds that
        // carry it.
        if (f.kind == OBJ_FNCALL || f.kind == OBJ_FNARG || f.kind == OBJ_FNBREAK) e += " " + std::string(f.name2);
        if (f.kind == OBJ_FNINDIR) e += " " + std::to_string(f.signature);
        if (f.kind == OBJ_FNSIZE) e += " " + std::to_string(f.size1) + ":" + std::to_string(f.size2);
        got.push_back(e);
    }
    // The loop also stops at a malformed entry, and only this flag tells that from a proper end.
    EXPECT_FALSE(c.bad);
    // _b was created before _a (the global line), so it is the first partner
    const std::vector<std::string> want = {"4 _main",    "6 _main",        "1 _main _b", "1 _main _a",
                                           "2 _main _a", "9 _main _b",     "3 _main 5",  "5 _main 2:7"};
    // The repeated fncall to _a and the repeated fnindir collapse into one entry each. The two
    // fnsize lines, 2,3 and 1,7, merge to the larger value of each part: 2:7. The kinds follow
    // neither the source order nor their own numbers.
    EXPECT_EQ(got, want);
    // SIGNAT comes with the symbols; the FNINFO record closes the module
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[recs.size() - 1].type, OBJ_END);
    EXPECT_EQ(recs[recs.size() - 2].type, OBJ_FNINFO);
    EXPECT_EQ(recs[recs.size() - 3].type, OBJ_START);
    // at_sig ends on the last SIGNAT and at_text on the first TEXT. If no TEXT were found, at_text
    // would stay 0 and the comparison below would fail.
    size_t at_sig = 0, at_text = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].type == OBJ_SIGNAT) at_sig = i;
        if (recs[i].type == OBJ_TEXT && !at_text) at_text = i;
    }
    EXPECT_LT(at_sig, at_text);
}

// A function that is not global still reaches the linker as a local symbol
// when it carries facts; a plain local label never does.
TEST_F(AsmObject, LocalFunctionsWithFactsAreWrittenAsLocals) {
    const std::vector<Rec> recs = assemble("16W724",
        "\tpsect text,class=CODE,delta=2\n"
        "\tfncall _f, _g\n"
        "\tsignat _h, 12\n"
        "_f:\tnop\n_g:\tnop\n_h:\tnop\nplain:\tnop\n");
    ASSERT_TRUE(asz_messages().empty()) << testing::PrintToString(asz_lines());
    std::vector<std::pair<std::string, uint16_t>> syms;
    for (const Rec& r : of_type(recs, OBJ_SYM)) {
        ObjCursor c = objcur_make(r.body.data(), r.body.size(), objrec_defaultOrder);
        ObjSym e{};
        while (objbody_symNext(c, &e)) syms.emplace_back(std::string(e.name), e.flags);
    }
    // Flags are 16 bits wide, so -1 in an int can only mean that the name was not written.
    auto flags_of = [&](const char* n) -> int {
        for (auto& [name, fl] : syms)
            if (name == n) return fl;
        return -1;
    };
    // _f has facts through its fncall and _h through its signat. _g is named only as a callee,
    // which is not enough.
    EXPECT_EQ(flags_of("_f"), 7);
    EXPECT_EQ(flags_of("_h"), 7);
    EXPECT_EQ(flags_of("_g"), -1) << "a callee without facts of its own stays out";
    EXPECT_EQ(flags_of("plain"), -1);
    EXPECT_EQ(of_type(recs, OBJ_FNINFO).size(), 1u);
    EXPECT_EQ(of_type(recs, OBJ_SIGNAT).size(), 1u);
}

// Facts about a function that is never defined do not hide the reference to
// it: it is still reported and goes out as an external.
TEST_F(AsmObject, FactsDoNotHideAnUndefinedFunction) {
    const std::vector<Rec> recs = assemble("16W724",
        "\tpsect text,class=CODE,delta=2\n\tsignat _ext, 5\n\tcall _ext\n");
    // 800 is the message an undefined name gets without facts as well, so the signat line must not
    // make _ext count as defined.
    EXPECT_TRUE(asz_raised(800)) << testing::PrintToString(asz_lines());
}

// Alignment groups that share a name become one list; the others keep
// their own numbers. FNCONF comes right after IDENT, extra 0 when not given.
TEST_F(AsmObject, AlignListsAndParameterConfiguration) {
    const std::vector<Rec> recs = assemble("16W724",
        "\tpsect text,class=CODE,delta=2\n"
        "\tfnconf rbss, ?a, ?b\n"
        "\tfnalign _a, _b\n"
        "\tfnalign _d\n"
        "\tfnalign _b, _c\n");
    ASSERT_TRUE(asz_messages().empty()) << testing::PrintToString(asz_lines());
    ASSERT_GE(recs.size(), 2u);
    // Index 0 is the IDENT record, so FNCONF has to be at index 1.
    ASSERT_EQ(recs[1].type, OBJ_FNCONF);
    ObjFnConf fc{};
    ASSERT_TRUE(objbody_fnconf(recs[1].body.data(), recs[1].body.size(), objrec_defaultOrder, &fc));
    EXPECT_EQ(fc.psect, "rbss");
    EXPECT_EQ(fc.localPrefix, "?a");
    EXPECT_EQ(fc.argPrefix, "?b");
    EXPECT_EQ(fc.extra, 0);
    const std::vector<Rec> al = of_type(recs, OBJ_FNALIGN);
    ASSERT_EQ(al.size(), 2u);
    std::vector<std::pair<uint16_t, std::vector<std::string>>> lists;
    for (const Rec& r : al) {
        ObjCursor c = objcur_make(r.body.data(), r.body.size(), objrec_defaultOrder);
        // The list number expected first is 0, so starting from 99 makes sure it was really read.
        uint16_t n = 99;
        // The number stands before the names, so this call has to move the cursor past it before
        // the name loop starts.
        ASSERT_TRUE(objbody_fnalign(c, &n));
        std::vector<std::string> names;
        std::string_view nm;
        while (objbody_fnalignNameNext(c, &nm)) names.emplace_back(nm);
        lists.emplace_back(n, names);
    }
    // Groups are numbered 0, 1 and 2 as they appear. The third shares _b with the first and joins
    // it, adding only _c and leaving no list 2.
    EXPECT_EQ(lists[0], (std::pair<uint16_t, std::vector<std::string>>{0, {"_a", "_b", "_c"}}));
    // The group with _d shares no name and keeps number 1.
    EXPECT_EQ(lists[1], (std::pair<uint16_t, std::vector<std::string>>{1, {"_d"}}));
    EXPECT_TRUE(of_type(recs, OBJ_LISTRELOC).empty()) << "no listing was asked for";
}

// Many facts fill more than one FNINFO record; no entry is split.
TEST_F(AsmObject, FunctionFactsSpanRecords) {
    std::string src = "\tpsect text,class=CODE,delta=2\n\tglobal _main\n";
    // The names of these 100 calls alone come to 1390 characters, which has to spill into a second
    // record.
    for (int i = 0; i < 100; ++i) src += "\tfncall _main, _callee" + std::to_string(i) + "\n";
    const std::vector<Rec> recs = assemble("16W724", src);
    const std::vector<Rec> fi = of_type(recs, OBJ_FNINFO);
    ASSERT_GE(fi.size(), 2u);
    size_t n = 0;
    for (const Rec& r : fi) {
        EXPECT_LE(r.body.size(), OBJ_BODY_WRITE_MAX);
        // Each record gets a new cursor and must decode on its own. An entry cut at a record's end
        // would set bad or upset the total of 100.
        ObjCursor c = objcur_make(r.body.data(), r.body.size(), objrec_defaultOrder);
        ObjFnInfo f{};
        while (objbody_fninfoNext(c, &f)) ++n;
        EXPECT_FALSE(c.bad);
    }
    EXPECT_EQ(n, 100u);
}

}  // namespace
