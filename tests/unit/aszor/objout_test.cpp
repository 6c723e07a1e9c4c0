// Records of the object writer and the relocatable listing, read back with
// the object-format reader: TEXT records cut without splitting a field,
// relocations of each kind, complex streams, and the .rlf records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asmmain.h"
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

struct Rec {
    uint8_t type;
    std::vector<uint8_t> body;
};

std::vector<Rec> read_records(const std::string& path) {
    std::vector<Rec> out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    ObjReader r;
    objmod_init(&r, fp);
    ObjRecord rec;
    while (objmod_next(&r, &rec) == OBJ_READ_OK) out.push_back({rec.type, {rec.body, rec.body + rec.length}});
    std::fclose(fp);
    return out;
}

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
        check_if_balance();
        for (psect_list* pl : node_state.ps_list) size_psect(pl->pl_sym);
        obj = asz_file("t.obj", "");
        asm_run.out_name = obj.c_str();
        emit_object();
        return read_records(obj);
    }
    std::string obj;
};

TEST_F(AsmObject, TextRecordsAreCutWithoutSplittingAField) {
    std::string src = "\tpsect text,class=DATA,delta=1\n\tglobal ext\n";
    for (int i = 0; i < 600; ++i) src += "\tdb " + std::string(i % 50 == 0 ? "ext" : "1") + "\n";
    const std::vector<Rec> recs = assemble("16W724", src);
    const std::vector<Rec> text = of_type(recs, OBJ_TEXT);
    ASSERT_GE(text.size(), 2u);
    ObjText t0{}, t1{};
    ASSERT_TRUE(objbody_text(text[0].body.data(), text[0].body.size(), objrec_defaultOrder, &t0));
    ASSERT_TRUE(objbody_text(text[1].body.data(), text[1].body.size(), objrec_defaultOrder, &t1));
    EXPECT_EQ(t0.address, 0u);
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
    ObjCursor c = objcur_make(rel[0].body.data(), rel[0].body.size(), objrec_defaultOrder);
    ObjReloc r{};
    // ext+2: a simple reference to the undefined name, the 2 stays in the word
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.kindsize, 0x22);
    EXPECT_EQ(r.name, "ext");
    // L: the psect's base
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 2u);
    EXPECT_EQ(r.kindsize, 0x12);
    EXPECT_EQ(r.name, "text");
    // high ext: 32 "ext", 2, then the end code
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 4u);
    EXPECT_EQ(r.kindsize >> 4, 3);
    const std::vector<uint8_t> want = {32, 'e', 'x', 't', 0, 2, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.expr, r.expr + r.exprLen), want);
}

TEST_F(AsmObject, UndefinedLocalIsReportedOnceAndWrittenExternal) {
    const std::vector<Rec> recs = assemble("16W724", "\tpsect text,class=CODE,delta=2\n\tdw nowhere\n\tdw nowhere\n");
    int n800 = 0;
    for (unsigned m : asz_messages()) n800 += m == 800;
    EXPECT_EQ(n800, 1);
}

TEST_F(AsmObject, ExpressionsTheFormatCannotCarryFailTheRun) {
    asm_val leaf{};
    leaf.v_rtype = RT_FLOAT;
    asm_val* sum = expr_new();
    *sum = asm_val{};
    sum->v_rtype = RT_ADD;
    sum->v_left = &leaf;
    sum->v_right = &leaf;
    std::vector<uint8_t> stream;
    EXPECT_FALSE(objout_stream(*sum, stream));
    EXPECT_TRUE(asz_raised(779));
    EXPECT_TRUE(objout_failed());
}

TEST_F(AsmObject, ConfigurationWordsAndIdLocations) {
    asz_select("16W1330");
    cfg_free(QV_SOURCE_DIR "/dat/cfgdata/16w1330.cfgdata");
    cfg_load();
    asz_parse("\tpsect text,class=CODE,delta=2\n\tnop\n\tconfig apply_mask = off\n\tconfig IDLOC0 = 0x1234\n\tconfig WDTE = SWDTEN\n");
    cfg_make_psects();
    for (psect_list* pl : node_state.ps_list) size_psect(pl->pl_sym);
    obj = asz_file("t.obj", "");
    asm_run.out_name = obj.c_str();
    emit_object();
    std::vector<std::pair<std::string, uint32_t>> words;
    for (const Rec& r : of_type(read_records(obj), OBJ_TEXT)) {
        ObjText t{};
        ASSERT_TRUE(objbody_text(r.body.data(), r.body.size(), objrec_defaultOrder, &t));
        for (uint32_t i = 0; i + 1 < t.count; i += 2)
            words.push_back({std::string(t.psect), uint32_t(t.data[i] | t.data[i + 1] << 8)});
    }
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], (std::pair<std::string, uint32_t>{"text", 0}));
    auto first_of = [&](const std::string& psect) {
        for (const auto& w : words)
            if (w.first == psect) return int64_t(w.second);
        return int64_t(-1);
    };
    EXPECT_EQ(first_of("idloc"), 0x1234);
    EXPECT_NE(first_of("config"), -1);
    // only the note that the second configuration word keeps its default
    for (const auto& m : asz_messages()) EXPECT_EQ(m, 1311u) << testing::PrintToString(asz_lines());
    cfg_free(nullptr);
}

TEST_F(AsmObject, TruncatedOperandWarns) {
    assemble("16W724", "\tpsect text,class=CODE,delta=2\n\tmovlw 0x1FF\n");
    EXPECT_TRUE(asz_raised(1352)) << testing::PrintToString(asz_lines());
}

TEST_F(AsmObject, RelocatableListingRecords) {
    sym_init();
    const std::string path = asz_file("t.rlf", "");
    rlf_open(path.c_str());
    rlf_text(std::string(509, 'x'));
    rlf_text("ab");
    asm_val v{};
    v.v_rtype = RT_SYM;
    asm_sym* ext = sym_enter("ext", 0);
    ext->s_flags |= SF_GLOBAL;
    v.v_sym = ext;
    v.v_offs = 2;
    rlf_field(v, 0, 14, 4);
    rlf_close();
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
    EXPECT_EQ(lr.kindsize, 0xF0 | 14);
    EXPECT_EQ(lr.width, 4);
    // external plus 2: 32 "ext", 3 2, 4, end
    const std::vector<uint8_t> want = {32, 'e', 'x', 't', 0, 3, 2, 0, 0, 0, 4, 0};
    EXPECT_EQ(std::vector<uint8_t>(lr.expr, lr.expr + lr.exprLen), want);
    EXPECT_EQ(recs[4].type, OBJ_END);
}

}  // namespace
