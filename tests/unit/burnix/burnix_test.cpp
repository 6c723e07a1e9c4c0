// burnix's inner modules: the number notations of its options, the paged
// image (fill patterns, overwrite warnings, eviction to the swap file and
// back, the page limit) and the checksum list reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "checksum.h"
#include "crcfmt.h"
#include "hexout.h"
#include "image.h"
#include "options.h"

namespace {

TEST(ParseNumber, Notations)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
        size_t used;
    };
    const Case cases[] = {
        {"0FFFFh", true, 0xFFFF, 6}, {"0xFFFF", true, 0xFFFF, 6}, {"65535", true, 65535, 5},
        {"17o", true, 15, 3},        {"17Q", true, 15, 3},        {"1Ad", false, 0, 0},
        {"12d", true, 12, 3},        {"19o", false, 0, 0},        {"0x1g", true, 1, 3},
        {"g", false, 0, 0},          {"", false, 0, 0},           {"16,2", true, 16, 2},
        {"1000h", true, 0x1000, 5},  {"0x", false, 0, 0},         {"FFh", true, 0xFF, 3},
        {"AB", false, 0, 0},         {"100000000h", true, 0, 10}, // wraps in 32 bits
    };
    for (const Case& k : cases) {
        const char* p = k.text;
        uint32_t v = 0;
        EXPECT_EQ(parse_number(p, &v), k.ok) << k.text;
        if (k.ok) {
            EXPECT_EQ(v, k.value) << k.text;
            EXPECT_EQ(static_cast<size_t>(p - k.text), k.used) << k.text;
        }
    }
}

// The option words that do not end the run: the letters with their case
// rules, the digit words, the error limit kept for the start, and the words
// after the first file that are files whatever they look like.
TEST(Options, WordsAndWhatTheySet) {
    struct Case {
        std::vector<const char*> words;
        bool (*holds)(const BurnixSettings& s);
        const char* why;
    } cases[] = {
        {{"-8"}, [](const BurnixSettings& s) { return s.layout8 && s.dosMode && s.recordLength == 0; }, "-8 alone"},
        {{"-80"}, [](const BurnixSettings& s) { return !s.layout8 && s.recordLength == 80; }, "other digits: a length"},
        {{"-16,4"}, [](const BurnixSettings& s) { return s.recordLength == 16 && s.rounding == 4; }, "length, rounding"},
        {{"-0"}, [](const BurnixSettings& s) { return s.recordLength == 16; }, "length 0 is 16"},
        {{"-a"}, [](const BurnixSettings& s) { return s.layoutA && s.segTable && !s.layoutNumberGiven; }, "-A any case"},
        {{"-A3"}, [](const BurnixSettings& s) { return s.layoutA && s.layoutNumber == 3; }, "-A number"},
        {{"-b"}, [](const BurnixSettings& s) { return s.binary && s.defaultCom && !s.baseGiven; }, "-B alone"},
        {{"-B10h"}, [](const BurnixSettings& s) { return s.base == 0x10 && s.baseGiven; }, "-B base"},
        {{"-B1234567"}, [](const BurnixSettings& s) { return !s.binary && !s.baseGiven; }, "long hex word passed over"},
        {{"-cSUMS"}, [](const BurnixSettings& s) { return s.checksums && s.checksumFile == "SUMS"; }, "-C file"},
        {{"-d"}, [](const BurnixSettings& s) { return s.binary; }, "-D"},
        {{"-e"}, [](const BurnixSettings& s) { return s.layoutE && s.dosMode; }, "-E alone"},
        {{"-E5"}, [](const BurnixSettings& s) { return s.layoutE && s.layoutNumber == 5; }, "-E number"},
        {{"-f"}, [](const BurnixSettings& s) { return s.fillGiven && s.fill == 0xFF; }, "-F alone"},
        {{"-F0,5"}, [](const BurnixSettings& s) { return s.fill == 0 && s.fillEnd == 5 && s.fillEndGiven; }, "-F range"},
        {{"-i"}, [](const BurnixSettings& s) { return s.intelLinear; }, "-I"},
        {{"-l"}, [](const BurnixSettings& s) { return s.relocTable && s.segParts && s.relocMode; }, "-L"},
        {{"-L_s"}, [](const BurnixSettings& s) { return s.relocSymbol == "_s"; }, "-L symbol"},
        {{"-m"}, [](const BurnixSettings& s) { return s.motorola && !s.motorolaSyms; }, "-M"},
        {{"-MA"}, [](const BurnixSettings& s) { return s.motorola && s.motorolaSyms; }, "-MA"},
        {{"-n"}, [](const BurnixSettings& s) { return s.layoutP && s.layoutN; }, "-N"},
        {{"-p", "-S"}, [](const BurnixSettings& s) { return s.layoutP && !s.layoutN && s.pSymbols; }, "-S after -P"},
        {{"-r"}, [](const BurnixSettings& s) { return s.relocTable && s.relocMode && !s.segParts; }, "-R"},
        {{"-sSYMS"}, [](const BurnixSettings& s) { return s.symbolFile == "SYMS" && s.symbolFileGiven; }, "-S file"},
        {{"-t"}, [](const BurnixSettings& s) { return s.tek && !s.tekExt; }, "-T"},
        {{"-Te"}, [](const BurnixSettings& s) { return s.tekExt && !s.tek; }, "-TE"},
        {{"-ub"}, [](const BurnixSettings& s) { return s.crcFormat && !s.layoutU; }, "-UB"},
        {{"-UT"}, [](const BurnixSettings& s) { return s.layoutUT && s.coffMagic == 408; }, "-UT"},
        {{"-U7"}, [](const BurnixSettings& s) { return s.layoutU && s.coffMagic == 7; }, "-U number"},
        {{"-v"}, [](const BurnixSettings& s) { return s.reverseOrder; }, "-V"},
        {{"-g"}, [](const BurnixSettings& s) { return s.segTableOnly && s.segTable; }, "-g"},
        {{"-xARG"}, [](const BurnixSettings& s) { return s.layoutX && s.xoutArg == "ARG"; }, "-x"},
        {{"--EMAX=7"}, [](const BurnixSettings& s) { return s.errorLimit == 7; }, "kept for the start"},
        {{"in.obj", "-q"}, [](const BurnixSettings& s) { return s.input == "in.obj" && s.output == "-q"; },
         "a dash word after the first file is a file"},
    };
    for (const Case& c : cases) {
        BurnixSettings s;
        for (const char* w : c.words) bxopt_word(s, w);
        EXPECT_TRUE(c.holds(s)) << c.why;
    }
}

// The image's state lives for one run: each case runs in a child process
// (a death test) on an image of its own and exits 0 when every check held.
template <class F>
void run_child(F f)
{
    ImageState img;
    f(img);
    image_release(img);
    image_removeSwap(img);
    exit(0);
}

TEST(Image, FillPatternsOfNewPages)
{
    struct Case {
        uint32_t fill;
        ObjOrder order;
        std::vector<uint8_t> first8;
    };
    const Case cases[] = {
        {0, objrec_defaultOrder, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFF, objrec_defaultOrder, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x3FFF, objrec_defaultOrder, {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F}},
        {0x123456, objrec_defaultOrder, {0x56, 0x34, 0x56, 0x12, 0x56, 0x34, 0x56, 0x12}},
        {0x3FFF, {{3, 2, 1, 0}, {1, 0}}, {0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF}},
        {0xAB000000u, objrec_defaultOrder, {0, 0, 0, 0, 0, 0, 0, 0}}, // bits 24..31 play no part
    };
    for (const Case& k : cases) {
        auto child = [&](ImageState& img) {
            ImageSettings s;
            s.fill = k.fill;
            s.order = k.order;
            image_init(img, s);
            for (uint32_t a = 0; a < 8; a++)
                if (image_readByte(img, 0x400 + a) != k.first8[a])
                    exit(10 + static_cast<int>(a));
            for (uint32_t a = 0; a < 8; a++)
                if (image_pageFillByte(img, 0x400 + a) != k.first8[a])
                    exit(20 + static_cast<int>(a));
        };
        EXPECT_EXIT(run_child(child), ::testing::ExitedWithCode(0), "") << k.fill;
    }
}

TEST(Image, OverwritesWarnOncePerPagePiece)
{
    // Four bytes at 1022 touch pages 0 and 1; a conflict in each page gives
    // one warning for each, with the old and the new value.
    auto child = [](ImageState& img) {
            ImageSettings s;
            image_init(img, s);
            const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
            store_image_byte(img, a, 1022, 4);
            store_image_byte(img, a, 1022, 4); // same values: silent
            store_image_byte(img, b, 1022, 4);
            bool w = false;
            if (image_readByte(img, 1025, &w) != 9 || !w)
                exit(3);
    };
    EXPECT_EXIT(run_child(child), ::testing::ExitedWithCode(0),
        "\\(1343\\) hexfile data at address 0x3FE \\(0x01\\) overwritten with 0x09 \\(warning\\)\n"
        ".*\\(1343\\) hexfile data at address 0x400 \\(0x03\\) overwritten with 0x09 \\(warning\\)\n$");
}

TEST(Image, PagesBeyond150GoToTheSwapFileAndComeBack)
{
    auto child = [](ImageState& img) {
        ImageSettings s;
        s.fill = 0x5A;
        image_init(img, s);
        // 400 pages, each written at two places, visited in an order that
        // sends every page out and back more than once.
        for (int round = 0; round < 3; round++)
            for (uint32_t p = 0; p < 400; p++) {
                uint32_t page = (p * 7 + static_cast<uint32_t>(round)) % 400;
                uint8_t v[2] = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8)};
                store_image_byte(img, v, page * 1024 + 17 * static_cast<uint32_t>(round), 2);
            }
        if (image_swapCount(img) == 0)
            exit(2);
        std::vector<ImagePage*> pages = image_sortedPages(img);
        if (pages.size() != 400)
            exit(3);
        for (uint32_t page = 0; page < 400; page++) {
            for (int round = 0; round < 3; round++) {
                bool w = false;
                uint32_t a = page * 1024 + 17 * static_cast<uint32_t>(round);
                if (image_readByte(img, a, &w) != static_cast<uint8_t>(page) || !w)
                    exit(4);
                if (image_readByte(img, a + 1, &w) != static_cast<uint8_t>(page >> 8) || !w)
                    exit(5);
            }
            bool w = true;
            if (image_readByte(img, page * 1024 + 1000, &w) != 0x5A || w)
                exit(6); // unwritten bytes keep the fill and their flag
            if (pages[page]->page != page || pages[page]->low != page * 1024 ||
                pages[page]->high != page * 1024 + 36)
                exit(7);
        }
    };
    EXPECT_EXIT(run_child(child), ::testing::ExitedWithCode(0), "");
}

// A page read back from the swap file and left alone is not written to it
// again; one changed since (a store, a cleared written flag) is, and keeps
// the change through the next trips out and back.
TEST(Image, OnlyChangedPagesAreWrittenBack)
{
    auto child = [](ImageState& img) {
        ImageSettings s;
        image_init(img, s);
        const uint8_t v[1] = {7};
        for (uint32_t page = 0; page < 400; page++) store_image_byte(img, v, page * 1024, 1);
        if (image_slotWrites(img) == 0 || image_slotWrites(img) != image_swapCount(img))
            exit(2); // each page that went out was written
        // The first pass still sends out the pages that never went; after
        // it every page has its slot and none changed.
        for (uint32_t page = 0; page < 400; page++)
            if (image_readByte(img, page * 1024) != 7)
                exit(3);
        const unsigned long first = image_slotWrites(img), trips = image_swapCount(img);
        for (uint32_t page = 0; page < 400; page++) image_readByte(img, page * 1024);
        if (image_slotWrites(img) != first || image_swapCount(img) == trips)
            exit(4); // pages went out again, none written
        const uint8_t w[1] = {9};
        store_image_byte(img, w, 5 * 1024 + 1, 1);
        image_clearWritten(img, 6 * 1024);
        for (uint32_t page = 0; page < 400; page++) image_readByte(img, page * 1024);
        if (image_slotWrites(img) != first + 2)
            exit(5); // the two changed pages, and only they
        for (uint32_t page = 0; page < 400; page++) image_readByte(img, page * 1024);
        bool written = true;
        if (image_readByte(img, 5 * 1024 + 1) != 9 || image_readByte(img, 6 * 1024, &written) != 7 || written)
            exit(6);
    };
    EXPECT_EXIT(run_child(child), ::testing::ExitedWithCode(0), "");
}

TEST(Image, Page4001IsFatal)
{
    auto child = [](ImageState& img) {
        ImageSettings s;
        image_init(img, s);
        for (uint32_t p = 0; p < 4000; p++)
            image_readByte(img, p * 1024);
        fputs("4000 pages made\n", stderr);
        image_readByte(img, 4000 * 1024);
    };
    EXPECT_EXIT(run_child(child), ::testing::ExitedWithCode(1), "4000 pages made\n.*\\(418\\) image too big");
}

TEST(Checksum, ListTexts)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<ChecksumSpec> specs;
    };
    const Case cases[] = {
        {"0-7FFD 7FFE -7FFF", true, {{0, 0x7FFD, 0x7FFE, 0x7FFF, 0}}},
        {"0-FF 100", true, {{0, 0xFF, 0x100, 0x100, 0}}},
        {"0-FF 100 -101 +FFFF", true, {{0, 0xFF, 0x100, 0x101, 0xFFFF}}},
        {" 0x10 - 0x1F\n0x20 200-2FF 300 ", true, {{0x10, 0x1F, 0x20, 0x20, 0}, {0x200, 0x2FF, 0x300, 0x300, 0}}},
        {"/* sums */ 0-F 10 /* and */ 20-2F 30 -31", true,
         {{0, 0xF, 0x10, 0x10, 0}, {0x20, 0x2F, 0x30, 0x31, 0}}},
        {"", true, {}},
        {"  \n ", true, {}},
        {"0-FF", false, {}},
        {"0 FF 100", false, {}},
        {"/* open comment", false, {}},
        {"0-FF 100 /x", false, {}},
    };
    for (const Case& k : cases) {
        FILE* in = fmemopen(const_cast<char*>(k.text), strlen(k.text), "r");
        if (!*k.text)
            in = tmpfile();
        std::vector<ChecksumSpec> got;
        EXPECT_EQ(checksum_parse(in, got), k.ok) << k.text;
        fclose(in);
        if (!k.ok)
            continue;
        ASSERT_EQ(got.size(), k.specs.size()) << k.text;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].start, k.specs[i].start) << k.text;
            EXPECT_EQ(got[i].end, k.specs[i].end) << k.text;
            EXPECT_EQ(got[i].dest, k.specs[i].dest) << k.text;
            EXPECT_EQ(got[i].destEnd, k.specs[i].destEnd) << k.text;
            EXPECT_EQ(got[i].initial, k.specs[i].initial) << k.text;
        }
    }
}

TEST(CrcFormat, RunningCrcOfBytes)
{
    struct Case {
        const char* text;
        uint16_t crc;
    };
    const Case cases[] = {{"abc", 0x1CE9}, {"", 0}};
    for (const Case& k : cases) {
        uint16_t r = 0;
        for (const char* p = k.text; *p; p++)
            r = crcfmt_update(r, static_cast<uint8_t>(*p));
        EXPECT_EQ(r, k.crc) << k.text;
    }
}

TEST(Tekhex, LinesAndTheirAlphabet)
{
    // Length counts every character after "%"; the sum runs over the two
    // length digits, the type digit and the text.
    EXPECT_EQ(tekhex_checksum("40000", '8'), "%0A81640000\n");
    EXPECT_EXIT(tekhex_checksum("4000!", '6'), ::testing::ExitedWithCode(1),
                "\\(416\\) bad character \\(033\\) in extended TEKHEX line");
}

} // namespace
