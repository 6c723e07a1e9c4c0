// The CMF reader: sections in order, every entry check, unused ranges handed
// to the driver, function ranges over one psect and over split chains, and
// every truncation of a small good file.
#include <gtest/gtest.h>

#include <string>

#include "alert.h"
#include "qvdebug.h"
#include "reports.h"
#include "testsupport.h"
#include "util.h"

namespace {
// A small file with its sections in the order the reader demands. Addresses and lengths are
// hexadecimal while the space number and delta are decimal, so the -10 in the line of
// __end_of_main is read as -16. The tests below either query it, replace its first line or cut it
// short.
const char* kGood =
    "%CMF\n"
    "# a comment\n"
    "%PSECTS\n"
    "$main.obj\n"
    "text CODE 0 80 80 10 2\n"
    "bss RAM 1 20 20 8 1\n"
    "$lib.obj\n"
    "text CODE 0 100 100 20 2\n"
    "%UNUSED\n"
    "CODE 90-FFF 2\n"
    "RAM 28-FF 1\n"
    "%LINETAB\n"
    "$main.obj\n"
    "80 text CODE >3:main.c\n"
    "%SYMTAB\n"
    "_main 100 0 CODE 0 text main.obj\n"
    "__end_of_main 120 -10 CODE 0 text main.obj\n"
    "%SPLITSTAB\n"
    "%DABS\n"
    "- 0 300 4\n"
    "%SEGMENTS\n"
    "text 0 80 100 30 2\n"
    "%NOTES\n"
    "$note1 3\n"
    "01 02 03\n";

struct Result {
    ChildRun run;
};

// Reads the text as a CMF file in a child, then runs `after` there.
ChildRun read_cmf(const std::string& text, const std::function<void()>& after = [] {}) {
    ScratchDir dir("qvcmf");
    const std::string path = dir.at("prog.cmf");
    write_file(path, text);
    return isolated([&] {
        int r = cmf_open(path.c_str());
        // The result is printed first, so output from `after` follows it, while messages about
        // faulty entries stand before it.
        printf("result %d\n", r);
        after();
    });
}

void print_unused(const char*, uint32_t, uint32_t, int32_t);
void print_unused(const char* c, uint32_t lo, uint32_t hi, int32_t delta) { printf("unused %s %X-%X %d\n", c, lo, hi, delta); }

TEST(CmfReader, GoodFileAndItsAnswers)
{
    ChildRun run = read_cmf(kGood, [] {
        for_each_unused_range(print_unused);
        // The answer counts addresses after the division by the psect's delta: with a delta of 2
        // the byte addresses 0x100 to 0x120 become 0x80 to 0x8F, which is 16 and not 32.
        printf("size %llu\n", (unsigned long long)cmf_function_size("_main"));
        const CmfSymbol* end = cmf_symbol("__end_of_main");
        // A missing symbol prints 0 instead of crashing the child, so a failed lookup shows up as
        // a wrong line in the comparison.
        printf("adjust %lld\n", (long long)(end ? end->load_adjust : 0));
        uint32_t n = 0;
        const uint8_t* b = cmf_note("note1", &n);
        // The last of the three bytes is printed, which shows that the note was read to its end;
        // -1 stands for a note that was not found.
        printf("note %u %d\n", n, b ? b[2] : -1);
        Vector* u = cmf_unused_classes();
        printf("classes %u\n", vec_size(u));
        // The caller owns the vector of classes and has to destroy it.
        vec_destroy(u);
    });
    EXPECT_EQ(run.status, 0);
    // delta 2: 0x100/2 = 0x80 to 0x120/2 - 1 = 0x8F
    EXPECT_EQ(run.out,
              "result 1\nunused CODE 90-FFF 2\nunused RAM 28-FF 1\nsize 16\nadjust -16\nnote 3 3\nclasses 2\n");
}

TEST(CmfReader, MissingSectionsAndEntryErrors)
{
    // A missing or misplaced section ends the reading with result 0. A faulty entry is only
    // reported: the reader goes on to the end and still gives 1, which lets one text provoke
    // several messages.
    struct Case {
        const char* why;
        std::string text;
        int result;
        // Each message is looked for separately, so their order and any further messages are not
        // checked.
        std::vector<std::string> messages;
    } cases[] = {
        {"only %PSECTS", "%CMF\n%PSECTS\n", 0, {"Did not find section %UNUSED"}},
        {"no %PSECTS", "%CMF\n%UNUSED\n", 0, {"Did not find section %PSECTS"}},
        {"a section out of order", "%CMF\n%PSECTS\n%LINETAB\n", 0, {"Did not find section %UNUSED"}},
        {"a psect before any object",
         "%CMF\n%PSECTS\ntext CODE 0 0 0 1 1\n%UNUSED\n%LINETAB\n%SYMTAB\n%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n", 1,
         {"CMF error: psect defined outside of an object file",
          "CMF error: psect object file name is NULL or an empty string"}},
        {"a psect twice in one object (two objects may share a name)",
         "%CMF\n%PSECTS\n$a\ntext CODE 0 0 0 1 1\n$b\ntext CODE 0 0 0 1 1\n$a\ntext CODE 0 0 0 1 1\n%UNUSED\n"
         "%LINETAB\n%SYMTAB\n%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n",
         1, {"psect (text) from object file \"a\" already defined", "duplicate psect entry"}},
        {"bad numbers and a missing token",
         "%CMF\n%PSECTS\n$a\ntext CODE x 0x10 0 0 0\nrest CODE 99999999999 1 1 1\n%UNUSED\n%LINETAB\n%SYMTAB\n"
         "%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n",
         1,
         {"token 2 is not unsigned long of base 10", "token 3 is not unsigned long of base 16",
          "psect with a zero length", "psect with a zero delta",
          "value of token 2 (base 10) is wider than unsigned int", "no token at index 6"}},
        {"unused ranges", "%CMF\n%PSECTS\n%UNUSED\nCODE -10 2\nCODE 20-10 2\nCODE 1-g 0\n%LINETAB\n%SYMTAB\n%SPLITSTAB\n"
         "%DABS\n%SEGMENTS\n%NOTES\n",
         1,
         {"token 1 is not a valid range token", "unused memory low address (0x20) is > high address (0x10)",
          "high address of token 1 is not an unsigned long of base 16", "unused memory range with a delta of 0"}},
        {"line table", "%CMF\n%PSECTS\n%UNUSED\n%LINETAB\n$m\n80 text CODE\n80 text CODE >3\n80 text CODE >x:a.c\n"
         "80 text CODE >0:a.c\n%SYMTAB\n%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n",
         1,
         {"missing line:file token", "Invalid line:file token", "no source file defined for the line",
          "line number (x) is not an unsigned long of base 10", "zero line number"}},
        {"symbols, splits, DABS and segments",
         "%CMF\n%PSECTS\n%UNUSED\n%LINETAB\n%SYMTAB\n_a 1 0 C 0 p o\n_a 1 0 C 0 p o\n%SPLITSTAB\nparent\n%DABS\n"
         "%SEGMENTS\ns 0 0 0 0 0\ns 0 0 0 0 1\n%NOTES\n",
         1,
         {"symbol with the same name (_a) already in the table", "child of a psect split is NULL or an empty string",
          "segment (s) has a zero delta", "segment (s) already defined"}},
        {"notes", "%CMF\n%PSECTS\n%UNUSED\n%LINETAB\n%SYMTAB\n%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n01\n$n 4\n01 02\n"
         "100\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11\n$ 2\n$z 0\n",
         1,
         {"missing note-psect name and length", "value of token 0 (base 16) is wider than unsigned char",
          "line must contain (0,16] bytes of data", "note-psect \"n\" has length 4, but read only 3 bytes",
          "missing note-psect name", "note-psect cannot have zero length"}},
        {"a short last note is reported at the end of the file",
         "%CMF\n%PSECTS\n%UNUSED\n%LINETAB\n%SYMTAB\n%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n$n 4\n01\n", 1,
         {"note-psect \"n\" has length 4, but read only 1 bytes"}},
    };
    for (const Case& c : cases) {
        ChildRun run = read_cmf(c.text);
        // The result is checked along with the messages, because a report alone does not tell
        // whether the reader stopped or went on.
        EXPECT_NE(run.out.find("result " + std::to_string(c.result)), std::string::npos) << c.why << "\n" << run.out;
        for (const std::string& m : c.messages)
            EXPECT_NE(run.out.find(m), std::string::npos) << c.why << ": " << m << "\n" << run.out;
        // Every fault is error 1437 at the CMF file's line.
        if (!c.messages.empty()) {
            EXPECT_NE(run.out.find("(1437)"), std::string::npos) << run.out;
        }
    }
}

// The magic line is read past unless the trace facility checks assertions;
// then a file that does not begin "%CMF" is reported by the mode's number
// and the reading goes on.
TEST(CmfReader, MagicCheckedOnlyWithAssertions)
{
    // Begins at the line end after the first line, so putting a magic in front replaces that line
    // alone. Even an empty magic leaves an empty first line, and the sections below keep their
    // places.
    const std::string rest = std::string(kGood).substr(std::string(kGood).find('\n'));
    struct Case {
        // A null mode means that the trace options are not parsed at all, as in an ordinary run.
        const char* mode;
        const char* magic;
        const char* message;  // "" for none
    } cases[] = {
        {nullptr, "%CMX", ""},
        {"assert:ignore", "junk", ""},
        {"assert:warning", "%CMF", ""},
        {"assert:warning", "%CMF 1.0", ""},
        {"assert:warning", "CMF", "(1501) assertion failure: magic == \"%CMF\" ("},
        {"assert:error", "", "(1502) assertion failure: magic == \"%CMF\" ("},
    };
    for (const Case& c : cases) {
        ScratchDir dir("qvcmf");
        const std::string path = dir.at("prog.cmf");
        write_file(path, c.magic + rest);
        ChildRun run = isolated([&] {
            // The mode must be set before the file is opened, since the magic line is checked
            // while reading.
            if (c.mode) qvdebug_parseOptions(c.mode);
            printf("result %d\n", cmf_open(path.c_str()));
        });
        // The result must be 1 in every case: a wrong magic is at most reported and does not stop
        // the reading.
        EXPECT_NE(run.out.find("result 1"), std::string::npos) << c.magic << "\n" << run.out;
        if (*c.message) {
            EXPECT_NE(run.out.find(c.message), std::string::npos) << c.magic << "\n" << run.out;
        } else {
            EXPECT_EQ(run.out.find("assertion failure"), std::string::npos) << c.magic << "\n" << run.out;
        }
    }
}

TEST(CmfReader, FunctionRangesOverSplitsAndFaultyChains)
{
    const std::string head = "%CMF\n%PSECTS\n$m.obj\n";
    const std::string tail_sections = "%SPLITSTAB\n";
    const std::string rest = "%DABS\n%SEGMENTS\n%NOTES\n";
    // Three psects of 0x10 addresses each, with a delta of 1 so that addresses need no scaling.
    // The label _f starts in text at 0x108 and its end label lies in text_2 at 0x305, so its
    // ranges can be found only by following the splits.
    const std::string psects =
        "text CODE 0 100 100 10 1\n"
        "text_1 CODE 0 200 200 10 1\n"
        "text_2 CODE 0 300 300 10 1\n"
        "%UNUSED\n%LINETAB\n%SYMTAB\n"
        "_f 108 0 CODE 0 text m.obj\n"
        "__end_of_f 305 0 CODE 0 text_2 m.obj\n"
        "_g 108 0 CODE 0 nowhere m.obj\n"
        "_h 108 0 CODE 0 text m.obj\n"
        "__end_of_h 900 0 CODE 0 text m.obj\n";
    // Prints the ranges of a label and, after the bar, its size, so both answers are checked
    // against each other on one line. The vector belongs to the caller.
    auto ranges = [](const char* label) {
        Vector* v = cmf_function_ranges(label);
        for (uint32_t i = 0; i < vec_size(v); i++) {
            const CmfRange* r = static_cast<CmfRange*>(vec_elementAt(v, i));
            printf("%llX-%llX ", (unsigned long long)r->low, (unsigned long long)r->high);
        }
        printf("| %llu\n", (unsigned long long)cmf_function_size(label));
        vec_destroy(v);
    };
    // Each child is split from the top of what remains of its parent: the
    // latest split stands first after the parent.
    ChildRun run = read_cmf(head + psects + tail_sections + "text text_2\ntext text_1\n" + rest, [&] {
        // The chain runs text, text_1, text_2 although the file lists text_2 first. That gives 8
        // addresses from 0x108 to 0x10F, the whole 16 of text_1, and 5 from 0x300 to 0x304, since
        // the end label itself is not included: 29 in all.
        ranges("_f");
        ranges("_g");  // its psect does not exist: 0-0
        ranges("_h");  // end label in no psect of that name's range: the entry part only
        // An unknown label gives an empty vector and size 0, unlike _g, whose range 0-0 includes
        // both ends and so counts as 1.
        ranges("_none");
    });
    EXPECT_EQ(run.out, "result 1\n108-10F 200-20F 300-304 | 29\n0-0 | 1\n108-10F | 8\n| 0\n") << run.out;
    // Splits that tie a loop (a psect split from itself, a child met twice)
    // give the entry part only, never a hang.
    run = read_cmf(head + psects + tail_sections + "text text\ntext_1 text\ntext text_1\ntext_1 text_1\n" + rest,
                   [&] { ranges("_f"); });
    // The child must end normally, and the output must hold just the 8 addresses from the entry to
    // the end of its psect.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result 1\n108-10F | 8\n") << run.out;
}

TEST(CmfReader, EveryTruncationOfAGoodFile)
{
    const std::string good = kGood;
    ScratchDir dir("qvcmf");
    const std::string path = dir.at("cut.cmf");
    // One child reads all the cut files in turn, so the test also shows that a new cmf_open copes
    // with whatever a failed or partial read left behind.
    ChildRun run = isolated([&] {
        // The errors of several hundred cut files add up in one process, so the limit is raised
        // far enough that reaching it cannot end the child early.
        alert_setErrorLimit(1000000);
        // The loop runs from the empty file up to and including the complete one.
        for (size_t n = 0; n <= good.size(); n++) {
            write_file(path, good.substr(0, n));
            cmf_open(path.c_str());
            // The questions are asked after failed reads too, when the tables may be empty or only
            // partly filled.
            cmf_function_size("_main");
            Vector* u = cmf_unused_classes();
            vec_destroy(u);
        }
        // Freeing comes before the final line is printed, so a crash while freeing is noticed as
        // well.
        cmf_free();
        printf("survived\n");
    });
    // Only the beginning of the output is shown on failure, since all the cut files together print
    // a great many messages.
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("survived"), std::string::npos);
    // A file that cannot be opened is fatal, unlike a faulty one: the child ends with a non-zero
    // status after the message, so it needs a child of its own.
    ChildRun missing = isolated([] { cmf_open("/nonexistent/x.cmf"); });
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.out.find("can't open CMF file \"/nonexistent/x.cmf\""), std::string::npos) << missing.out;
}
}  // namespace
