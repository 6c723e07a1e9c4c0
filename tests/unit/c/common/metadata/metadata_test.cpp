// Program metadata: the file layout both ways, round trips, the text dump,
// the accessors' rules and error codes, and the call-graph walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mdbytes.h"
#include "metadata.h"
#include "vector.h"

namespace {

// Drives the metadata library from two sides: objects built through the accessors must write
// exactly the bytes assembled by hand here, and those bytes must read back into an object with the
// same dump and links. Cut or contradictory images must be refused with the error code of the part
// at fault, and rejected accessor calls must leave their own code behind. The walk tests record
// the calls they are shown as text, which pins the order. MdPtr owns one object and converts to
// the raw pointer, so a fatal assertion that leaves a test early still releases it.
struct MdPtr {
    Metadata* md = md_new();
    ~MdPtr() { md_destroy(md); }
    operator Metadata*() const { return md; }
};

// A small program: three functions with a call cycle, a duplicate, two
// interrupt levels with one root each, and attributes of both kinds.
void buildSample(Metadata* md)
{
    // The attributes are set in an order that differs from the expected dump and file, which begin
    // with any_reent___ and _printf_d. A writer that kept the order of setting would fail the
    // comparison.
    ASSERT_TRUE(md_setGenAttr(md, "b", 0x1122334455667788ull));
    ASSERT_TRUE(md_setStkopt(md, 2));
    ASSERT_TRUE(md_setGenAttr(md, MD_ANY_REENT, 1));
    ASSERT_TRUE(md_setPrintfAttr(md, "_printf_s", 5));
    ASSERT_TRUE(md_setPrintfAttr(md, "_printf_d", 3));

    // Ids follow the order of creation, so _main is 1, _isr 2 and _helper 3. The expected dump and
    // the assembled file refer to functions by these numbers, and reordering the three lines would
    // break both.
    MdFunction* fmain = md_addFunction(md, "_main");
    MdFunction* fisr = md_addFunction(md, "_isr");
    MdFunction* fhelp = md_addFunction(md, "_helper");
    ASSERT_TRUE(md_functionSetSource(md, fmain, "main.c", 10));
    ASSERT_TRUE(md_functionSetName(md, fmain, "main"));
    ASSERT_TRUE(md_functionSetHwStack(md, fmain, 2));
    // Allowed because _main has no software stack and is not recursive; the library refuses those
    // on a cstack function with error 13. The software stack and the recursion of the sample
    // therefore sit on _isr.
    ASSERT_TRUE(md_functionSetUsesCstack(md, fmain, true));
    ASSERT_TRUE(md_functionSetIntLevels(md, fmain, 0x1));
    ASSERT_TRUE(md_functionSetSwStack(md, fisr, 4));
    ASSERT_TRUE(md_functionSetRecursive(md, fisr, true));
    ASSERT_TRUE(md_functionSetIntLevels(md, fisr, 0x4));
    ASSERT_TRUE(md_functionSetExtern(md, fhelp, true));
    ASSERT_TRUE(md_functionSetHasExternCall(md, fhelp, true));
    // 0x5 is 0x1 | 0x4, the levels of both callers. No setter is called for reentrancy, yet the
    // expected dump shows it as 1 for _helper alone, the one function here with two level bits.
    ASSERT_TRUE(md_functionSetIntLevels(md, fhelp, 0x5));
    ASSERT_TRUE(md_functionSetDuplicate(md, fhelp, fmain));

    // Callee ids are counted over the whole object, not per caller: the three calls become records
    // 1, 2 and 3. The last one leads from _helper back to _main and closes the cycle.
    MdCallee* c1 = md_functionAddCallee(md, fmain, fhelp);
    ASSERT_TRUE(md_calleeSetArgCall(md, c1, true));
    MdCallee* c2 = md_functionAddCallee(md, fisr, fhelp);
    ASSERT_TRUE(md_calleeSetIndirect(md, c2, true));
    ASSERT_NE(md_functionAddCallee(md, fhelp, fmain), nullptr);

    // The bit position of the mask picks the slot: 0x1 goes to slot 0 and 0x4 to slot 2. Slot 1
    // stays empty, so the level count is 3 although two levels exist, and both dump and file must
    // show the gap.
    MdIntLevel* low = md_addIntLevel(md, 0x1);
    MdIntLevel* high = md_addIntLevel(md, 0x4);
    ASSERT_TRUE(md_intLevelSetName(md, low, "main"));
    ASSERT_TRUE(md_intLevelSetName(md, high, "high"));
    // The allocated size belongs to the level itself, while the used sizes shown for a level come
    // from its roots: the expected dump has 4 bytes used and 8 allocated.
    ASSERT_TRUE(md_intLevelSetSwAlloc(md, high, 8));
    MdRoot* r1 = md_intLevelAddRoot(md, low, fmain);
    MdRoot* r2 = md_intLevelAddRoot(md, high, fisr);
    ASSERT_TRUE(md_rootSetHwStack(md, r1, 3));
    ASSERT_TRUE(md_rootSetHwStack(md, r2, 1));
    ASSERT_TRUE(md_rootSetSwStack(md, r2, 4));
}

// The dump of the sample from the first section on (the header is checked
// separately).
const char kSampleSections[] =
    "================================================================================\n"
    "GENERAL ATTRIBUTES:\n"
    "\tmagic : 'G' 'E' 'N' 'A' 'T' 'T' 'R' 'S'\n"
    "\tcount : 3\n"
    "\t\tany_reent___ => 0x1\n"
    "\t\tstkopt => 0x2\n"
    "\t\tb => 0x1122334455667788\n"
    "================================================================================\n"
    "PRINTF ATTRIBUTES:\n"
    "\tmagic : 'P' 'R' 'F' 'A' 'T' 'T' 'R' 'S'\n"
    "\tcount : 2\n"
    "\t\t_printf_d => 0x3\n"
    "\t\t_printf_s => 0x5\n"
    "================================================================================\n"
    "FCALLEES:\n"
    "\tmagic : 'F' 'C' 'A' 'L' 'L' 'E' 'E' 'S'\n"
    "\tcount : 3\n"
    "\tcallee: (1)\n"
    "\t\tfunction      : (3) _helper\n"
    "\t\targ call      : 1\n"
    "\t\tindirect call : 0\n"
    "\tcallee: (2)\n"
    "\t\tfunction      : (3) _helper\n"
    "\t\targ call      : 0\n"
    "\t\tindirect call : 1\n"
    "\tcallee: (3)\n"
    "\t\tfunction      : (1) _main\n"
    "\t\targ call      : 0\n"
    "\t\tindirect call : 0\n"
    "================================================================================\n"
    "FUNCTIONS:\n"
    "\tmagic : 'F' 'U' 'N' 'C' 'T' 'N' 'S' ' '\n"
    "\tcount : 3\n"
    "\tFunction: (1) _main\n"
    "\t\tintlevels       : 0x1\n"
    "\t\tsource          : main.c:10\n"
    "\t\tname            : main\n"
    "\t\ts/w stack used  : 0 bytes\n"
    "\t\tuses cstack     : 1\n"
    "\t\th/w stack used  : 2 levels\n"
    "\t\tis recursive    : 0\n"
    "\t\tis reentrant    : 0\n"
    "\t\tis extern       : 0\n"
    "\t\thas extern call : 0\n"
    "\t\tduplicates      : <nothing>\n"
    "\t\tcallees         : 1\n"
    "\t\t\t(1) _helper (3)\n"
    "\tFunction: (2) _isr\n"
    "\t\tintlevels       : 0x4\n"
    "\t\tsource          : <unknown>\n"
    "\t\tname            : _isr\n"
    "\t\ts/w stack used  : 4 bytes\n"
    "\t\tuses cstack     : 0\n"
    "\t\th/w stack used  : 0 levels\n"
    "\t\tis recursive    : 1\n"
    "\t\tis reentrant    : 0\n"
    "\t\tis extern       : 0\n"
    "\t\thas extern call : 0\n"
    "\t\tduplicates      : <nothing>\n"
    "\t\tcallees         : 1\n"
    "\t\t\t(2) _helper (3)\n"
    "\tFunction: (3) _helper\n"
    "\t\tintlevels       : 0x5\n"
    "\t\tsource          : <unknown>\n"
    "\t\tname            : _helper\n"
    "\t\ts/w stack used  : 0 bytes\n"
    "\t\tuses cstack     : 0\n"
    "\t\th/w stack used  : 0 levels\n"
    "\t\tis recursive    : 0\n"
    "\t\tis reentrant    : 1\n"
    "\t\tis extern       : 1\n"
    "\t\thas extern call : 1\n"
    "\t\tduplicates      : (1) _main\n"
    "\t\tcallees         : 1\n"
    "\t\t\t(3) _main (1)\n"
    "================================================================================\n"
    "ROOTS:\n"
    "\tmagic : 'I' 'N' 'T' 'R' 'O' 'O' 'T' 'S'\n"
    "\tcount : 2\n"
    "\troot : (1)\n"
    "\t\tfunction : _main (1)\n"
    "\t\thwstack.used : 3 levels\n"
    "\t\tswstack.used : 0 bytes\n"
    "\troot : (2)\n"
    "\t\tfunction : _isr (2)\n"
    "\t\thwstack.used : 1 levels\n"
    "\t\tswstack.used : 4 bytes\n"
    "================================================================================\n"
    "INTLEVELS:\n"
    "\tmagic : 'I' 'N' 'T' 'L' 'V' 'L' 'S' ' '\n"
    "\tcount : 3\n"
    "\tinlevel: 0 (1)\n"
    "\t\tmask          : 0x1\n"
    "\t\tname          : \"main\"\n"
    "\t\thwstack.used  : 3 levels\n"
    "\t\tswstack.used  : 0 bytes\n"
    "\t\tswstack.alloc : 0 bytes\n"
    "\t\troots         : 1\n"
    "\t\t\t(1) _main (1)\n"
    "\tinlevel: 1 <undefined>\n"
    "\tinlevel: 2 (2)\n"
    "\t\tmask          : 0x4\n"
    "\t\tname          : \"high\"\n"
    "\t\thwstack.used  : 1 levels\n"
    "\t\tswstack.used  : 4 bytes\n"
    "\t\tswstack.alloc : 8 bytes\n"
    "\t\troots         : 1\n"
    "\t\t\t(2) _isr (2)\n"
    "================================================================================\n";

std::string sectionsOf(const std::string& dump)
{
    // The match starts at the rule above the heading, because the expected text starts there too.
    // When the heading is missing the result is an empty string, so the comparison fails with a
    // readable difference instead of substr throwing.
    size_t at = dump.find("================================================================================\nGENERAL");
    return at == std::string::npos ? std::string() : dump.substr(at);
}

// The file of the sample, assembled from the layout: the writer must give
// exactly these bytes and the reader must take them.
std::vector<uint8_t> sampleFile(const char* title)
{
    // Spelled out field by field, with the title cut or zero-filled to its fixed 128 bytes. The
    // title comes from the caller, so that the text a new object puts there can be compared
    // without repeating it.
    MdBytes f;
    f.raw("!QVTMETA", 8);
    std::string t = title;
    t.resize(128, '\0');
    f.raw(t.data(), 128).u16(1).u16(0).zeros(128);
    f.tag("GENATTRS").u32(3);
    f.str("any_reent___").u64(1).str("stkopt").u64(2).str("b").u64(0x1122334455667788ull);
    f.tag("PRFATTRS").u32(2).str("_printf_d").u64(3).str("_printf_s").u64(5);
    f.tag("FCALLEES").u32(3);
    // A callee record is its id, the id of the called function, then the argument-call and
    // indirect-call bytes: record 1 calls function 3 through an argument. The caller is not stored
    // here; it follows from the function that lists the record.
    f.u32(1).u32(3).u8(1).u8(0);
    f.u32(2).u32(3).u8(0).u8(1);
    f.u32(3).u32(1).u8(0).u8(0);
    f.tag("FUNCTNS ").u32(3);
    // id, mask, file, line, name, extern, key, hw, sw, cstack, recursive,
    // spare, extern call, callees, duplicate
    f.u32(1).u32(1).str("main.c").u32(10).str("main").u8(0).str("_main").u32(2).u32(0);
    // Four flag bytes, then the number of callees, that many callee ids and the duplicate's id.
    // Here 1, 1, 0 means one callee, record 1, and no duplicate.
    f.u8(1).u8(0).u8(0).u8(0).u32(1).u32(1).u32(0);
    f.u32(2).u32(4).str("").u32(0).str("_isr").u8(0).str("_isr").u32(0).u32(4);
    f.u8(0).u8(1).u8(0).u8(0).u32(1).u32(2).u32(0);
    f.u32(3).u32(5).str("").u32(0).str("_helper").u8(1).str("_helper").u32(0).u32(0);
    // The last three values are one callee, record 3, and duplicate 1, which is the id of _main.
    f.u8(0).u8(0).u8(0).u8(1).u32(1).u32(3).u32(1);
    // After the count of 2, each root is its id, its function's id, and the hardware and software
    // stack use: 1, 1, 3, 0 and then 2, 2, 1, 4.
    f.tag("INTROOTS").u32(2).u32(1).u32(1).u32(3).u32(0).u32(2).u32(2).u32(1).u32(4);
    f.tag("INTLVLS ").u32(3);
    // A level is its id, mask and name, then hardware stack used, software stack used and
    // allocated, and a counted list of root ids.
    f.u32(1).u32(1).str("main").u32(3).u32(0).u32(0).u32(1).u32(1);
    // An empty slot is a single zero id with nothing after it. Reading a mask or a name here would
    // put the reader out of step with the level that follows.
    f.u32(0);
    f.u32(2).u32(4).str("high").u32(1).u32(4).u32(8).u32(1).u32(2);
    return f.b;
}

TEST(MetadataFile, NewObjectHeaderAndEmptySections)
{
    MdPtr md;
    ASSERT_NE(md.md, nullptr);
    EXPECT_EQ(std::string(md_title(md)),
              "\nKorvel Ravik QVT V2.32 program metadata\nMetadata format V1.0\n");
    EXPECT_EQ(md_versionMajor(md), 1);
    EXPECT_EQ(md_versionMinor(md), 0);
    EXPECT_EQ(md_errorCode(md), 0u);

    // 8 + 128 + 4 + 128 header bytes, then six tags with a zero count.
    MdBytes expect;
    // Copies the whole 128-byte title field, not just the text up to its terminator, so the filler
    // after the text is compared as well.
    expect.raw("!QVTMETA", 8).raw(md_title(md), 128).u16(1).u16(0).zeros(128);
    for (const char* t : {"GENATTRS", "PRFATTRS", "FCALLEES", "FUNCTNS ", "INTROOTS", "INTLVLS "})
        expect.tag(t).u32(0);
    std::vector<uint8_t> image = md_image(md);
    // 268 header bytes plus six sections of 12 bytes, an 8-byte tag and a 4-byte count each, make
    // 340.
    EXPECT_EQ(image.size(), 340u);
    EXPECT_EQ(image, expect.b);

    MdPtr back;
    ASSERT_TRUE(md_readBytes(back, image)) << md_strerror(md_errorCode(back));
    EXPECT_EQ(md_image(back), image);

    std::string dump = md_dumpText(back);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // nothing may come before the heading. The title is dumped byte by byte, with its leading
    // newline shown as 0A.
    EXPECT_EQ(dump.rfind("QVT METADATA DUMP\n"
                         "================================================================================\n"
                         "HEADER:\n"
                         "\tmagic        : '!' 'Q' 'V' 'T' 'M' 'E' 'T' 'A'\n"
                         "\ttitle:       : 0A 'K' 'o' 'r' 'v' 'e' 'l' ' ' 'R'",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("\tversion.major: 1\n\tversion.minor: 0\n\treserved     : 00 00"), std::string::npos);
    for (const char* s : {"GENERAL ATTRIBUTES:\n\tmagic : 'G' 'E' 'N' 'A' 'T' 'T' 'R' 'S'\n\tcount : 0\n",
                          "INTLEVELS:\n\tmagic : 'I' 'N' 'T' 'L' 'V' 'L' 'S' ' '\n\tcount : 0\n"
                          "================================================================================\n"})
        EXPECT_NE(dump.find(s), std::string::npos) << s;
}

TEST(MetadataFile, SampleWritesTheLayoutAndReadsBack)
{
    MdPtr md;
    buildSample(md);
    // Taken from the object's own title, so the expected bytes stay right when the title text
    // changes.
    std::vector<uint8_t> expect = sampleFile(md_title(md));
    EXPECT_EQ(md_image(md), expect);
    EXPECT_EQ(sectionsOf(md_dumpText(md)), kSampleSections);

    // Read from the assembled bytes: the same dump, the same bytes again.
    MdPtr back;
    ASSERT_TRUE(md_readBytes(back, expect)) << md_strerror(md_errorCode(back));
    EXPECT_EQ(md_image(back), expect);
    EXPECT_EQ(sectionsOf(md_dumpText(back)), kSampleSections);

    // The links survive the trip.
    MdFunction* fhelp = md_findFunction(back, "_helper");
    ASSERT_NE(fhelp, nullptr);
    // Both pointers come from lookups in back, so equality shows that the stored id 1 was turned
    // into a link to the function object of this read.
    EXPECT_EQ(md_functionDuplicate(back, fhelp), md_findFunction(back, "_main"));
    EXPECT_EQ(md_functionCalleeCount(back, fhelp), 1u);
    MdCallee* c = md_functionCalleeAt(back, fhelp, 0);
    EXPECT_EQ(md_callerFunction(back, c), fhelp);
    EXPECT_EQ(md_calleeFunction(back, c), md_findFunction(back, "_main"));
    MdIntLevel* high = md_findIntLevel(back, 0x4);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(md_rootIntLevel(back, md_intLevelRootAt(back, high, 0)), high);
    // Counts slots rather than defined levels: slot 1 is empty and yields null below, but still
    // takes part in the count.
    EXPECT_EQ(md_intLevelCount(back), 3u);
    EXPECT_EQ(md_intLevelAt(back, 1), nullptr);
    EXPECT_EQ(md_getStkopt(back), 2u);
    EXPECT_EQ(md_getGenAttr(back, MD_ANY_REENT), 1u);
    // The sum over the levels of their largest root: 3 for the first and 1 for the other.
    EXPECT_EQ(md_totalIntHwStack(back), 4u);

    // A level added after reading gets the next id after the highest read.
    MdIntLevel* mid = md_addIntLevel(back, 0x2);
    // Mask 0x2 fills the gap in slot 1, yet the id is 3 because 1 and 2 came from the file. Ids
    // are therefore not in slot order, and reusing one would make the next image unreadable.
    EXPECT_EQ(md_intLevelId(back, mid), 3u);
}

TEST(MetadataFile, ForeignVersionAndSpareByteAreKeptAsRead)
{
    MdBytes f;
    f.raw("!QVTMETA", 8);
    // Fills the title field with no zero byte at all, so md_title can be a string only if a
    // terminator is kept beyond the 128 bytes.
    std::string title(128, 'x');
    f.raw(title.data(), 128).u16(7).u16(9);
    std::vector<uint8_t> reserved(128);
    // The cast keeps the low byte, so index 37 gives 259, stored as 3. The varied pattern exposes
    // a writer that zeroes or shifts the reserved area.
    for (size_t i = 0; i < reserved.size(); i++)
        reserved[i] = uint8_t(i * 7);
    f.raw(reserved.data(), 128);
    f.tag("GENATTRS").u32(0).tag("PRFATTRS").u32(0).tag("FCALLEES").u32(0);
    f.tag("FUNCTNS ").u32(1);
    // The third flag byte is the spare one and carries A5, a value that must come out again
    // unchanged. The name is empty while the key is "k", which sets this apart from a function
    // made by md_addFunction, whose name starts as its key.
    f.u32(1).u32(0).str("").u32(0).str("").u8(1).str("k").u32(0).u32(0).u8(0).u8(0).u8(0xA5).u8(0).u32(0).u32(0);
    f.tag("INTROOTS").u32(0).tag("INTLVLS ").u32(0);
    MdPtr md;
    ASSERT_TRUE(md_readBytes(md, f.b)) << md_strerror(md_errorCode(md));
    EXPECT_EQ(md_versionMajor(md), 7);
    EXPECT_EQ(md_versionMinor(md), 9);
    EXPECT_EQ(strlen(md_title(md)), 128u) << "a full title is still a string";
    EXPECT_EQ(md_image(md), f.b);
    // An empty name reads as absent.
    EXPECT_EQ(md_functionName(md, md_functionAt(md, 0)), nullptr);
}

TEST(MetadataFile, AttributesAreWrittenInTableOrder)
{
    // "a" hashes to chain 18 and "b" to chain 19 of the 23: whatever the
    // order of setting, "a" comes first.
    MdPtr md;
    md_setGenAttr(md, "b", 2);
    md_setGenAttr(md, "a", 1);
    std::vector<uint8_t> image = md_image(md);
    MdBytes expect;
    expect.tag("GENATTRS").u32(2).str("a").u64(1).str("b").u64(2);
    // Checked before the slice below, which would otherwise run past the end of a short image. The
    // first section starts at 268, right after the header, and takes 12 + 2 * 10 = 32 bytes. The
    // comparison is strict because five more sections follow it.
    ASSERT_GT(image.size(), 268u + expect.size());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 268, image.begin() + 268 + expect.size()), expect.b);
}

TEST(MetadataFile, ManyAttributesRoundTrip)
{
    // Far more names than chains: lookups must not walk the chains, and
    // the order on the way out is the same after reading back.
    MdPtr md;
    // On 23 chains this would be more than 4300 names per chain on average, and setting a name has
    // to look for an earlier value first. The value equals the number in the name, so a lookup
    // that lands on the wrong entry shows.
    for (int i = 0; i < 100000; i++)
        ASSERT_TRUE(md_setPrintfAttr(md, ("_p" + std::to_string(i)).c_str(), uint64_t(i)));
    EXPECT_EQ(md_printfAttrCount(md), 100000u);
    EXPECT_EQ(md_getPrintfAttr(md, "_p4242"), 4242u);
    std::vector<uint8_t> image = md_image(md);
    MdPtr back;
    ASSERT_TRUE(md_readBytes(back, image));
    // Reading inserts the names in file order, not in the order of the loop above, so equal images
    // mean that the order written does not depend on the order of insertion.
    EXPECT_EQ(md_image(back), image);
}

TEST(MetadataRead, WrongSectionTagsGiveTheSectionsError)
{
    // Offsets of the six tags in the assembled sample.
    MdPtr probe;
    std::vector<uint8_t> good = sampleFile(md_title(probe));
    // Each code stands for a wrong tag; a bad body in the same section gives the next higher code,
    // as the table in HostileCountsAndIds shows.
    struct Case {
        const char* tag;
        uint32_t error;
    } cases[] = {{"GENATTRS", 8}, {"PRFATTRS", 10}, {"FCALLEES", 19},
                 {"FUNCTNS ", 15}, {"INTROOTS", 25}, {"INTLVLS ", 22}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        auto at = std::search(bad.begin(), bad.end(), c.tag, c.tag + 8);
        ASSERT_NE(at, bad.end()) << c.tag;
        // Changes the last of the eight bytes. For "FUNCTNS " and "INTLVLS " that is the trailing
        // space, so a reader that compared only the letters would let the file through.
        at[7] = '?';
        MdPtr md;
        EXPECT_FALSE(md_readBytes(md, bad)) << c.tag;
        EXPECT_EQ(md_errorCode(md), c.error) << c.tag;
        // Most telling for the last two tags: by then the functions section has been taken in
        // whole, and the failed read must still leave none of it.
        EXPECT_EQ(md_functionCount(md), 0u) << "nothing half-read stays behind";
    }
    // The magic itself.
    std::vector<uint8_t> bad = good;
    bad[0] = '?';
    MdPtr md;
    EXPECT_FALSE(md_readBytes(md, bad));
    EXPECT_EQ(md_errorCode(md), 4u);
}

TEST(MetadataRead, EveryTruncationFailsCleanly)
{
    MdPtr probe;
    std::vector<uint8_t> good = sampleFile(md_title(probe));
    // Goes through all lengths from the empty file to one byte short of the whole, so each field
    // is cut at its edges and in its middle.
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        MdPtr md;
        EXPECT_FALSE(md_readBytes(md, cut)) << n;
        uint32_t e = md_errorCode(md);
        // The range covers the reading errors. The codes 12, 13 and 14 inside it belong to
        // accessor rules, a source line of 0, a data stack conflict and a function as its own
        // duplicate, which a file that merely ends early must not report.
        EXPECT_TRUE(e >= 4 && e <= 26 && e != 12 && e != 13 && e != 14) << n << ": " << e;
        // Within the header the exact code is known from the length: 137 bytes hold the magic and
        // the title but only half of the version numbers, hence 6. From 268 on the value is 0 and
        // only the range above is checked.
        uint32_t header = n < 8 ? 4 : n < 136 ? 5 : n < 140 ? 6 : n < 268 ? 7 : 0;
        if (header) {
            EXPECT_EQ(e, header) << n;
        }
    }
    MdPtr md;
    // The full length has to succeed, or the failures above would say nothing about the cuts.
    EXPECT_TRUE(md_readBytes(md, good));
}

// Hostile files: each is the sample's prefix up to one section, then a
// section body that lies.
std::vector<uint8_t> emptyUpTo(const char* lastTag)
{
    // Ends right after the named tag without a count, so the caller continues with the count and
    // the records. The sections before it are written with count 0 because the reader expects them
    // in this fixed order.
    MdBytes f;
    f.header();
    for (const char* t : {"GENATTRS", "PRFATTRS", "FCALLEES", "FUNCTNS ", "INTROOTS", "INTLVLS "}) {
        if (strcmp(t, lastTag) == 0)
            break;
        f.tag(t).u32(0);
    }
    f.tag(lastTag);
    return f.b;
}

MdBytes section(const char* tag)
{
    // Puts the prefix back into a builder, so a case can chain its own fields onto it.
    MdBytes f;
    f.b = emptyUpTo(tag);
    return f;
}

// One function "k<id>" with no callees.
void function(MdBytes& f, uint32_t id, const std::string& key, uint32_t dup = 0)
{
    // The mask, source, line, name and stack sizes are left empty or zero, and so is the list of
    // callees. That leaves the id, the key and the duplicate as the only values a case can get
    // wrong.
    f.u32(id).u32(0).str("").u32(0).str("").u8(0).str(key).u32(0).u32(0);
    f.u8(0).u8(0).u8(0).u8(0).u32(0).u32(dup);
}

void restEmpty(MdBytes& f, const char* after)
{
    // The flag is raised after the write, so the section named by after is not repeated: "FUNCTNS
    // " adds just the roots and the levels.
    bool on = false;
    for (const char* t : {"GENATTRS", "PRFATTRS", "FCALLEES", "FUNCTNS ", "INTROOTS", "INTLVLS "}) {
        if (on)
            f.tag(t).u32(0);
        if (strcmp(t, after) == 0)
            on = true;
    }
}

TEST(MetadataRead, HostileCountsAndIds)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t error;
    };
    std::vector<Case> cases;
    // The counts promise 4294967295 records and the files end there. The reader must come to an
    // error from the missing records, not reserve room for the count first. Each code is the one
    // for the section's body.
    for (auto [tag, err] : std::vector<std::pair<const char*, uint32_t>>{
             {"GENATTRS", 9}, {"PRFATTRS", 11}, {"FCALLEES", 20}, {"FUNCTNS ", 16}, {"INTROOTS", 26}, {"INTLVLS ", 23}}) {
        MdBytes f = section(tag);
        f.u32(0xFFFFFFFFu);
        cases.push_back({tag, f.b, err});
    }
    {
        MdBytes f = section("GENATTRS");
        f.u32(1).str("").u64(1);
        cases.push_back({"empty attribute name", f.b, 9});
    }
    {
        MdBytes f = section("FCALLEES");
        // Callee ids run from 1 to the count, and 0 is kept for "none". The values are the count,
        // id 0, function 1 and two flags.
        f.u32(1).u32(0).u32(1).u8(0).u8(0);
        cases.push_back({"callee id 0", f.b, 20});
    }
    {
        MdBytes f = section("FCALLEES");
        // An id used as an index without a check against the count of 1 would reach far outside
        // the table.
        f.u32(1).u32(0x7FFFFFFF).u32(1).u8(0).u8(0);
        cases.push_back({"callee id beyond its count", f.b, 20});
    }
    {
        MdBytes f = section("FCALLEES");
        f.u32(2).u32(1).u32(1).u8(0).u8(0).u32(1).u32(1).u8(0).u8(0);
        cases.push_back({"callee id twice", f.b, 20});
    }
    {
        MdBytes f = section("FCALLEES");
        f.u32(1).u32(1).u32(0).u8(0).u8(0);
        cases.push_back({"callee without function", f.b, 20});
    }
    {
        MdBytes f = section("FCALLEES");
        // The record asks for function 2 and the file defines only function 1. This can be known
        // only once the functions are read, so the code is 16, that of the functions, and not 20.
        // The remaining sections are filled in so that nothing else is wrong with the file.
        f.u32(1).u32(1).u32(2).u8(0).u8(0);
        f.tag("FUNCTNS ").u32(1);
        function(f, 1, "a");
        restEmpty(f, "FUNCTNS ");
        cases.push_back({"callee names a missing function", f.b, 16});
    }
    {
        MdBytes f = section("FUNCTNS ");
        f.u32(2);
        function(f, 1, "a");
        function(f, 2, "a");
        cases.push_back({"key twice", f.b, 16});
    }
    {
        MdBytes f = section("FUNCTNS ");
        f.u32(1);
        function(f, 1, "");
        cases.push_back({"empty key", f.b, 16});
    }
    {
        MdBytes f = section("FUNCTNS ");
        f.u32(1);
        function(f, 2, "a");
        cases.push_back({"function id beyond its count", f.b, 16});
    }
    {
        MdBytes f = section("FUNCTNS ");
        f.u32(1);
        function(f, 1, "a", 5);
        cases.push_back({"missing duplicate", f.b, 16});
    }
    {
        MdBytes f = section("FCALLEES");
        // Both functions list record 1. A record has a single caller, the one md_callerFunction
        // returns, so a second owner would leave that link ambiguous.
        f.u32(1).u32(1).u32(1).u8(0).u8(0);
        f.tag("FUNCTNS ").u32(2);
        for (uint32_t id : {1u, 2u}) {
            f.u32(id).u32(0).str("").u32(0).str("").u8(0).str(id == 1 ? "a" : "b").u32(0).u32(0);
            f.u8(0).u8(0).u8(0).u8(0).u32(1).u32(1).u32(0);
        }
        cases.push_back({"one callee record listed by two callers", f.b, 16});
    }
    {
        MdBytes f = section("FCALLEES");
        f.u32(0).tag("FUNCTNS ").u32(1);
        f.u32(1).u32(0).str("").u32(0).str("").u8(0).str("a").u32(0).u32(0);
        // Promises 4294967280 callee ids and supplies one. The count must be refused before it is
        // used as a size.
        f.u8(0).u8(0).u8(0).u8(0).u32(0xFFFFFFF0u).u32(1);
        cases.push_back({"huge callee list", f.b, 16});
    }
    {
        MdBytes f = section("INTROOTS");
        // The root names function 1, but the functions section before it is empty.
        f.u32(1).u32(1).u32(1).u32(0).u32(0);
        cases.push_back({"root of a missing function", f.b, 26});
    }
    // Builds a file with one function and one root, id 1, in front of the levels, so root id 1 is
    // valid in a case and 2 is not. Slots is written as given, independent of how many levels
    // follow, which lets a case state a false count.
    auto levelCase = [&](const char* what, uint32_t slots, std::vector<std::vector<uint32_t>> levels) {
        MdBytes f = section("FUNCTNS ");
        f.u32(1);
        function(f, 1, "a");
        f.tag("INTROOTS").u32(1).u32(1).u32(1).u32(0).u32(0);
        f.tag("INTLVLS ").u32(slots);
        for (auto& l : levels) {
            // {id, mask, root ids...}
            f.u32(l[0]);
            if (l[0] == 0)
                continue;
            // The first two entries are the id and the mask, so the size less 2 is the number of
            // roots: {1, 1, 2} lists one root, id 2.
            f.u32(l[1]).str("n").u32(0).u32(0).u32(0).u32(uint32_t(l.size() - 2));
            for (size_t i = 2; i < l.size(); i++)
                f.u32(l[i]);
        }
        cases.push_back({what, f.b, 23});
    };
    levelCase("mask 0", 1, {{1, 0}});
    // 6 is binary 110, which names two slots at once.
    levelCase("mask with two bits", 1, {{1, 6}});
    // The ids differ, but mask 1 sends both levels to slot 0.
    levelCase("two levels in one slot", 2, {{1, 1}, {2, 1}});
    levelCase("level id twice", 2, {{1, 1}, {1, 2}});
    levelCase("level id beyond the slots", 1, {{5, 1}});
    levelCase("missing root", 1, {{1, 1, 2}});
    // The masks differ and each level would be valid alone; the fault is that root record 1 has
    // two levels.
    levelCase("root in two levels", 2, {{1, 1, 1}, {2, 2, 1}});
    // A mask has 32 bits, so a 33rd slot could not be named by one. No slot data follows, as the
    // count alone is reason enough to refuse.
    levelCase("more slots than mask bits", 33, {});

    for (const Case& c : cases) {
        MdPtr md;
        EXPECT_FALSE(md_readBytes(md, c.bytes)) << c.what;
        EXPECT_EQ(md_errorCode(md), c.error) << c.what << ": " << md_strerror(md_errorCode(md));
    }
}

TEST(MetadataRead, LevelsAreCheckedButEmptySlotsAndOrderAreFree)
{
    // Callee records and functions in any id order are accepted.
    MdBytes f = section("FCALLEES");
    // Record 2 comes first and calls function 1, then record 1 calls function 2. Below, "b" is
    // function 2 and lists record 2, "a" is function 1 and lists record 1, so each calls the
    // other.
    f.u32(2).u32(2).u32(1).u8(0).u8(0).u32(1).u32(2).u8(0).u8(0);
    f.tag("FUNCTNS ").u32(2);
    f.u32(2).u32(0).str("").u32(0).str("").u8(0).str("b").u32(0).u32(0).u8(0).u8(0).u8(0).u8(0).u32(1).u32(2).u32(0);
    f.u32(1).u32(0).str("").u32(0).str("").u8(0).str("a").u32(0).u32(0).u8(0).u8(0).u8(0).u8(0).u32(1).u32(1).u32(0);
    f.tag("INTROOTS").u32(0);
    f.tag("INTLVLS ").u32(32);
    for (int i = 0; i < 31; i++)
        f.u32(0);
    // The top bit belongs to slot 31, the last of 32, after 31 empty slots. It is the highest
    // place a level can take, and its id is 1 all the same.
    f.u32(1).u32(0x80000000u).str("").u32(0).u32(0).u32(0).u32(0);
    MdPtr md;
    ASSERT_TRUE(md_readBytes(md, f.b)) << md_strerror(md_errorCode(md));
    // "a" was second in the file but has id 1, so positions follow ids and not file order.
    EXPECT_STREQ(md_functionKey(md, md_functionAt(md, 0)), "a");
    EXPECT_EQ(md_calleeFunction(md, md_functionCalleeAt(md, md_findFunction(md, "a"), 0)), md_findFunction(md, "b"));
    EXPECT_EQ(md_intLevelCount(md), 32u);
    EXPECT_EQ(md_intLevelName(md, md_intLevelAt(md, 31)), nullptr);
    EXPECT_NE(md_dumpText(md).find("\t\tname          : \"<undefined>\"\n"), std::string::npos);
}

TEST(MetadataRead, ReadingReplacesWhatTheObjectHeld)
{
    MdPtr md;
    buildSample(md);
    MdPtr fresh;
    // The image is a valid but empty one, so anything still present afterwards was left over from
    // the sample.
    ASSERT_TRUE(md_readBytes(md, md_image(fresh)));
    EXPECT_EQ(md_functionCount(md), 0u);
    EXPECT_EQ(md_genAttrCount(md), 0u);
    EXPECT_EQ(md_intLevelCount(md), 0u);
}

TEST(MetadataWrite, FailedWriteIsReported)
{
    MdPtr md;
    buildSample(md);
    // This device opens normally and refuses data when it is written. The small sample can sit in
    // the stream's buffer, in which case the failure appears only on a flush, so md_write has to
    // notice that too before it returns.
    FILE* full = fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(md_write(md, full));
    EXPECT_NE(md_errorCode(md), 0u);
    fclose(full);
    EXPECT_FALSE(md_write(md, nullptr));
    EXPECT_EQ(md_errorCode(md), 1u);
    EXPECT_FALSE(md_dump(md, nullptr));
    EXPECT_FALSE(md_read(md, nullptr));
}

TEST(MetadataAccess, ErrorTexts)
{
    EXPECT_STREQ(md_strerror(0), "OK");
    EXPECT_STREQ(md_strerror(13), "Data stack conflict");
    EXPECT_STREQ(md_strerror(20), "Reading/writing fucntion callees list");
    EXPECT_STREQ(md_strerror(27), "Foreign metadata");
    EXPECT_STREQ(md_strerror(28), "Unknown error");
    EXPECT_STREQ(md_strerror(0xFFFFFFFFu), "Unknown error");
    // Together with the checks above this fixes 0 to 27 as the codes that have a text. A new code
    // needs both its text and a new upper limit here.
    for (uint32_t c = 0; c < 28; c++)
        EXPECT_STRNE(md_strerror(c), "Unknown error") << c;
}

TEST(MetadataAccess, AttributesAndNamedAttributes)
{
    MdPtr md;
    // An attribute that was not set can still have a value: this one reads as 9 while the
    // has-function says false.
    EXPECT_EQ(md_getStbisypw(md), 9u);
    EXPECT_FALSE(md_hasStbisypw(md));
    EXPECT_TRUE(md_setStkopt(md, 1));
    // Setting again returns true although the stored value stays 1, so the result does not tell
    // whether the new value was taken.
    EXPECT_TRUE(md_setStkopt(md, 3));
    EXPECT_EQ(md_getStkopt(md), 1u) << "the first value stays";
    EXPECT_TRUE(md_setStbisypw(md, 7));
    EXPECT_EQ(md_getStbisypw(md), 7u);
    EXPECT_TRUE(md_setOptimlevel(md, 'g'));
    EXPECT_EQ(md_getOptimlevel(md), 'g');
    EXPECT_EQ(md_getHwstkSize(md), 0u);
    EXPECT_TRUE(md_setHwstkSize(md, 0x1F0));
    EXPECT_TRUE(md_hasHwstkSize(md));
    EXPECT_TRUE(md_setDebuggerHwstk(md, 2));
    EXPECT_EQ(md_getDebuggerHwstk(md), 2u);
    EXPECT_TRUE(md_setStkguideopt(md, 3));
    EXPECT_EQ(md_getGenAttr(md, "stkguideopt"), 3u);
    EXPECT_EQ(md_getGenAttr(md, "absent"), 0u);

    MdPtr md2;
    // The low byte of 1FF is FF, which is -1 as a signed byte.
    md_setOptimlevel(md2, 0x1FF);
    EXPECT_EQ(md_getOptimlevel(md2), -1) << "low byte, signed";

    EXPECT_FALSE(md_setGenAttr(md, nullptr, 1));
    EXPECT_EQ(md_errorCode(md), 1u);
    EXPECT_FALSE(md_setPrintfAttr(md, "", 1));
    EXPECT_EQ(md_errorCode(md), 2u);

    md_setPrintfAttr(md, "_printf_s", 1);
    md_setPrintfAttr(md, "_printf_d", 2);
    // The caller owns the returned vector and destroys it below. The names come in table order,
    // the same one the file and the dump use, although _printf_s was set first.
    Vector* names = md_printfAttrNames(md);
    ASSERT_EQ(vec_size(names), 2u);
    EXPECT_STREQ(static_cast<const char*>(vec_elementAt(names, 0)), "_printf_d");
    EXPECT_STREQ(static_cast<const char*>(vec_elementAt(names, 1)), "_printf_s");
    vec_destroy(names);
    EXPECT_EQ(md_printfAttrCount(md), 2u);
    EXPECT_TRUE(md_hasPrintfAttr(md, "_printf_d"));
    EXPECT_EQ(md_getPrintfAttr(md, "_printf_d"), 2u);
}

TEST(MetadataAccess, FunctionRulesAndErrorCodes)
{
    MdPtr md, other;
    MdFunction* f = md_addFunction(md, "_f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(md_addFunction(md, "_f"), f);
    EXPECT_EQ(md_functionCount(md), 1u);
    EXPECT_STREQ(md_functionName(md, f), "_f") << "the name starts as the key";
    MdFunction* cs = md_addFunction(md, "_cs");
    // cs and sw are set up as the two sides of the stack conflict, one on the cstack and one with
    // a software stack, so the table can try each forbidden step from its own side.
    ASSERT_TRUE(md_functionSetUsesCstack(md, cs, true));
    MdFunction* sw = md_addFunction(md, "_sw");
    ASSERT_TRUE(md_functionSetSwStack(md, sw, 4));
    // Belongs to another object. The calls below must recognise it by its owner, since the pointer
    // itself is valid.
    MdFunction* foreign = md_addFunction(other, "_x");
    MdIntLevel* lvl = md_addIntLevel(md, 1);
    ASSERT_NE(lvl, nullptr);

    // Each call must fail and leave its error code.
    struct Case {
        const char* what;
        // Brings calls that return a pointer and calls that return a bool to one form, in which
        // false means refused.
        std::function<bool()> call;
        uint32_t error;
    } cases[] = {
        {"null key", [&] { return md_addFunction(md, nullptr) != nullptr; }, 1},
        {"empty key", [&] { return md_addFunction(md, "") != nullptr; }, 2},
        {"null source", [&] { return md_functionSetSource(md, f, nullptr, 3); }, 1},
        {"empty source", [&] { return md_functionSetSource(md, f, "", 3); }, 2},
        {"line 0", [&] { return md_functionSetSource(md, f, "f.c", 0); }, 12},
        {"sw stack on a cstack function", [&] { return md_functionSetSwStack(md, cs, 2); }, 13},
        {"recursive cstack function", [&] { return md_functionSetRecursive(md, cs, true); }, 13},
        {"cstack on a sw stack function", [&] { return md_functionSetUsesCstack(md, sw, true); }, 13},
        {"own duplicate", [&] { return md_functionSetDuplicate(md, f, f); }, 14},
        {"foreign duplicate", [&] { return md_functionSetDuplicate(md, f, foreign); }, 27},
        {"foreign callee", [&] { return md_functionAddCallee(md, f, foreign) != nullptr; }, 27},
        {"foreign function", [&] { return md_functionSetHwStack(md, foreign, 1); }, 27},
        {"null callee", [&] { return md_functionAddCallee(md, f, nullptr) != nullptr; }, 17},
        {"callee past the end", [&] { return md_functionCalleeAt(md, f, 0) != nullptr; }, 18},
        {"mask 6", [&] { return md_addIntLevel(md, 6) != nullptr; }, 21},
        {"mask 0", [&] { return md_addIntLevel(md, 0) != nullptr; }, 21},
        {"find mask 0", [&] { return md_findIntLevel(md, 0) != nullptr; }, 21},
        {"root without function", [&] { return md_intLevelAddRoot(md, lvl, nullptr) != nullptr; }, 24},
        {"foreign root function", [&] { return md_intLevelAddRoot(md, lvl, foreign) != nullptr; }, 27},
        {"null level name", [&] { return md_intLevelSetName(md, lvl, nullptr); }, 1},
        {"empty level name", [&] { return md_intLevelSetName(md, lvl, ""); }, 2},
        {"null walk callback", [&] { return md_functionWalkCallees(md, f, nullptr, nullptr); }, 1},
    };
    for (const Case& c : cases) {
        // Without this a code left by the previous case could satisfy the next one when both
        // expect the same number.
        md_clearError(md);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(md_errorCode(md), c.error) << c.what;
    }
    // Clearing a flag is always allowed, and the rejected values were not stored.
    EXPECT_TRUE(md_functionSetRecursive(md, cs, false));
    EXPECT_EQ(md_functionSwStack(md, cs), 0u);
    EXPECT_FALSE(md_functionUsesCstack(md, sw));
    EXPECT_EQ(md_functionDuplicate(md, f), nullptr);
    EXPECT_EQ(md_functionSourceFile(md, f), nullptr);
    EXPECT_TRUE(md_functionSetSource(md, f, "f.c", 3));
    EXPECT_EQ(md_functionSourceLine(md, f), 3u);
}

TEST(MetadataAccess, NullObjectDoesNothing)
{
    // With no object to hold a code, the answer is the same 1 that a null argument gives.
    EXPECT_EQ(md_errorCode(nullptr), 1u);
    EXPECT_FALSE(md_read(nullptr, stdin));
    EXPECT_FALSE(md_write(nullptr, stdout));
    EXPECT_EQ(md_addFunction(nullptr, "x"), nullptr);
    // 0 here and not the default of 9, which applies to an existing object without the attribute.
    EXPECT_EQ(md_getStbisypw(nullptr), 0u);
    EXPECT_EQ(md_functionCount(nullptr), 0u);
    EXPECT_EQ(md_addIntLevel(nullptr, 1), nullptr);
    EXPECT_FALSE(md_walkAllRoots(nullptr, nullptr, nullptr));
    md_destroy(nullptr);
}

TEST(MetadataAccess, CalleesLevelsAndRoots)
{
    MdPtr md;
    MdFunction* a = md_addFunction(md, "a");
    MdFunction* b = md_addFunction(md, "b");
    MdCallee* ab = md_functionAddCallee(md, a, b);
    EXPECT_EQ(md_functionAddCallee(md, a, b), ab) << "one record per called function";
    EXPECT_EQ(md_calleeId(md, ab), 1u);
    // A call to itself is allowed. The called function is b as before, but the caller differs, so
    // it gets its own record.
    EXPECT_NE(md_functionAddCallee(md, b, b), ab);

    MdIntLevel* l4 = md_addIntLevel(md, 4);
    EXPECT_EQ(md_intLevelCount(md), 3u) << "mask 4 fills slot 2";
    EXPECT_EQ(md_intLevelAt(md, 2), l4);
    EXPECT_EQ(md_addIntLevel(md, 4), l4);
    // 0xC is binary 1100, and its lowest bit is 4. The lookup accepts several bits where
    // md_addIntLevel would refuse the mask with error 21.
    EXPECT_EQ(md_findIntLevel(md, 0xC), l4) << "the lowest bit decides";
    EXPECT_EQ(md_findIntLevel(md, 2), nullptr);
    // One matching level is enough: 0x6 asks for 2 and 4, and only 4 exists. 0x3 asks for 1 and 2,
    // and neither does.
    EXPECT_TRUE(md_hasIntLevels(md, 0x6));
    EXPECT_FALSE(md_hasIntLevels(md, 0x3));

    MdRoot* r = md_intLevelAddRoot(md, l4, a);
    EXPECT_EQ(md_intLevelAddRoot(md, l4, a), r);
    MdRoot* r2 = md_intLevelAddRoot(md, l4, b);
    // The two maxima are placed on different roots, hardware 5 on a and software 9 on b, so a
    // level that took both values from one root would fail.
    md_rootSetHwStack(md, r, 5);
    md_rootSetHwStack(md, r2, 2);
    md_rootSetSwStack(md, r2, 9);
    md_rootSetSwStack(md, r, 3);
    EXPECT_EQ(md_intLevelHwStack(md, l4), 5u) << "the largest of its roots";
    EXPECT_EQ(md_intLevelSwStack(md, l4), 9u);
    MdIntLevel* l1 = md_addIntLevel(md, 1);
    // b is already a root of l4. A function may start several levels because each level gets its
    // own root record; the total is then 5 + 4 = 9.
    md_rootSetHwStack(md, md_intLevelAddRoot(md, l1, b), 4);
    EXPECT_EQ(md_totalIntHwStack(md), 9u);
    // Slot 0, but id 2: ids count the order of creation, and l4 was made first.
    EXPECT_EQ(md_intLevelId(md, l1), 2u);

    md_functionSetUsesCstack(md, a, true);
    md_functionSetRecursive(md, b, true);
    md_functionSetExtern(md, b, true);
    // Takes over the vector and destroys it, so each list function can be checked in one line. Two
    // functions in a list would give their keys run together.
    auto keys = [&](Vector* v) {
        std::string out;
        for (uint32_t i = 0; i < vec_size(v); i++)
            out += md_functionKey(md, static_cast<MdFunction*>(vec_elementAt(v, i)));
        vec_destroy(v);
        return out;
    };
    EXPECT_EQ(keys(md_cstackFunctions(md)), "a");
    EXPECT_EQ(keys(md_noncstackFunctions(md)), "b");
    EXPECT_EQ(keys(md_recursiveFunctions(md)), "b");
    EXPECT_EQ(keys(md_externFunctions(md)), "b");
}

// ---- call-graph walk -----------------------------------------------------------

struct Seen {
    std::vector<std::string> calls;  // "caller>called@depth"
    // The default is a limit that is not reached, so the walk runs to its end unless a test sets a
    // smaller one.
    size_t stopAfter = SIZE_MAX;
};

bool record(Metadata* md, MdCallee* c, uint32_t depth, void* user)
{
    auto* s = static_cast<Seen*>(user);
    s->calls.push_back(std::string(md_functionKey(md, md_callerFunction(md, c))) + ">" +
                       md_functionKey(md, md_calleeFunction(md, c)) + "@" + std::to_string(depth));
    // The call is recorded before the limit is tested, so stopAfter 3 leaves three entries: the
    // third returns 3 < 3, which is false and ends the walk.
    return s->calls.size() < s->stopAfter;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

TEST(MetadataWalk, DepthFirstEachFunctionOnce)
{
    MdPtr md;
    MdFunction* m = md_addFunction(md, "m");
    MdFunction* a = md_addFunction(md, "a");
    MdFunction* b = md_addFunction(md, "b");
    MdFunction* c = md_addFunction(md, "c");
    md_functionAddCallee(md, m, a);
    md_functionAddCallee(md, m, b);
    md_functionAddCallee(md, a, c);
    md_functionAddCallee(md, c, m);  // a cycle back to the start
    md_functionAddCallee(md, b, c);  // c already visited through a

    Seen s;
    EXPECT_TRUE(md_functionWalkCallees(md, m, record, &s));
    // All calls of a function are reported before the walk goes down into the first of them, hence
    // m>b ahead of a>c. Calls to visited functions are still reported but not followed: c>m does
    // not start m again, and b>c does not repeat c>m.
    EXPECT_EQ(joined(s.calls), "m>a@0 m>b@0 a>c@1 c>m@2 b>c@1");

    Seen stop;
    stop.stopAfter = 3;
    EXPECT_FALSE(md_functionWalkCallees(md, m, record, &stop));
    EXPECT_EQ(joined(stop.calls), "m>a@0 m>b@0 a>c@1");
}

TEST(MetadataWalk, RootsLevelsAndStops)
{
    MdPtr md;
    MdFunction* r1 = md_addFunction(md, "r1");
    MdFunction* r2 = md_addFunction(md, "r2");
    MdFunction* x = md_addFunction(md, "x");
    md_functionAddCallee(md, r1, x);
    md_functionAddCallee(md, r2, x);
    md_functionAddCallee(md, x, r1);
    MdIntLevel* l2 = md_addIntLevel(md, 2);
    MdIntLevel* l1 = md_addIntLevel(md, 1);
    md_intLevelAddRoot(md, l2, r2);
    md_intLevelAddRoot(md, l1, r1);
    md_intLevelAddRoot(md, l1, r2);

    // Each root starts a fresh walk; levels go in slot order.
    Seen all;
    EXPECT_TRUE(md_walkAllRoots(md, record, &all));
    // l2 was added first but has slot 1, so l1 goes first with r1 and then r2, and l2 follows with
    // r2. The walk from r2 reports r1>x although r1 was visited before, because the visited marks
    // do not carry over from one root to the next.
    EXPECT_EQ(joined(all.calls), "r1>x@0 x>r1@1 r2>x@0 x>r1@1 r1>x@2 r2>x@0 x>r1@1 r1>x@2");

    Seen stop;
    stop.stopAfter = 1;
    // A false from the callback ends the whole level and is passed on as the result, not just the
    // walk of the current root.
    EXPECT_FALSE(md_intLevelWalk(md, l1, record, &stop));
    EXPECT_EQ(joined(stop.calls), "r1>x@0") << "the next root is not started";

    Seen one;
    EXPECT_TRUE(md_rootWalk(md, md_intLevelRootAt(md, l2, 0), record, &one));
    EXPECT_EQ(joined(one.calls), "r2>x@0 x>r1@1 r1>x@2");
}

TEST(MetadataWalk, CallbackMayGrowTheGraph)
{
    // A callback that adds a new function and a call to it for the first
    // few records it sees: the walk takes in what was added and ends.
    MdPtr md;
    MdFunction* m = md_addFunction(md, "m");
    md_functionAddCallee(md, m, md_addFunction(md, "a"));
    int added = 0;
    auto grow = [](Metadata* md, MdCallee* c, uint32_t, void* user) {
        int* n = static_cast<int*>(user);
        // The limit is what lets the walk end, since each added function brings new calls to
        // report. The first new call goes into the callee list of the caller being reported, so
        // the walk has to cope with that list growing under it.
        if (*n < 50) {
            ++*n;
            MdFunction* f = md_addFunction(md, ("new" + std::to_string(*n)).c_str());
            md_functionAddCallee(md, md_callerFunction(md, c), f);
            md_functionAddCallee(md, f, md_callerFunction(md, c));
        }
        return true;
    };
    EXPECT_TRUE(md_functionWalkCallees(md, m, grow, &added));
    // The graph starts with a single call, so 50 can be reached only if the added calls are
    // reported as well.
    EXPECT_EQ(added, 50);
}

TEST(MetadataWalk, LongChainReadFromAFile)
{
    // 100000 functions each calling the next: the walk must not depend on
    // the program's stack depth.
    const uint32_t n = 100000;
    MdPtr md;
    std::vector<MdFunction*> fs;
    for (uint32_t i = 0; i < n; i++)
        fs.push_back(md_addFunction(md, ("f" + std::to_string(i)).c_str()));
    // Written as i + 1 < n so that the last function has no successor and the chain holds n - 1
    // calls.
    for (uint32_t i = 0; i + 1 < n; i++)
        md_functionAddCallee(md, fs[i], fs[i + 1]);
    MdPtr back;
    ASSERT_TRUE(md_readBytes(back, md_image(md)));
    uint32_t deepest = 0;
    // Stores the latest depth and not the largest. In a single chain each report is one deeper
    // than the one before, so the last value is also the deepest.
    auto deepestOf = [](Metadata*, MdCallee*, uint32_t depth, void* user) {
        *static_cast<uint32_t*>(user) = depth;
        return true;
    };
    EXPECT_TRUE(md_functionWalkCallees(back, md_functionAt(back, 0), deepestOf, &deepest));
    // The first call has depth 0, so the last of the 99999 calls has depth 99998, which is n - 2.
    // A lower value would mean that the walk stopped early or that links were lost in the file.
    EXPECT_EQ(deepest, n - 2);
}

}  // namespace
