// Record layer and bodies: every record type written through the writer and
// read back through the decoders, under each byte-order map; list records
// cut into whole entries; hostile headers and truncated bodies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "objbody.h"
#include "objexpr.h"
#include "objmodule.h"
#include "objrec.h"
#include "objwrite.h"

namespace {

// One byte-order map under which the round trip is run; the name becomes the suffix of the test's
// name.
struct MapCase {
    const char* name;
    ObjOrder order;
};

// Entry i of a map is the position in the field of byte i of the value, counted from the least
// significant. Under pdp, 0x11223344 is stored as 22 11 44 33, and under swapped16 as 33 44 11 22.
const MapCase kMaps[] = {
    {"little", {{0, 1, 2, 3}, {0, 1}}},
    {"big", {{3, 2, 1, 0}, {1, 0}}},
    {"pdp", {{2, 3, 0, 1}, {0, 1}}},
    {"swapped16", {{1, 0, 3, 2}, {1, 0}}},
};

// An in-memory file that the writer writes and the reader reads back.
struct MemFile {
    // tmpfile gives a file without a lasting name that goes away when it is closed, so tests
    // cannot disturb each other.
    FILE* fp = tmpfile();
    ~MemFile() { fclose(fp); }
    std::vector<uint8_t> bytes()
    {
        fflush(fp);
        // The size is taken from the current position, so this has to be called while the file
        // still stands at the end of what was written.
        long n = ftell(fp);
        std::vector<uint8_t> b(static_cast<size_t>(n));
        rewind(fp);
        EXPECT_EQ(fread(b.data(), 1, b.size(), fp), b.size());
        return b;
    }
    std::vector<ObjRecord> records()
    {
        // Buffered output is flushed and the position moved before reading, as stdio requires when
        // a stream changes from writing to reading.
        fflush(fp);
        rewind(fp);
        std::vector<ObjRecord> out;
        ObjRecord r;
        ObjReadStatus s;
        while ((s = objrec_read(fp, &r, OBJ_BODY_READ_MAX)) == OBJ_READ_OK)
            out.push_back(r);
        // The loop also stops on a damaged record, so the final status is checked to be a plain
        // end of file.
        EXPECT_EQ(s, OBJ_READ_EOF);
        return out;
    }
};

class RoundTrip : public ::testing::TestWithParam<MapCase> {};

TEST_P(RoundTrip, EveryRecordTypeReadsBackUnderTheMaps)
{
    const ObjOrder& o = GetParam().order;
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    // IDENT comes first because it gives the writer its maps: from here on w.order is the order
    // under test, and the bodies below are encoded with it.
    objw_ident(&w, o, "ZOR16F1", 3, 11);
    std::vector<uint8_t> b;
    // The put functions append to b, which is why it is cleared before each new body. objw_record
    // then adds the header and writes the record.
    objbody_putPsect(b, w.order, OBJ_PS_GLOBAL | OBJ_PS_NOTE, "text");
    objw_record(&w, OBJ_PSECT, b);
    ObjXpsect x{};
    // The bytes within each wide value differ from one another, so a map applied wrongly shows up
    // in the value read back.
    x.size = 0x12345678; x.reloc = 0xA1B2; x.sel = 0x0102; x.space = 4; x.delta = 2; x.type = 7;
    x.name = "text"; x.cls = "CODE"; x.with = "init"; x.hasClass = x.hasWith = true;
    b.clear(); objbody_putXpsect(b, w.order, x); objw_record(&w, OBJ_XPSECT, b);
    b.clear(); objbody_putPsectlim(b, w.order, 0x7FF, "text"); objw_record(&w, OBJ_PSECTLIM, b);
    ObjPsectBound pb{13, 0x4F0, 0x100, 0x3FF, 1, 2, "text", "CODE", true};
    b.clear(); objbody_putPsectbound(b, w.order, pb); objw_record(&w, OBJ_PSECTBOUND, b);
    const uint8_t data[] = {0x3F, 0x01, 0x02};
    objw_text(&w, 0x10203, "text", data, sizeof data);
    // The expression has to use the writer's order, or its constant would be stored under another
    // map than the record around it.
    ObjExprBuf e; e.order = &w.order;
    objexpr_putName(e, OX_SYM, "_x"); objexpr_putConst(e, 0xCAFEF00D); objexpr_putOp(e, OX_ADD); objexpr_putEnd(e);
    b.clear();
    // Two entries share one record: kindsize 0x31 carries an expression stream and 0x21 a plain
    // name, so the decoder has to choose between the two forms.
    objbody_putReloc(b, w.order, ObjReloc{0x0102, 0x31, {}, e.bytes.data(), e.bytes.size()});
    objbody_putReloc(b, w.order, ObjReloc{0x0201, 0x21, "_y", nullptr, 0});
    // Text is held back until it is flushed. Without this step the RELOC record would come before
    // the TEXT it belongs to.
    objw_textFlush(&w);
    objw_record(&w, OBJ_RELOC, b);
    // Entries of list records are collected by objw_entry, and the flush that follows writes them
    // out, which keeps the SYM record at its place in the sequence checked below.
    b.clear(); objbody_putSym(b, w.order, ObjSym{0xDEADBEEF, 0x16, 0, "", "_ext"}); objw_entry(&w, OBJ_SYM, b);
    objw_flush(&w, OBJ_SYM);
    b.clear(); objbody_putStart(b, w.order, 0x00ABCDEF, "text"); objw_record(&w, OBJ_START, b);
    b.clear(); objbody_putSegment(b, w.order, ObjSegment{0x11223344, 0x55667788, 0x99AA, 0, 0x01020304, "code"});
    objw_record(&w, OBJ_SEGMENT, b);
    b.clear(); objbody_putXsym(b, w.order, ObjSym{0x01020304, 0x10, 0x0506, "text", "_q"}); objw_record(&w, OBJ_XSYM, b);
    b.clear(); objbody_putSignat(b, w.order, 0xBEEF, "_main"); objw_record(&w, OBJ_SIGNAT, b);
    b.clear();
    // Three kinds of entry in one body: a signature, a pair of sizes and a second name. Each kind
    // uses other fields, so the reader has to tell them apart by the kind.
    objbody_putFninfo(b, w.order, ObjFnInfo{OBJ_FNINDIR, "_main", {}, 0x1234, 0, 0});
    objbody_putFninfo(b, w.order, ObjFnInfo{OBJ_FNSIZE, "_main", {}, 0, 0x00010002, 0x00030004});
    objbody_putFninfo(b, w.order, ObjFnInfo{OBJ_FNCALL, "_main", "_f", 0, 0, 0});
    objw_entry(&w, OBJ_FNINFO, b);
    objw_flush(&w, OBJ_FNINFO);
    b.clear(); objbody_putFnconf(b, w.order, ObjFnConf{"rbss", "?a_", "?_", 0x0102}); objw_record(&w, OBJ_FNCONF, b);
    // A SEGSTART body has the same layout as that of START, so the same encoder and decoder serve
    // both. The empty name is a valid psect here.
    b.clear(); objbody_putStart(b, w.order, 0x00010000, ""); objw_record(&w, OBJ_SEGSTART, b);
    b.clear(); objbody_putListreloc(b, "a.rlf", "a.lst"); objw_record(&w, OBJ_LISTRELOC, b);
    objw_lrText(&w, "line\n");
    objw_flush(&w, OBJ_LR_TEXT);
    b.clear(); objbody_putLrreloc(b, w.order, ObjLrReloc{0x01020304, 0, 0x32, 4, e.bytes.data(), e.bytes.size()});
    objw_record(&w, OBJ_LR_RELOC, b);
    objw_record(&w, OBJ_COND_EXPR, e.bytes);
    // The entry is flushed before the alignment list is written, so that DABS comes ahead of it in
    // the file.
    b.clear(); objbody_putDabs(b, w.order, ObjDabs{1, 0x01020304, 0x05060708, "_buf"}); objw_entry(&w, OBJ_DABS, b);
    objw_flush(&w, OBJ_DABS);
    objw_fnalign(&w, 0x0102, {"a", "b"});
    objw_end(&w);
    EXPECT_EQ(w.writeErrors, 0u);

    std::vector<ObjRecord> recs = f.records();
    std::vector<int> types;
    for (const ObjRecord& r : recs)
        types.push_back(r.type);
    // The order of writing is kept. The numbers run from 1 to 23 with 21 as the one left out,
    // which makes 22 records.
    EXPECT_EQ(types, (std::vector<int>{7, 2, 8, 15, 23, 1, 3, 4, 5, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 22, 6}));
    ASSERT_EQ(recs.size(), 22u);

    ObjIdent id;
    ASSERT_TRUE(objbody_ident(recs[0].body, recs[0].length, &id));
    // The maps travel inside IDENT itself, so they have to come back unchanged before any other
    // body can be decoded.
    EXPECT_EQ(memcmp(&id.order, &o, sizeof o), 0);
    EXPECT_EQ(id.machine, "ZOR16F1");
    EXPECT_TRUE(id.hasVersion);
    EXPECT_EQ(id.major, 3);
    EXPECT_EQ(id.minor, 11);
    const ObjOrder& ro = id.order; // a reader adopts the maps of IDENT

    ObjPsect ps;
    ASSERT_TRUE(objbody_psect(recs[1].body, recs[1].length, ro, &ps));
    EXPECT_EQ(ps.flags, OBJ_PS_GLOBAL | OBJ_PS_NOTE);
    EXPECT_EQ(ps.name, "text");

    ObjXpsect rx;
    // The version is passed in because it decides which of the later fields are read; 3.11 is
    // recent enough for all of them.
    ASSERT_TRUE(objbody_xpsect(recs[2].body, recs[2].length, ro, 3, 11, &rx));
    EXPECT_EQ(rx.size, 0x12345678u);
    EXPECT_EQ(rx.reloc, 0xA1B2);
    EXPECT_EQ(rx.sel, 0x0102);
    EXPECT_EQ(rx.space, 4);
    EXPECT_EQ(rx.delta, 2);
    EXPECT_EQ(rx.type, 7);
    EXPECT_EQ(rx.cls, "CODE");
    EXPECT_EQ(rx.with, "init");

    ObjPsectLim pl;
    ASSERT_TRUE(objbody_psectlim(recs[3].body, recs[3].length, ro, &pl));
    EXPECT_EQ(pl.limit, 0x7FFu);
    EXPECT_EQ(pl.name, "text");
    // The fixed part takes 16 bytes and "text" with its NUL takes 5.
    EXPECT_EQ(recs[3].length, 16 + 5);

    ObjPsectBound rb;
    ASSERT_TRUE(objbody_psectbound(recs[4].body, recs[4].length, ro, &rb));
    EXPECT_EQ(rb.nameOffset, 13);
    EXPECT_EQ(rb.flags, 0x4F0);
    EXPECT_EQ(rb.start, 0x100u);
    EXPECT_EQ(rb.end, 0x3FFu);
    EXPECT_EQ(rb.space, 1);
    EXPECT_EQ(rb.delta, 2);
    EXPECT_EQ(rb.name, "text");
    EXPECT_EQ(rb.cls, "CODE");

    ObjText t;
    ASSERT_TRUE(objbody_text(recs[5].body, recs[5].length, ro, &t));
    EXPECT_EQ(t.address, 0x10203u);
    EXPECT_EQ(t.psect, "text");
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(memcmp(t.data, data, 3), 0);

    // Bodies made of entries are walked with a cursor, which each call moves past the entry it
    // decoded.
    ObjCursor c = objcur_make(recs[6].body, recs[6].length, ro);
    ObjReloc r;
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 0x0102);
    EXPECT_EQ(r.kindsize, 0x31);
    // The decoder has to find the exact extent of the stream, terminator included, because the
    // next entry starts right behind it. The stream is then walked with a cursor of its own.
    EXPECT_EQ(std::vector<uint8_t>(r.expr, r.expr + r.exprLen), e.bytes);
    ObjCursor ec = objcur_make(r.expr, r.exprLen, ro);
    ObjExprNode n;
    ASSERT_TRUE(objexpr_next(ec, &n));
    EXPECT_EQ(n.code, OX_SYM);
    EXPECT_EQ(n.name, "_x");
    ASSERT_TRUE(objexpr_next(ec, &n));
    EXPECT_EQ(n.code, OX_CONST);
    EXPECT_EQ(n.value, 0xCAFEF00Du);
    ASSERT_TRUE(objbody_relocNext(c, &r));
    EXPECT_EQ(r.offset, 0x0201);
    EXPECT_EQ(r.name, "_y");
    // The end of the entries also returns false; c.bad staying clear is what tells a complete body
    // from a damaged one.
    EXPECT_FALSE(objbody_relocNext(c, &r));
    EXPECT_FALSE(c.bad);

    c = objcur_make(recs[7].body, recs[7].length, ro);
    ObjSym s;
    ASSERT_TRUE(objbody_symNext(c, &s));
    EXPECT_EQ(s.value, 0xDEADBEEFu);
    EXPECT_EQ(s.flags, 0x16);
    // An empty psect name is read back as empty and does not shift the symbol name that follows
    // it.
    EXPECT_EQ(s.psect, "");
    EXPECT_EQ(s.name, "_ext");

    ObjStart st;
    ASSERT_TRUE(objbody_start(recs[8].body, recs[8].length, ro, &st));
    EXPECT_EQ(st.address, 0x00ABCDEFu);
    EXPECT_EQ(st.psect, "text");

    c = objcur_make(recs[9].body, recs[9].length, ro);
    ObjSegment sg;
    ASSERT_TRUE(objbody_segmentNext(c, &sg));
    EXPECT_EQ(sg.size, 0x11223344u);
    EXPECT_EQ(sg.base, 0x55667788u);
    EXPECT_EQ(sg.selector, 0x99AA);
    EXPECT_EQ(sg.loadBase, 0x01020304u);
    EXPECT_EQ(sg.name, "code");

    c = objcur_make(recs[10].body, recs[10].length, ro);
    ASSERT_TRUE(objbody_xsymNext(c, &s));
    EXPECT_EQ(s.value, 0x01020304u);
    EXPECT_EQ(s.space, 0x0506);
    EXPECT_EQ(s.psect, "text");
    EXPECT_EQ(s.name, "_q");

    c = objcur_make(recs[11].body, recs[11].length, ro);
    ObjSignat sig;
    ASSERT_TRUE(objbody_signatNext(c, &sig));
    EXPECT_EQ(sig.signature, 0xBEEF);
    EXPECT_EQ(recs[11].length, 2 + 5 + 1); // one entry: 2 + length(name) + 1

    c = objcur_make(recs[12].body, recs[12].length, ro);
    ObjFnInfo fi;
    ASSERT_TRUE(objbody_fninfoNext(c, &fi));
    EXPECT_EQ(fi.kind, OBJ_FNINDIR);
    EXPECT_EQ(fi.signature, 0x1234);
    ASSERT_TRUE(objbody_fninfoNext(c, &fi));
    EXPECT_EQ(fi.kind, OBJ_FNSIZE);
    EXPECT_EQ(fi.size1, 0x00010002u);
    EXPECT_EQ(fi.size2, 0x00030004u);
    ASSERT_TRUE(objbody_fninfoNext(c, &fi));
    EXPECT_EQ(fi.name2, "_f");
    EXPECT_FALSE(objbody_fninfoNext(c, &fi));

    ObjFnConf fc;
    ASSERT_TRUE(objbody_fnconf(recs[13].body, recs[13].length, ro, &fc));
    EXPECT_EQ(fc.argPrefix, "?_");
    EXPECT_EQ(fc.extra, 0x0102);

    // The start address 0x10000 needs more than 16 bits, so a decoder that kept just the low half
    // would give 0.
    ASSERT_TRUE(objbody_start(recs[14].body, recs[14].length, ro, &st));
    EXPECT_EQ(st.address, 0x10000u);

    ObjListReloc lr;
    ASSERT_TRUE(objbody_listreloc(recs[15].body, recs[15].length, &lr));
    EXPECT_EQ(lr.rlf, "a.rlf");
    EXPECT_EQ(lr.lst, "a.lst");

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(recs[16].body), recs[16].length), "line\n");

    ObjLrReloc lrr;
    ASSERT_TRUE(objbody_lrreloc(recs[17].body, recs[17].length, ro, &lrr));
    EXPECT_EQ(lrr.value, 0x01020304u);
    EXPECT_EQ(lrr.kindsize, 0x32);
    EXPECT_EQ(lrr.width, 4);
    EXPECT_EQ(lrr.exprLen, e.bytes.size());

    // A COND_EXPR body is the bare expression stream, without any field in front of it.
    EXPECT_EQ(std::vector<uint8_t>(recs[18].body, recs[18].body + recs[18].length), e.bytes);

    c = objcur_make(recs[19].body, recs[19].length, ro);
    ObjDabs d;
    ASSERT_TRUE(objbody_dabsNext(c, &d));
    EXPECT_EQ(d.address, 0x01020304u);
    EXPECT_EQ(d.size, 0x05060708u);
    EXPECT_EQ(d.name, "_buf");

    c = objcur_make(recs[20].body, recs[20].length, ro);
    uint16_t list;
    ASSERT_TRUE(objbody_fnalign(c, &list));
    EXPECT_EQ(list, 0x0102);

    // END has a body of two zero bytes, which read the same under every map.
    EXPECT_EQ(recs[21].length, 2);
    EXPECT_EQ(recs[21].body[0] | recs[21].body[1], 0);
}

// Without the name generator a failure would show just an index; with it the test's name ends in
// little, big, pdp or swapped16.
INSTANTIATE_TEST_SUITE_P(Maps, RoundTrip, ::testing::ValuesIn(kMaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ByteOrder, FieldsFollowTheMapsAndLengthsStayLittleEndian)
{
    // With maps 3 2 1 0 / 1 0, body fields are big-endian; the header's
    // length is little-endian whatever the maps say.
    const ObjOrder big = {{3, 2, 1, 0}, {1, 0}};
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    objw_ident(&w, big, "m", 3, 11);
    std::vector<uint8_t> b;
    objbody_putStart(b, w.order, 0x11223344, "");
    objw_record(&w, OBJ_START, b);
    std::vector<uint8_t> bytes = f.bytes();
    // The IDENT body is 10 bytes: four and two map bytes, "m" with its NUL, and the version. The
    // map bytes are written as they stand, since a reader needs them before it can order anything
    // else.
    const std::vector<uint8_t> want = {
        0x0A, 0x00, 0x07, 3, 2, 1, 0, 1, 0, 'm', 0, 3, 11, // IDENT
        0x05, 0x00, 0x05, 0x11, 0x22, 0x33, 0x44, 0,      // START, big-endian address
    };
    EXPECT_EQ(bytes, want);
}

TEST(ByteOrder, HostileMapBytesStayInsideTheField)
{
    const ObjOrder wild = {{7, 200, 255, 3}, {9, 250}};
    const uint8_t f[4] = {0x11, 0x22, 0x33, 0x44};
    // Positions are taken within the field: 7 -> 3, 200 -> 0, 255 -> 3, 3.
    EXPECT_EQ(objrec_get32(wild, f), 0x44441144u);
    // For a 16-bit field, 9 is taken as 1 and 250 as 0, so the low byte is 0x22 and the high byte
    // 0x11.
    EXPECT_EQ(objrec_get16(wild, f), 0x1122);
}

TEST(Writer, ListRecordsAreCutBetweenEntries)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    // 40 symbols of 4 + 2 + 1 + 13 = 20 bytes: 25 fit in 509 bytes (500).
    for (int i = 0; i < 40; i++) {
        std::vector<uint8_t> e;
        char name[16];
        // The number is padded to eight digits so that each name has 12 characters and each entry
        // the same size, which the record lengths below depend on.
        snprintf(name, sizeof name, "sym_%08d", i);
        objbody_putSym(e, w.order, ObjSym{static_cast<uint32_t>(i), 0x10, 0, "", name});
        ASSERT_EQ(e.size(), 20u);
        ASSERT_TRUE(objw_entry(&w, OBJ_SYM, e));
    }
    objw_flush(&w, OBJ_SYM);
    std::vector<ObjRecord> recs = f.records();
    ASSERT_EQ(recs.size(), 2u);
    // A 26th entry would bring the body to 520 bytes, so the first record closes at 500 and the
    // other 15 entries take 300.
    EXPECT_EQ(recs[0].length, 500);
    EXPECT_EQ(recs[1].length, 300);
    int seen = 0;
    for (const ObjRecord& r : recs) {
        ObjCursor c = objcur_make(r.body, r.length, objrec_defaultOrder);
        ObjSym s;
        while (objbody_symNext(c, &s))
            EXPECT_EQ(s.value, static_cast<uint32_t>(seen++));
        EXPECT_FALSE(c.bad);
    }
    EXPECT_EQ(seen, 40);
}

TEST(Writer, TextIsCutAt509BytesAndContinuesAtTheNextAddress)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    std::vector<uint8_t> data(600);
    // The pattern repeats after 256 bytes and the cut falls at 500, so data continued from the
    // wrong place would differ.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i);
    objw_text(&w, 0x100, "text", data.data(), data.size());
    objw_textFlush(&w);
    std::vector<ObjRecord> recs = f.records();
    ASSERT_EQ(recs.size(), 2u);
    ObjText a, b;
    ASSERT_TRUE(objbody_text(recs[0].body, recs[0].length, objrec_defaultOrder, &a));
    ASSERT_TRUE(objbody_text(recs[1].body, recs[1].length, objrec_defaultOrder, &b));
    EXPECT_EQ(recs[0].length, 509);
    // Address and name take 4 + 5 = 9 bytes of the body, which leaves 500 for data. The second
    // record then starts at 0x100 + 500 = 0x2F4 and holds the other 100.
    EXPECT_EQ(a.count, 509u - 9u);
    EXPECT_EQ(b.address, 0x100u + a.count);
    EXPECT_EQ(a.count + b.count, 600u);
    EXPECT_EQ(b.data[0], data[a.count]);
}

TEST(Writer, RelocFollowsItsTextAndAFullRelocStartsNewText)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    const uint8_t two[2] = {0, 0};
    int relocs = 0;
    for (int i = 0; i < 60; i++) {
        std::vector<uint8_t> e;
        // The long name is there to fill RELOC quickly: with its NUL it takes 26 bytes, so 60
        // entries need over 1500 bytes and must spread over several records, while their text is
        // just 120 bytes.
        objbody_putReloc(e, w.order, ObjReloc{0, 0x22, "a_rather_long_symbol_name", nullptr, 0});
        // Field and relocation are handed over together, so that when RELOC is full the writer can
        // start a new pair of records without parting the two.
        ASSERT_TRUE(objw_field(&w, static_cast<uint32_t>(2 * i), "text", two, 2, &e));
        relocs++;
    }
    objw_textFlush(&w);
    std::vector<ObjRecord> recs = f.records();
    // At least two TEXT and RELOC pairs are needed, or the cut that this test is about would not
    // have happened.
    ASSERT_GE(recs.size(), 4u);
    // TEXT, RELOC, TEXT, RELOC ...; every RELOC offset lies in its TEXT.
    int counted = 0;
    uint32_t nextAddress = 0;
    for (size_t i = 0; i + 1 < recs.size(); i += 2) {
        ASSERT_EQ(recs[i].type, OBJ_TEXT);
        ASSERT_EQ(recs[i + 1].type, OBJ_RELOC);
        ObjText t;
        ASSERT_TRUE(objbody_text(recs[i].body, recs[i].length, objrec_defaultOrder, &t));
        // Each TEXT has to begin where the one before it ended, so cutting for the sake of RELOC
        // neither skips nor repeats an address.
        EXPECT_EQ(t.address, nextAddress);
        nextAddress = t.address + static_cast<uint32_t>(t.count);
        ObjCursor c = objcur_make(recs[i + 1].body, recs[i + 1].length, objrec_defaultOrder);
        ObjReloc r;
        while (objbody_relocNext(c, &r)) {
            EXPECT_LT(r.offset + 1u, t.count); // the whole 2-byte field
            counted++;
        }
    }
    // All 60 relocations have to be found again, whichever record they went to.
    EXPECT_EQ(counted, relocs);
}

TEST(Writer, ListingTextFillsRecordsOf509Exactly)
{
    struct Case {
        size_t chars;
        std::vector<int> lengths;
    };
    // Listing text has no fields in front of it, so a record holds 509 characters. The 1018 case
    // is exactly two records and must not leave an empty third one; 510 leaves a single character
    // over.
    const Case cases[] = {{509, {509}}, {510, {509, 1}}, {1018, {509, 509}}, {10, {10}}};
    for (const Case& k : cases) {
        MemFile f;
        ObjWriter w;
        objw_init(&w, f.fp);
        // Written in uneven pieces: records are cut at any byte.
        std::string text(k.chars, 'x');
        // Pieces of 7 do not divide 509 evenly: the piece that starts at 504 straddles the limit
        // and has to be split between two records.
        for (size_t at = 0; at < text.size(); at += 7)
            objw_lrText(&w, std::string_view(text).substr(at, 7));
        objw_flush(&w, OBJ_LR_TEXT);
        std::vector<int> lengths;
        for (const ObjRecord& r : f.records())
            lengths.push_back(r.length);
        EXPECT_EQ(lengths, k.lengths) << k.chars << " characters";
    }
}

TEST(Writer, ConditionsAndListingFieldsCutTheirNeighbours)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    const uint8_t d[2] = {1, 2};
    objw_text(&w, 0x10, "text", d, 2);
    std::vector<uint8_t> cond = {OX_DEFINED, 'X', 0, OX_END};
    objw_condExpr(&w, cond);
    // This address continues directly from the text at 0x10, but the two must not be merged,
    // because the condition stands between them.
    objw_text(&w, 0x12, "text", d, 2);
    objw_lrText(&w, "  0010 ");
    // The listing field pushes out the listing text before it, while the program text at 0x12
    // stays held until objw_end. That is why the second TEXT comes after both listing records.
    objw_lrReloc(&w, 0x10, 0x31, 4, {OX_SYM, 'x', 0, OX_END});
    objw_end(&w);
    std::vector<ObjRecord> recs = f.records();
    std::vector<int> types;
    for (const ObjRecord& r : recs)
        types.push_back(r.type);
    // TEXT at 0x10, the condition, TEXT at 0x12; listing text before its field.
    EXPECT_EQ(types, (std::vector<int>{OBJ_TEXT, OBJ_COND_EXPR, OBJ_LR_TEXT, OBJ_LR_RELOC, OBJ_TEXT, OBJ_END}));
    ObjText t;
    ASSERT_TRUE(objbody_text(recs[4].body, recs[4].length, objrec_defaultOrder, &t));
    EXPECT_EQ(t.address, 0x12u);
    EXPECT_EQ(std::vector<uint8_t>(recs[1].body, recs[1].body + recs[1].length), cond);
}

TEST(Writer, AlignmentListsContinueWithTheSameNumber)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    std::vector<std::string> names;
    for (int i = 0; i < 60; i++)
        names.push_back("function_" + std::to_string(1000 + i)); // 14 bytes each
    // The names need 60 * 14 = 840 bytes, more than one record can hold, so the list has to be
    // continued in a second one.
    objw_fnalign(&w, 5, names);
    std::vector<std::string> back;
    std::vector<ObjRecord> recs = f.records();
    ASSERT_EQ(recs.size(), 2u);
    for (const ObjRecord& r : recs) {
        EXPECT_LE(r.length, 509);
        ObjCursor c = objcur_make(r.body, r.length, objrec_defaultOrder);
        uint16_t list;
        ASSERT_TRUE(objbody_fnalign(c, &list));
        // The number is repeated in the second record, so a reader can tell that its names belong
        // to the same list.
        EXPECT_EQ(list, 5);
        std::string_view n;
        while (objbody_fnalignNameNext(c, &n))
            back.emplace_back(n);
    }
    // Joining the names of both records has to give the list in its first order, so no name may be
    // cut in two at the record limit.
    EXPECT_EQ(back, names);
}

TEST(Writer, AFailedWriteIsReportedAndTheWriterGoesOn)
{
    // On Linux each write to this device fails for lack of space, which gives a write error
    // without filling a disk. Other systems skip the test.
    FILE* full = fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    // Without buffering the failure appears in the write itself; otherwise the small records would
    // sit in the buffer and fail as late as fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    ObjWriter w;
    objw_init(&w, full);
    // The alert counters are shared by the whole program, so the test compares the difference and
    // not the total.
    unsigned before = alert_errorCount();
    objw_ident(&w, objrec_defaultOrder, "m", 3, 11);
    objw_end(&w);
    fclose(full);
    // IDENT and END fail separately: the first error does not stop the writer from trying the
    // second record.
    EXPECT_EQ(w.writeErrors, 2u);
    EXPECT_EQ(alert_errorCount() - before, 2u);
}

TEST(Writer, ValuesBeyond32BitsAreCutWithAWarning)
{
    struct Case {
        int64_t v;
        uint32_t want;
        bool warns;
    };
    // Values from INT32_MIN to UINT32_MAX pass silently, so both signed and unsigned use of a
    // 32-bit field is accepted. Beyond that the low 32 bits are kept: 0x123456789 becomes
    // 0x23456789.
    const Case cases[] = {
        {0, 0, false},
        {-1, 0xFFFFFFFFu, false},
        {INT32_MIN, 0x80000000u, false},
        {static_cast<int64_t>(UINT32_MAX), 0xFFFFFFFFu, false},
        {static_cast<int64_t>(UINT32_MAX) + 1, 0, true},
        {0x123456789LL, 0x23456789u, true},
        {static_cast<int64_t>(INT32_MIN) - 1, 0x7FFFFFFFu, true},
    };
    for (const Case& k : cases) {
        unsigned before = alert_warningCount();
        EXPECT_EQ(objw_value32(k.v), k.want) << k.v;
        EXPECT_EQ(alert_warningCount() - before, k.warns ? 1u : 0u) << k.v;
    }
}

TEST(Reader, HeadersThatCannotBeRead)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ObjReadStatus status;
    };
    // A header is a length of two bytes, low byte first, and then the type. So 01 02 01 announces
    // 513 bytes for type 1, and 00 02 15 announces 512, which passes the limit and fails later
    // because no body follows.
    const Case cases[] = {
        {"empty", {}, OBJ_READ_EOF},
        {"one header byte", {0x02}, OBJ_READ_SHORT_HEADER},
        {"two header bytes", {0x02, 0x00}, OBJ_READ_SHORT_HEADER},
        {"type 0", {0x00, 0x00, 0x00}, OBJ_READ_BAD_TYPE},
        {"type 24", {0x00, 0x00, 24}, OBJ_READ_BAD_TYPE},
        {"bad type wins over length", {0xFF, 0xFF, 99}, OBJ_READ_BAD_TYPE},
        {"513 bytes", {0x01, 0x02, 0x01}, OBJ_READ_TOO_LONG},
        {"body cut short", {0x04, 0x00, 0x06, 0x00, 0x00}, OBJ_READ_SHORT_BODY},
        {"512 bytes is accepted if present", {0x00, 0x02, 0x15}, OBJ_READ_SHORT_BODY},
    };
    for (const Case& k : cases) {
        FILE* fp = tmpfile();
        if (!k.bytes.empty())
            fwrite(k.bytes.data(), 1, k.bytes.size(), fp);
        rewind(fp);
        ObjRecord r;
        EXPECT_EQ(objrec_read(fp, &r, OBJ_BODY_READ_MAX), k.status) << k.name;
        fclose(fp);
    }
    // A librarian-sized limit refuses 510.
    FILE* fp = tmpfile();
    // FE 01 is a length of 510, one above the limit passed below. The same header would be within
    // the limit used in the table.
    const uint8_t h[3] = {0xFE, 0x01, 0x01};
    fwrite(h, 1, 3, fp);
    rewind(fp);
    ObjRecord r;
    // No body was written, so this status also shows that the length is checked before the body is
    // read.
    EXPECT_EQ(objrec_read(fp, &r, 509), OBJ_READ_TOO_LONG);
    fclose(fp);
}

// Every proper prefix of a well-formed body: the decoders report it bad or
// decode only whole entries, and never read past the prefix (the sanitizer
// build checks the reads, the heap copy makes them visible).
TEST(Reader, EveryTruncationOfEveryBodyIsSafe)
{
    // Complete bodies paired with their record type, which selects the decoder in the loop below.
    std::vector<std::pair<int, std::vector<uint8_t>>> bodies;
    const ObjOrder& o = objrec_defaultOrder;
    std::vector<uint8_t> b;
    const uint8_t d[2] = {1, 2};
    objbody_putText(b, o, 5, "text", d, 2); bodies.push_back({OBJ_TEXT, b}); b.clear();
    objbody_putPsect(b, o, 0x10, "text"); bodies.push_back({OBJ_PSECT, b}); b.clear();
    ObjExprBuf e;
    objexpr_putName(e, OX_PSECT, "text"); objexpr_putConst(e, 16); objexpr_putOp(e, OX_ADD); objexpr_putEnd(e);
    // This is the one body with two entries, one with an expression and one with a name, so cuts
    // fall inside either entry and also between them.
    objbody_putReloc(b, o, ObjReloc{1, 0x31, {}, e.bytes.data(), e.bytes.size()});
    objbody_putReloc(b, o, ObjReloc{2, 0x11, "text", nullptr, 0});
    bodies.push_back({OBJ_RELOC, b}); b.clear();
    objbody_putSym(b, o, ObjSym{1, 0x10, 0, "text", "_a"}); bodies.push_back({OBJ_SYM, b}); b.clear();
    objbody_putIdent(b, o, "ZOR", 3, 11); bodies.push_back({OBJ_IDENT, b}); b.clear();
    ObjXpsect x{}; x.name = "t"; x.cls = "C"; x.with = "w"; x.hasClass = x.hasWith = true;
    objbody_putXpsect(b, o, x); bodies.push_back({OBJ_XPSECT, b}); b.clear();
    objbody_putSegment(b, o, ObjSegment{1, 2, 3, 0, 4, "s"}); bodies.push_back({OBJ_SEGMENT, b}); b.clear();
    objbody_putXsym(b, o, ObjSym{1, 2, 3, "p", "n"}); bodies.push_back({OBJ_XSYM, b}); b.clear();
    objbody_putSignat(b, o, 1, "f"); bodies.push_back({OBJ_SIGNAT, b}); b.clear();
    objbody_putFninfo(b, o, ObjFnInfo{OBJ_FNSIZE, "f", {}, 0, 1, 2}); bodies.push_back({OBJ_FNINFO, b}); b.clear();
    objbody_putFnconf(b, o, ObjFnConf{"p", "l", "a", 0}); bodies.push_back({OBJ_FNCONF, b}); b.clear();
    objbody_putPsectlim(b, o, 1, "p"); bodies.push_back({OBJ_PSECTLIM, b}); b.clear();
    objbody_putListreloc(b, "a", "b"); bodies.push_back({OBJ_LISTRELOC, b}); b.clear();
    objbody_putLrreloc(b, o, ObjLrReloc{1, 0, 0x31, 2, e.bytes.data(), e.bytes.size()});
    bodies.push_back({OBJ_LR_RELOC, b}); b.clear();
    objbody_putDabs(b, o, ObjDabs{1, 2, 3, "n"}); bodies.push_back({OBJ_DABS, b}); b.clear();
    objbody_putPsectbound(b, o, ObjPsectBound{13, 0, 1, 2, 3, 4, "p", "c", true});
    bodies.push_back({OBJ_PSECTBOUND, b}); b.clear();

    for (const auto& [type, full] : bodies) {
        for (size_t n = 0; n < full.size(); n++) {
            // The prefix is copied into a vector of its own size, so a read past the cut leaves
            // the allocation and does not land in the rest of the full body.
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
            const uint8_t* p = cut.data();
            // Set when a prefix gives everything that the complete body would have given, which
            // must not happen for any cut.
            bool whole = false;
            ObjCursor c = objcur_make(p, n, o);
            switch (type) {
            // Text data has no length or terminator, so a body that lost its last byte still
            // decodes as a shorter text. The count has to be looked at as well; in the same way
            // IDENT, XPSECT and PSECTBOUND are judged by the part that comes last.
            case OBJ_TEXT: { ObjText t; whole = objbody_text(p, n, o, &t) && t.count == 2; break; }
            case OBJ_PSECT: { ObjPsect v; whole = objbody_psect(p, n, o, &v); break; }
            case OBJ_IDENT: { ObjIdent v; whole = objbody_ident(p, n, &v) && v.hasVersion; break; }
            case OBJ_XPSECT: { ObjXpsect v; whole = objbody_xpsect(p, n, o, 3, 11, &v) && v.hasWith; break; }
            case OBJ_FNCONF: { ObjFnConf v; whole = objbody_fnconf(p, n, o, &v) && n == full.size(); break; }
            case OBJ_PSECTLIM: { ObjPsectLim v; whole = objbody_psectlim(p, n, o, &v); break; }
            case OBJ_LISTRELOC: { ObjListReloc v; whole = objbody_listreloc(p, n, &v); break; }
            case OBJ_LR_RELOC: { ObjLrReloc v; whole = objbody_lrreloc(p, n, o, &v); break; }
            case OBJ_PSECTBOUND: { ObjPsectBound v; whole = objbody_psectbound(p, n, o, &v) && v.hasClass; break; }
            default: {
                int entries = 0;
                // Entries are counted until the decoder refuses one, which happens both at the end
                // of the prefix and at a damaged entry.
                for (;;) {
                    bool ok = false;
                    ObjReloc r; ObjSym s; ObjSegment sg; ObjSignat sig; ObjFnInfo fi; ObjDabs da;
                    switch (type) {
                    case OBJ_RELOC: ok = objbody_relocNext(c, &r); break;
                    case OBJ_SYM: ok = objbody_symNext(c, &s); break;
                    case OBJ_SEGMENT: ok = objbody_segmentNext(c, &sg); break;
                    case OBJ_XSYM: ok = objbody_xsymNext(c, &s); break;
                    case OBJ_SIGNAT: ok = objbody_signatNext(c, &sig); break;
                    case OBJ_FNINFO: ok = objbody_fninfoNext(c, &fi); break;
                    case OBJ_DABS: ok = objbody_dabsNext(c, &da); break;
                    }
                    if (!ok)
                        break;
                    entries++;
                }
                int fullEntries = type == OBJ_RELOC ? 2 : 1;
                // A cut exactly between the two relocations leaves the cursor clean with one entry
                // decoded, and an empty prefix leaves it clean with none. So the number of entries
                // is compared too.
                whole = !c.bad && entries == fullEntries;
                break;
            }
            }
            EXPECT_FALSE(whole) << objrec_name(type) << " cut to " << n << " of " << full.size();
        }
    }
}

TEST(Reader, XpsectFieldsFollowTheObjectCodeVersion)
{
    ObjXpsect x{};
    x.size = 9; x.reloc = 2; x.sel = 3; x.space = 4; x.delta = 5; x.type = 6;
    x.name = "p"; x.cls = "C"; x.with = "W"; x.hasClass = x.hasWith = true;
    std::vector<uint8_t> b;
    objbody_putXpsect(b, objrec_defaultOrder, x);
    struct Case {
        int major, minor;
        bool sel, type, space, delta, with;
    };
    // The same bytes are decoded each time and just the version differs. The selector is read from
    // 1.0 on; the type is read in 1.1, not in 2.0, and again from 3.0. Space follows at 3.3, delta
    // at 3.4 and with at 3.5.
    const Case cases[] = {
        {0, 0, false, false, false, false, false},
        {1, 0, true, false, false, false, false},
        {1, 1, true, true, false, false, false},
        {2, 0, true, false, false, false, false},
        {3, 0, true, true, false, false, false},
        {3, 3, true, true, true, false, false},
        {3, 4, true, true, true, true, false},
        {3, 5, true, true, true, true, true},
        {4, 0, true, true, true, true, true},
    };
    for (const Case& k : cases) {
        ObjXpsect r;
        ASSERT_TRUE(objbody_xpsect(b.data(), b.size(), objrec_defaultOrder, k.major, k.minor, &r));
        std::string v = std::to_string(k.major) + "." + std::to_string(k.minor);
        EXPECT_EQ(r.size, 9u) << v;
        EXPECT_EQ(r.reloc, 2) << v;
        EXPECT_EQ(r.cls, "C") << v; // the class is read whenever it is there
        EXPECT_EQ(r.hasSel, k.sel) << v;
        EXPECT_EQ(r.hasType, k.type) << v;
        EXPECT_EQ(r.hasSpace, k.space) << v;
        EXPECT_EQ(r.hasDelta, k.delta) << v;
        EXPECT_EQ(r.hasWith, k.with) << v;
    }
}

TEST(Reader, IdentVersionOnlyWhenBothBytesFollowTheName)
{
    std::vector<uint8_t> b;
    objbody_putIdent(b, objrec_defaultOrder, "ZOR", 3, 11);
    ObjIdent id;
    // One byte less leaves the major number without the minor. The name still decodes, but the
    // lone byte is ignored and major stays 0 instead of 3.
    ASSERT_TRUE(objbody_ident(b.data(), b.size() - 1, &id));
    EXPECT_FALSE(id.hasVersion);
    EXPECT_EQ(id.major, 0);
    ASSERT_TRUE(objbody_ident(b.data(), b.size(), &id));
    EXPECT_TRUE(id.hasVersion);
}

TEST(ModuleReader, AdoptsEachIdentAndStopsAfterEnd)
{
    MemFile f;
    ObjWriter w;
    objw_init(&w, f.fp);
    const ObjOrder big = {{3, 2, 1, 0}, {1, 0}};
    std::vector<uint8_t> b;
    objbody_putStart(b, w.order, 0x01020304, "");
    objw_record(&w, OBJ_START, b); // before any IDENT: little-endian
    objw_ident(&w, big, "m", 3, 4);
    b.clear();
    objbody_putStart(b, w.order, 0x01020304, "");
    objw_record(&w, OBJ_START, b);
    objw_end(&w);
    objw_ident(&w, objrec_defaultOrder, "second", 3, 11); // a second module
    objw_end(&w);
    rewind(f.fp);
    ObjReader r;
    objmod_init(&r, f.fp);
    ObjRecord rec;
    std::vector<uint32_t> starts;
    int n = 0;
    while (objmod_next(&r, &rec) == OBJ_READ_OK) {
        n++;
        ObjStart s;
        // The body is decoded with the reader's current maps: the default before IDENT and the
        // big-endian ones after it. Both START records hold the same address in different byte
        // orders, so equal results show that the switch came at the right moment.
        if (rec.type == OBJ_START && objbody_start(rec.body, rec.length, r.order, &s))
            starts.push_back(s.address);
    }
    // START, IDENT, START and END make four. The loop ends there although the file goes on, so the
    // second module is not mixed into the first.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(starts, (std::vector<uint32_t>{0x01020304, 0x01020304}));
    EXPECT_EQ(r.major, 3);
    EXPECT_EQ(r.minor, 4);
    // The next module begins right after END.
    objmod_init(&r, f.fp);
    ASSERT_EQ(objmod_next(&r, &rec), OBJ_READ_OK);
    EXPECT_EQ(rec.type, OBJ_IDENT);
    // The first module had minor 4, so 11 shows that the second IDENT was read and adopted.
    EXPECT_EQ(r.minor, 11);
}

TEST(AlignLists, MergedUntilNoTwoShareAName)
{
    using L = std::vector<std::vector<std::string>>;
    struct Case {
        L in, out;
    };
    // The earlier list takes in the later one, new names go to its end and shared names are kept
    // once. In the third case {d, a, c} meets a first and gives {a, b, d, c}, which then absorbs
    // {c}. An empty list shares nothing and stays.
    const Case cases[] = {
        {{{"a", "b"}, {"b", "c"}}, {{"a", "b", "c"}}},
        {{{"a"}, {"b"}}, {{"a"}, {"b"}}},
        {{{"a", "b"}, {"c"}, {"d", "a", "c"}}, {{"a", "b", "d", "c"}}},
        {{{"x"}, {}, {"y", "x"}}, {{"x", "y"}, {}}},
        // {d, b} joins {c, d} first (d is met first in the walk), then
        // {c, d, b} shares b with the first list and joins it.
        {{{"a", "b"}, {"c", "d"}, {"d", "b"}}, {{"a", "b", "c", "d"}}},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(objbody_mergeAlignLists(cases[i].in), cases[i].out) << "case " << i;
}

} // namespace
