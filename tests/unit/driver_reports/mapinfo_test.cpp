// The map reader on the worked examples and faulty maps, the summary reports'
// exact lines, the dispatcher's report files and digest lines, and the XML.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drvstate.h"
#include "memclass.h"
#include "memory_model.h"
#include "reports.h"
#include "support.h"
#include "testsupport.h"

using namespace std::string_literals;

namespace {
// A program space of bytes with class CODE 0-FFF, a data space with class
// RAM 0-FF.
MemorySpace* two_spaces() {
    // The program space is added first and stays the head of the list, which the tests rely on
    // when they take the head as the code space. The caller owns the model and frees it with
    // model_freeSpaces.
    MemorySpace* head = nullptr;
    // The last two arguments are inclusive bounds, so this class is 0x1000 (4096) bytes long and
    // the RAM class below 256.
    model_addClass(model_addSpace(&head, "CODE", "Program space", MEM_UNIT_BYTE), "CODE", MEM_UNIT_BYTE, 0, 0xFFF);
    model_addClass(model_addSpace(&head, "DATA", "Data space", MEM_UNIT_BYTE), "RAM", MEM_UNIT_BYTE, 0, 0xFF);
    return head;
}

// One XPath value of an XML file, without the line end xmllint adds.
std::string xpath_of(const std::string& xml, const std::string& expr) {
    // The value comes back as text, so tests compare numbers as strings such as "4096".
    std::string out = run_program("/usr/bin/xmllint", {"--xpath", expr, xml}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Writing by length and not up to a NUL lets a test put NUL bytes into a map. The rewind is needed
// so that the reader starts at the first byte; the caller closes the stream.
FILE* text_stream(const std::string& text) {
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

// Gives the first psect of that name in the class, whichever space holds the class, or null when
// either is missing. The result belongs to the model and must not be used after the spaces are
// freed.
const Psect* psect_of(MemorySpace* spaces, const char* cls, const char* name) {
    MemClass* c = find_class_any(spaces, cls);
    for (const Psect* p = c ? c->mc_psects : nullptr; p; p = p->ps_next)
        if (std::string(p->ps_name) == name) return p;
    return nullptr;
}

// TOTAL stands before the column names and has no counterpart in the psect lines. A column's place
// counted from zero here is therefore the place of its word counted from one in a psect line: Name
// is 1, and the name is a line's first word.
const char* kHeader = "Linker map\n\n TOTAL Name Link Load Length Space\n";

TEST(MapReader, HeaderColumnsAndPsectLine)
{
    EXPECT_EQ(map_header_column("TOTAL Name Link Load Length Space", "Name"), 1u);
    EXPECT_EQ(map_header_column("TOTAL Name Link Load Length Space", "Space"), 5u);
    // A column that is missing gives 0, which cannot be mistaken for a real one because TOTAL
    // holds place 0.
    EXPECT_EQ(map_header_column("TOTAL Name Link", "Length"), 0u);
    // The field is a heap copy that the caller frees. Fields count from 1, as field 3 of three
    // words is the last, but 0 also gives the first word.
    char* f = map_field("a b c", 0);
    EXPECT_STREQ(f, "a");
    free(f);
    f = map_field("a b c", 3);
    EXPECT_STREQ(f, "c");
    free(f);
    // Asking past the last word gives null and not an empty string, which is how a line with too
    // few words can be noticed.
    EXPECT_EQ(map_field("a b c", 4), nullptr);

    MemorySpace* spaces = two_spaces();
    // Numbers are hex with or without the 0x prefix, and the two psects mix both forms. The empty
    // line at the end closes the class block.
    FILE* map = text_stream(std::string(kHeader) + "CLASS CODE\n text 100 100 2A 0\n strings 0x200 200 0x10 0\n\n");
    read_map_file(map, spaces);
    fclose(map);
    const Psect* text = psect_of(spaces, "CODE", "text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ps_link, 0x100u);
    EXPECT_EQ(text->ps_load, 0x100u);
    EXPECT_EQ(text->ps_size, 0x2Au);
    ASSERT_NE(psect_of(spaces, "CODE", "strings"), nullptr);
    EXPECT_EQ(psect_of(spaces, "CODE", "strings")->ps_link, 0x200u);
    model_freeSpaces(&spaces);
}

// A header wider than 255 words still names the right columns: a column
// past 255 is not taken modulo 256 (Length at 261 would read word 5).
TEST(MapReader, ColumnsPastTwoHundredFiftyFive)
{
    // Places 0 to 3 are taken by these words, the 257 fillers fill 4 to 260, and Length and Space
    // follow at 261 and 262. The psect line is built in step, one word shorter because TOTAL has
    // no counterpart.
    std::string header = "TOTAL Name Link Load", line = " text 100 100";
    for (int i = 0; i < 257; i++) {
        header += " Filler" + std::to_string(i);
        // The filler 7 differs from the real size 2A, so a length read from word 5 would give 7
        // and fail the size check below.
        line += " 7";
    }
    header += " Length Space\n";
    line += " 2A 0\n";
    EXPECT_EQ(map_header_column(header.c_str(), "Length"), 261u);
    EXPECT_EQ(map_header_column(header.c_str(), "Space"), 262u);
    MemorySpace* spaces = two_spaces();
    FILE* map = text_stream(header + "CLASS CODE\n" + line + "\n");
    read_map_file(map, spaces);
    fclose(map);
    const Psect* text = psect_of(spaces, "CODE", "text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ps_link, 0x100u);
    EXPECT_EQ(text->ps_size, 0x2Au);
    model_freeSpaces(&spaces);
}

TEST(MapReader, FaultyLinesAndEndings)
{
    // The cases pin down how far an error reaches. A line without its name or link word costs only
    // itself, while one without its load or length word ends the whole block. Later psect lines
    // then stand where a class is expected and are echoed as warnings, and the empty line after
    // them ends the reading, so d in the next class is not read either.
    struct Case {
        const char* why;
        std::string body;
        std::vector<std::string> present;   // psects that must be read (class CODE)
        std::vector<std::string> absent;
        std::vector<std::string> messages;  // texts the run must print
        std::vector<std::string> silent;    // texts it must not print
    };
    // The Space column first, so that a line can lack its later words.
    const Case cases[] = {
        {"space 6 is skipped without a word", "CLASS CODE\n 6 dbg 0 0 4\n 0 a 10 10 2\n\n", {"a"}, {"dbg"}, {},
         {"warning"}},
        {"a missing load word ends the block; its next lines expect a class",
         "CLASS CODE\n 0 a 10\n 0 b 20 20 2\n 0 c 30 30 2\n\nCLASS RAM\n 0 d 0 0 1\n\n", {}, {"a", "b", "c", "d"},
         {"(1287)", "(1284)", "#warning:  0 b 20 20 2", "#warning:  0 c 30 30 2"}, {}},
        {"a missing length word ends the block too", "CLASS CODE\n 0 a 10 10\n\n", {}, {"a"}, {"(1288)"}, {}},
        {"a missing link word skips only its line", "CLASS CODE\n 0 a\n 0 b 20 20 2\n\n", {"b"}, {"a"},
         {"(1286)"}, {"(1284)"}},
        {"a missing name word skips only its line", "CLASS CODE\n 0\n 0 b 20 20 2\n\n", {"b"}, {}, {"(1285)"},
         {"(1284)"}},
        {"two empty lines end the reading", "CLASS CODE\n 0 a 10 10 2\n\n\nCLASS CODE\n 0 b 20 20 2\n\n", {"a"},
         {"b"}, {}, {"(1284)"}},
        {"SEGMENTS ends the reading", "CLASS CODE\n 0 a 10 10 2\n\nSEGMENTS\nCLASS CODE\n 0 b 2 2 2\n\n", {"a"},
         {"b"}, {}, {}},
        {"a file that ends inside a block keeps what it read", "CLASS CODE\n 0 a 10 10 2", {"a"}, {}, {}, {}},
        {"a NUL byte makes a line empty", std::string("CLASS CODE\n 0 a 10 10 2\n\0CLASS\n\nCLASS CODE\n 0 b 2 2 2\n", 45),
         {"a"}, {"b"}, {}, {"(1284)"}},
    };
    for (const Case& c : cases) {
        // Each case gets a child of its own, so that the warnings it prints can be searched
        // without those of the other cases.
        ChildRun run = isolated([&] {
            MemorySpace* spaces = two_spaces();
            // With this header the words run Space, Name, Link, Load, Length. Cutting a line short
            // by one more word each time therefore takes away exactly one further column: " 0 a
            // 10" lacks Load and Length, " 0" lacks all but Space.
            FILE* map = text_stream(" TOTAL Space Name Link Load Length\n" + c.body);
            read_map_file(map, spaces);
            fclose(map);
            for (const std::string& p : c.present)
                if (!psect_of(spaces, "CODE", p.c_str())) printf("MISSING %s\n", p.c_str());
            // Both classes are searched because one case puts its unwanted psect d under RAM.
            for (const std::string& p : c.absent)
                if (psect_of(spaces, "CODE", p.c_str()) || psect_of(spaces, "RAM", p.c_str()))
                    printf("UNEXPECTED %s\n", p.c_str());
        });
        // The child can report only through its output, so the marker words it printed are turned
        // into test failures here.
        EXPECT_EQ(run.out.find("MISSING"), std::string::npos) << c.why << "\n" << run.out;
        EXPECT_EQ(run.out.find("UNEXPECTED"), std::string::npos) << c.why << "\n" << run.out;
        for (const std::string& m : c.messages) EXPECT_NE(run.out.find(m), std::string::npos) << c.why << ": " << m << "\n" << run.out;
        for (const std::string& m : c.silent) EXPECT_EQ(run.out.find(m), std::string::npos) << c.why << ": " << m << "\n" << run.out;
    }
}

TEST(MapReader, UnknownClassesShareOneOtherSpace)
{
    MemorySpace* spaces = two_spaces();
    // Neither class exists in the two-space model, so the reader has to create both.
    FILE* map = text_stream(std::string(kHeader) + "CLASS EEDATA\n ee 0 0 4 0\n\nCLASS CONFIG\n cfg 0 0 2 0\n\n");
    read_map_file(map, spaces);
    fclose(map);
    // find_memory_space returns a single space and would hide a second one of the same name, so
    // the list is walked and counted.
    int others = 0;
    for (MemorySpace* s = spaces; s; s = s->ms_next)
        if (std::string(s->ms_name) == "OTHER") others++;
    EXPECT_EQ(others, 1);
    MemorySpace* other = find_memory_space(spaces, "OTHER");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(find_class(other, "EEDATA"), nullptr);
    EXPECT_NE(find_class(other, "CONFIG"), nullptr);
    EXPECT_NE(psect_of(spaces, "CONFIG", "cfg"), nullptr);
    model_freeSpaces(&spaces);
}

TEST(MapReader, NoHeaderAndEveryTruncation)
{
    // The text has known classes, an unknown one and the SEGMENTS line, so the cuts below fall
    // inside each kind of content.
    const std::string good = std::string(kHeader) +
                             "CLASS CODE\n text 100 100 2A 0\n init 0 0 4 0\n\nCLASS RAM\n bss 20 20 8 1\n\n"
                             "CLASS EEDATA\n ee 0 0 4 0\n\nSEGMENTS Name Load\n";
    // No header: nothing read, nothing said.
    ChildRun none = isolated([] {
        MemorySpace* spaces = two_spaces();
        FILE* map = text_stream("CLASS CODE\n text 100 100 2A 0\n\n");
        read_map_file(map, spaces);
        fclose(map);
        printf("%s\n", psect_of(spaces, "CODE", "text") ? "read" : "nothing");
    });
    EXPECT_EQ(none.out, "nothing\n");
    ChildRun run = isolated([&] {
        // The bound is inclusive: 0 gives an empty map and the full length gives the uncut one,
        // with each shorter prefix in between.
        for (size_t n = 0; n <= good.size(); n++) {
            MemorySpace* spaces = two_spaces();
            FILE* map = text_stream(good.substr(0, n));
            read_map_file(map, spaces);
            fclose(map);
            // The reports also run on each partly read model, since a model cut off halfway must
            // still be printable. What they write is not looked at.
            psect_usage_map(tmpfile(), spaces);
            memory_overall_summary(tmpfile(), spaces);
        }
        // This line proves that the loop reached its end; an early exit with status 0 would
        // otherwise pass.
        printf("survived\n");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("survived"), std::string::npos);
}

// Runs one summary report into memory. The stream has to be closed before the buffer is read,
// because open_memstream settles the pointer and length only on a flush or close. The buffer is
// then copied by length and freed.
std::string report(void (*fn)(FILE*, MemorySpace*), MemorySpace* spaces) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    fn(out, spaces);
    fclose(out);
    std::string s(buf, len);
    free(buf);
    return s;
}

TEST(SummaryReports, PsectUsageMapRowsAndRules)
{
    MemorySpace* spaces = two_spaces();
    MemorySpace* code = spaces;
    // The class is created without a usable range, and the next call gives it 1000-1FFF.
    MemClass* second = add_class(code, "CONST", MEM_UNIT_BYTE, 0, 0, 0);
    add_class_range(second, MC_RANGES, 0x1000, 0x1FFF, 0);
    // text is added before init, yet init must head the printed rows, so the report cannot simply
    // follow the order of adding.
    add_psect(find_class(code, "CODE"), "text", MEM_UNIT_BYTE, nullptr, 0x100, 0x100, 0x2A);
    add_psect(find_class(code, "CODE"), "init", MEM_UNIT_BYTE, nullptr, 0x0, 0x0, 1);
    add_psect(second, "strings", MEM_UNIT_BYTE, "const data", 0x1000, 0x1000, 0x10);
    // A class whose psects are all empty prints nothing, not even its rule.
    add_psect(find_class_any(spaces, "RAM"), "empty", MEM_UNIT_BYTE, nullptr, 0x20, 0x20, 0);
    // The end address is start plus size minus one: 0x100 + 0x2A - 1 = 0x129. A psect of one byte
    // therefore starts and ends at the same address, and its unit is singular. Sizes are hex, so
    // "10 bytes" means sixteen. The blank row separates the two classes.
    const std::string want =
        "\nPsect Usage Map:\n\n"
        " Psect   | Contents   | Memory Range  | Size\n"
        "---------|------------|---------------|------------\n"
        " init    |            | 0000h - 0000h |  1 byte   \n"
        " text    |            | 0100h - 0129h | 2A bytes  \n"
        "         |            |               |            \n"
        " strings | const data | 1000h - 100Fh | 10 bytes  \n"
        "---------|------------|---------------|------------\n"
        "\n";
    EXPECT_EQ(report(psect_usage_map, spaces), want);
    model_freeSpaces(&spaces);
}

TEST(SummaryReports, ClassUsageUnitsAndSummary)
{
    MemorySpace* head = nullptr;
    MemorySpace* code = model_addSpace(&head, "CODE", "Program space", MEM_UNIT_WORD);
    // Bounds 0 to 99 make 100 words, shown as 64h, of which the psect below uses 10, hence 10.0%.
    MemClass* words = model_addClass(code, "CODE", MEM_UNIT_WORD, 0, 99);
    add_psect(words, "text", MEM_UNIT_WORD, nullptr, 0, 0, 10);
    // Equal bounds make a class of one unit, which brings out the singular "byte" in the report.
    model_addClass(code, "IDLOC", MEM_UNIT_BYTE, 0x200, 0x200);
    model_addSpace(&head, "DATA", "Data space", MEM_UNIT_BYTE);  // no classes
    // The cleared flag keeps this space out of both reports, unlike the data space, which is
    // listed as having nothing available.
    model_addSpace(&head, "HIDDEN", "Hidden space", MEM_UNIT_BYTE)->ms_cleared = 1;

    // word amounts count words: they are shown as they are
    const std::string classes = report(memory_class_usage, head);
    EXPECT_EQ(classes,
              "\n"
              "Memory Class Usage:\n\n"
              "Program space:\n"
              "    CODE                 used     Ah (    10) of    64h words   ( 10.0%)\n"
              "    IDLOC                used     0h (     0) of     1h byte    (  0.0%)\n"
              "\n"
              "Data space:\n"
              "                         None available\n"
              "\n");
    // The space's total adds up its classes, 100 + 1 = 101 or 65h, so the same 10 words are now
    // 9.9% and not 10.0%.
    const std::string summary = report(memory_overall_summary, head);
    EXPECT_EQ(summary,
              "\n"
              "Memory Summary:\n"
              "    Program space        used     Ah (    10) of    65h words   (  9.9%)\n"
              "    Data space           None available\n"
              "\n");
    EXPECT_EQ(head->ms_used, 10u);
    model_freeSpaces(&head);
}

TEST(SummaryReports, HexUsageMapCopiesFromLegend)
{
    // The report helper does not fit here, because this map is made from an input stream and not
    // from the memory spaces.
    auto run = [](const std::string& log) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&buf, &len);
        FILE* in = text_stream(log);
        hex_usage_map(out, in);
        fclose(in);
        fclose(out);
        std::string s(buf, len);
        free(buf);
        return s;
    };
    // Without a legend line even the heading is left out, and only the two closing line ends are
    // written.
    EXPECT_EQ(run("no legend here\nat all\n"), "\n\n");
    // Copying starts with the whole line that holds the legend, its leading blank included, and
    // drops what came before.
    EXPECT_EQ(run("skipped\n Legend: x = used\n0000: xx\n"), "HEX File Usage Map:\n\n Legend: x = used\n0000: xx\n\n\n");
}

// The dispatcher's file part: report files beside the output, the digest in
// the memory-usage report (equal to sha256sum's), and memory.xml.
TEST(SummaryDispatcher, ReportFilesDigestAndXml)
{
    ScratchDir dir("qvsummary");
    const std::string hex = dir.at("prog.hex");
    write_file(hex, ":0400000001020304F2\n:00000001FF\n");
    ChildRun run = isolated([&] {
        // The driver state is shared by the whole process, so it is changed only inside the child
        // and other tests do not see it.
        DriverState& d = drv();
        d.output_dir = dir.path().c_str();
        d.output_name = "prog.hex";
        // The class bit is left out on purpose: the check further down that prog.mcu does not
        // exist depends on it.
        d.summary = SUMMARY_PSECT | SUMMARY_MEM | SUMMARY_XML | SUMMARY_SHA1 | SUMMARY_SHA256;
        d.summary_dir = dir.path().c_str();
        MemorySpace* spaces = two_spaces();
        add_psect(find_class_any(spaces, "CODE"), "text", MEM_UNIT_BYTE, nullptr, 0x100, 0x100, 0x2A);
        add_psect(find_class_any(spaces, "RAM"), "bss", MEM_UNIT_BYTE, nullptr, 0x20, 0x20, 0x8);
        // The XML writer takes no model as an argument, so the spaces have to be in the driver
        // state as well as in the call below.
        d.spaces = spaces;
        write_usage_maps(spaces, SUMMARY_FILE_BITS & uint32_t(d.summary));
    });
    ASSERT_EQ(run.status, 0) << run.out;
    // The system's own tool serves as an independent reference. It prints 64 hex digits and then
    // the file name, so only the digits are kept; SHA-1 has 40.
    ChildRun sum = run_program("/usr/bin/sha256sum", {hex});
    std::string digest = sum.out.substr(0, 64);
    EXPECT_NE(run.out.find("HEX SHA256: " + digest), std::string::npos) << run.out;
    const std::string mum = read_file(dir.at("prog.mum"));
    EXPECT_NE(mum.find("Memory Summary:"), std::string::npos);
    EXPECT_NE(mum.find("HEX SHA256: " + digest + "\n"), std::string::npos) << mum;
    const std::string sha1 = run_program("/usr/bin/sha1sum", {hex}).out.substr(0, 40);
    EXPECT_NE(run.out.find("HEX SHA1: " + sha1), std::string::npos) << run.out;
    // The two digest lines must follow each other directly, SHA1 first.
    EXPECT_NE(mum.find("HEX SHA1: " + sha1 + "\nHEX SHA256: " + digest + "\n"), std::string::npos) << mum;
    EXPECT_NE(read_file(dir.at("prog.pum")).find("Psect Usage Map:"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.at("prog.mcu")));

    const std::string xml = dir.at("memory.xml");
    ASSERT_TRUE(file_exists(xml));
    // With --noout the tool prints no document, and its exit status tells whether the file is
    // well-formed.
    EXPECT_EQ(run_program("/usr/bin/xmllint", {"--noout", xml}).status, 0);
    auto xpath = [&](const std::string& expr) { return xpath_of(xml, expr); };
    EXPECT_EQ(xpath("count(/project/executable/memory)"), "2");
    EXPECT_EQ(xpath("string(/project/executable/memory[1]/@name)"), "program");
    EXPECT_EQ(xpath("string(/project/executable/memory[2]/@name)"), "data");
    // The XML gives decimal numbers where the text reports use hex: 0x1000 is 4096, the psect's
    // 0x2A is 42, and 4096 - 42 leaves 4054 free. For the data space 256 - 8 leaves 248.
    EXPECT_EQ(xpath("string(/project/executable/memory[1]/length)"), "4096");
    EXPECT_EQ(xpath("string(/project/executable/memory[1]/used)"), "42");
    EXPECT_EQ(xpath("string(/project/executable/memory[1]/free)"), "4054");
    EXPECT_EQ(xpath("string(/project/executable/memory[2]/units)"), "bytes");
    EXPECT_EQ(xpath("string(/project/executable/memory[2]/free)"), "248");
    EXPECT_EQ(xpath("string(/project/executable/@name)"), dir.at("prog.hex"));
}

TEST(SummaryDispatcher, FailedPassKeepsOnlyScreenMapsAndXmlFullListsEverySpace)
{
    ScratchDir dir("qvsummary");
    const std::string full_path = dir.at("full.xml");
    ChildRun run = isolated([&] {
        DriverState& d = drv();
        d.output_dir = dir.path().c_str();
        d.output_name = "prog.hex";
        d.summary = SUMMARY_PSECT | SUMMARY_MEM | SUMMARY_CLASS | SUMMARY_XML;
        // One recorded failure is enough to suppress the report files and the memory and class
        // summaries, though their bits are set. The psect map still goes to the screen.
        d.failures = 1;
        MemorySpace* spaces = two_spaces();
        add_psect(find_class_any(spaces, "CODE"), "text", MEM_UNIT_BYTE, nullptr, 0x100, 0x100, 0x2A);
        write_usage_maps(spaces, SUMMARY_FILE_BITS & uint32_t(d.summary));
    });
    EXPECT_NE(run.out.find("Psect Usage Map:"), std::string::npos);
    EXPECT_EQ(run.out.find("Memory Summary:"), std::string::npos);
    EXPECT_EQ(run.out.find("Memory Class Usage:"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.at("prog.pum")));
    EXPECT_FALSE(file_exists(dir.at("prog.mum")));

    // xmlfull: the OTHER space the map reader made is "Extra space"; a space
    // without classes reports zeros.
    ChildRun full = isolated([&] {
        DriverState& d = drv();
        d.output_dir = dir.path().c_str();
        d.output_name = "prog.hex";
        // from a temporary: the state keeps its own copy of the name
        d.summary_dir = dir.at("full.xml").c_str();
        MemorySpace* spaces = two_spaces();
        // The unit argument is 0 here and there is no class, so the XML has nothing to compute a
        // size from.
        model_addSpace(&spaces, "EMPTY", "Empty space", 0);
        // EEDATA is unknown to the model, so reading this map adds a fourth space named OTHER,
        // holding 4 bytes.
        FILE* map = text_stream(std::string(kHeader) + "CLASS EEDATA\n ee 0 0 4 0\n\n");
        read_map_file(map, spaces);
        fclose(map);
        d.spaces = spaces;
        // Here summary_dir names a file and not a directory, and the XML goes to exactly that
        // path.
        write_memory_xml(SUMMARY_XMLFULL);
    });
    ASSERT_EQ(full.status, 0) << full.out;
    const std::string& xml = full_path;
    auto xpath = [&](const std::string& expr) { return xpath_of(xml, expr); };
    // The four are program, data, EMPTY and OTHER, in the order they joined the list, so the last
    // two can be addressed as 3 and 4.
    EXPECT_EQ(xpath("count(/project/executable/memory)"), "4");
    EXPECT_EQ(xpath("string(/project/executable/memory[3]/@name)"), "Empty space");
    EXPECT_EQ(xpath("string(/project/executable/memory[3]/free)"), "0");
    EXPECT_EQ(xpath("string(/project/executable/memory[4]/@name)"), "Extra space");
    EXPECT_EQ(xpath("string(/project/executable/memory[4]/used)"), "4");
}

TEST(FunctionDataReport, FilesFunctionsAndShared)
{
    ScratchDir dir("qvfdr");
    // A function's extent comes from a pair of symbols, its own name and the same name behind
    // "__end_of". The addresses are hex: _main spans 0x20 and _helper 0x10.
    write_file(dir.at("prog.sym"),
               "_main 100 code 0\n__end_of_main 120 code 0\n_helper 140 code 0\n__end_of_helper 150 code 0\n");
    write_file(dir.at("prog.cmf"),
               "%CMF\n%PSECTS\n$main.obj\ncode CODE 0 80 80 40 2\n%UNUSED\n%LINETAB\n%SYMTAB\n"
               "_main 100 0 CODE 0 code main.obj\n__end_of_main 120 0 CODE 0 code main.obj\n"
               "_helper 140 0 CODE 0 code main.obj\n__end_of_helper 150 0 CODE 0 code main.obj\n"
               "%SPLITSTAB\n%DABS\n%SEGMENTS\n%NOTES\n");
    // Only _main is tied to a source file here; _helper is left out so that it must land under
    // "shared". The size 0 given here does not reach the report, which shows 16.
    write_file(dir.at("prog.fdf"), "*** function _main (size 0)\n   in file \"main.c\" line 3\n");
    const std::string map = dir.at("prog.map");
    ChildRun run = isolated([&] {
        // The symbol table is emptied and both input files are loaded first, because the report
        // call itself is handed only the function data file.
        symt_reset();
        read_symbol_file(dir.at("prog.sym").c_str());
        cmf_open(dir.at("prog.cmf").c_str());
        FILE* f = fopen(map.c_str(), "w");
        function_data_report(f, dir.at("prog.fdf").c_str());
    });
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string got = read_file(map);
    EXPECT_NE(got.find("\n\nMODULE INFORMATION\n\nModule\t\tFunction\t\tClass\t\tLink\tLoad\tSize\n"), std::string::npos);
    // The size is decimal and half the address span: 0x120 - 0x100 is 32, shown as 16, and
    // _helper's 16 is shown as 8. The estimate for main.c counts _main alone and leaves the shared
    // function out.
    EXPECT_NE(got.find("main.c\n\t\t_main          \t\tcode           \t0100\t0000\t16\n\nmain.c estimated size: 16\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("shared\n\t\t_helper        \t\tcode           \t0140\t0000\t8\n"), std::string::npos) << got;
}
}  // namespace
