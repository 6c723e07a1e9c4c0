// The listing file: rows with line numbers, addresses and words, pages and
// their headers, continuation rows, the symbol table, and the relocatable
// listing that carries the same characters.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "aszor_state.h"
#include "controls.h"
#include "listing.h"
#include "node.h"
#include "options.h"
#include "parse.h"
#include "objbody.h"
#include "objmodule.h"
#include "rlf.h"
#include "sizing.h"
#include "support.h"

namespace {

// Ends in a blank that the expected headers rely on. Its length of 26 also enters the page-number
// arithmetic below.
constexpr const char* kVersion = "2.32 build 20210201212658 ";

// A numbered row: the line number, then the address and word fields, the
// text starting in column 32.
std::string row(int n, const std::string& fields, const std::string& text) {
    char number[16];
    // The number takes six columns and a blank, so the fields start in column 7, counting from 0.
    // With the 12 characters of " 0000' 30FF " the row stands at 19, and 13 blanks bring the text
    // to column 32.
    std::snprintf(number, sizeof number, "%6d ", n);
    std::string r = number + fields;
    if (r.size() < 32) r.append(32 - r.size(), ' ');
    return r + text + "\n";
}

// The two texts come from one run of the writer, so they can be compared character by character
// wherever no field is relocatable.
struct Listing {
    std::string lst;  // the listing, its time stamp replaced by "<time>"
    std::string rlf;  // the relocatable listing's text, each field as '#'s
    int fields = 0;   // listing relocations
};

// Takes no arguments because asz_stdout is handed the bare function; the state comes from
// asz_cx(). The order is that of the finished listing: begin, program rows, symbol table.
void write_all() {
    list_begin(asz_cx());
    print_summary_comments(asz_cx().node, &asz_cx().list);
    list_symbols(asz_cx());
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // Stepping past the replacement keeps a text that contains its own pattern from being replaced
    // again without end. An empty pattern matches everywhere, so it is refused.
    for (size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

class AsmListing : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
    }
    // Takes a source through parsing, sizing and writing, then reads the relocatable listing back
    // from its file. It does not reset the state itself: a test that calls it more than once has
    // to run SetUp in between.
    Listing make(const char* device, const std::string& src, uint32_t length = 0) {
        asz_select(device);
        asz_cx().opts.version = kVersion;
        // Set before parsing, so that the source's own comments reach the listing, as the ;; line
        // of the small program does.
        asz_cx().parse.keep_comments = true;
        asz_parse(src);
        check_if_balance(asz_cx());
        // The psects are sized after the whole source is parsed and before the first row is
        // written, since rows show addresses.
        for (psect_list* pl : asz_cx().node.ps_list) size_psect(asz_cx(), pl->pl_sym);
        // A width given by the source's pagewidth wins over this default. The length works the
        // other way round: a nonzero argument replaces what the source set, and 0 leaves it alone.
        if (!asz_cx().ctl.page_width) asz_cx().ctl.page_width = 132;
        if (length) asz_cx().ctl.page_length = length;
        const std::string path = asz_file("t.rlf", "");
        rlf_open(asz_cx().rlf, path.c_str());
        Listing out;
        // The writer fills two outputs at once: standard output, captured here, and the open
        // relocatable listing, which must be closed before it is read back.
        out.lst = asz_stdout(write_all);
        rlf_close(asz_cx().rlf);
        FILE* fp = std::fopen(path.c_str(), "rb");
        if (!fp) return out;
        ObjReader r;
        objmod_init(&r, fp);
        ObjRecord rec;
        // The loop stops at the end of the file as well as at a record that cannot be read, so
        // damage shows up as missing text in the comparisons.
        while (objmod_next(&r, &rec) == OBJ_READ_OK) {
            if (rec.type == OBJ_LR_TEXT) out.rlf.append(reinterpret_cast<const char*>(rec.body), rec.length);
            ObjLrReloc lr{};
            // A relocation stands in the text where the digits would be. Writing one # for each
            // digit keeps all columns in place, so a field of width 4 becomes ####.
            if (rec.type == OBJ_LR_RELOC && objbody_lrreloc(rec.body, rec.length, objrec_defaultOrder, &lr)) {
                out.rlf.append(size_t(lr.width), '#');
                ++out.fields;
            }
        }
        std::fclose(fp);
        // The stamp is replaced together with its newline, which is why the replacement ends in
        // one. Doing the same to both texts keeps them comparable.
        out.lst = replace_all(out.lst, asz_cx().list.stamp, "<time>\n");
        out.rlf = replace_all(out.rlf, asz_cx().list.stamp, "<time>\n");
        return out;
    }
    // The listing with the digits of every relocatable field (those an
    // apostrophe follows) shown as '#'s, as the relocatable listing has them.
    static std::string hashes(const std::string& lst) {
        std::string out;
        std::smatch m;
        std::string rest = lst;
        while (std::regex_search(rest, m, std::regex("[0-9A-F]+'"))) {
            // The match includes the apostrophe, so one character less is turned into #: 2000'
            // becomes ####'.
            out += m.prefix().str() + std::string(size_t(m.length(0) - 1), '#') + "'";
            rest = m.suffix().str();
        }
        return out + rest;
    }
    static std::vector<std::string> pages(const std::string& lst) {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t ff; (ff = lst.find('\f', at)) != std::string::npos; at = ff + 1)
            out.push_back(lst.substr(at, ff - at));
        // What follows the last form feed is a page too. A listing that ends in a form feed
        // therefore gives an empty last element, which the page test checks for.
        out.push_back(lst.substr(at));
        return out;
    }
    static int numbered_rows(const std::string& page) {
        int n = 0;
        size_t at = 0;
        while (at < page.size()) {
            size_t end = page.find('\n', at);
            if (end == std::string::npos) end = page.size();
            const std::string l = page.substr(at, end - at);
            // Numbers are right-aligned in six columns, so column 5 holds the last digit and
            // column 6 a blank. Continuation rows have a blank and a + there and are not counted.
            if (l.size() > 6 && std::isdigit(static_cast<unsigned char>(l[5])) && l[6] == ' ') ++n;
            at = end + 1;
        }
        return n;
    }
};

TEST_F(AsmListing, SmallProgramGolden) {
    const Listing l = make("16W1330", "\ttitle\t\"demo\"\n"
                                      "\tpsect\ttext,class=CODE,delta=2\n"
                                      "\tglobal\t_main,_ext\n"
                                      "_main:\n"
                                      "\tmovlw\t0FFh\n"
                                      "\tcall\t_ext\n"
                                      ";; section\n"
                                      "\tgoto\t_main\n"
                                      "\tpsect\tdata,class=BANK0,space=1,delta=1\n"
                                      "_tab:\tdb\t1,2\n"
                                      "\tdw\t_tab\n"
                                      "unused\tequ\t7\n");
    // The title line is filled to 106 columns before the time stamp. Cutting off as many blanks as
    // the title has letters, 4 for demo and 12 for Symbol Table, keeps the stamp in place.
    const std::string title(132 - 26, ' ');
    // The rows show the program as it was understood, not the source text: 0FFh is written as 255,
    // the header rows list each psect with its full set of flags, and the comment line skips the
    // address and word columns.
    const std::string want = "\n\nKorvel RAVIK QVT Assembler 2.32 build 20210201212658 \n"
                             "demo" +
                             title.substr(4) + " <time>\n\n\n" + row(1, "", "\tprocessor\t16W1330") +
                             row(2, "", "\tpagewidth 132") + row(3, "", "\tpsect\ttext,global,class=CODE,delta=2") +
                             row(4, "", "\tpsect\tdata,global,class=BANK0,space=1,delta=1") + row(5, "", "") +
                             row(6, "", "\tpsect\ttext") + row(7, "", "_main:") +
                             row(8, " 0000' 30FF ", "\tmovlw\t255") + row(9, " 0001' 2000' ", "\tcall\t_ext") +
                             row(10, "", "") + "    11 ;; section\n" + row(12, " 0002' 2800' ", "\tgoto\t_main") +
                             row(13, "", "") + row(14, "", "\tpsect\tdata") + row(15, "", "_tab:") +
                             row(16, " 0000' 0001 0002 ", "\tdb\t1,2") + row(17, " 0002' 0000' ", "\tdw\t_tab") +
                             "\n\nKorvel Technology ZOR Macro Assembler 2.32 build 20210201212658 \n"
                             "Symbol Table" +
                             title.substr(12) + " <time>\n\n";
    // The program part is compared whole and the symbol table after it piece by piece, so a
    // failure tells which of the two went wrong.
    const std::string got = l.lst.substr(0, want.size());
    EXPECT_EQ(got, want);
    // the symbols: referenced ones only, an undefined external marked
    const std::string table = l.lst.substr(want.size());
    EXPECT_NE(table.find(" _ext 0000*"), std::string::npos) << table;
    EXPECT_NE(table.find("_main 0000 "), std::string::npos) << table;
    EXPECT_NE(table.find(" _tab 0000 "), std::string::npos) << table;
    EXPECT_EQ(table.find("unused"), std::string::npos) << table;
    EXPECT_EQ(table.back(), '\n');
    // every relocatable field is a listing relocation in place of its digits:
    // five addresses and three words, then the three symbols' values
    const size_t symbols = l.lst.find("Symbol Table");
    // With the digits before each apostrophe masked, the two listings must agree up to the symbol
    // table. Values in the table carry no apostrophe, so its relocatable form is spelled out in
    // the next check.
    EXPECT_EQ(l.rlf.substr(0, symbols), hashes(l.lst.substr(0, symbols)));
    EXPECT_EQ(l.rlf.substr(l.rlf.find("Symbol Table")),
              "Symbol Table" + title.substr(12) + " <time>\n\n      _tab ####        _ext ####*      _main ####  \n");
    EXPECT_EQ(l.fields, 11);
}

TEST_F(AsmListing, AbsoluteProgramHasTheSameTextInTheRelocatableListing) {
    const Listing l = make("16W1330",
                           "\tpsect\tvec,abs,class=CODE,delta=2\n"
                           "\torg\t10h\n"
                           "start:\tmovlw\t5\n"
                           "\tgoto\tstart\n"
                           "\tds\t2\n"
                           "\tretlw\t1\n",
                           60);
    EXPECT_EQ(l.fields, 0);
    // In an absolute psect all addresses are final, so nothing is left to relocate and the texts
    // are equal without masking.
    EXPECT_EQ(l.rlf, l.lst);
    EXPECT_NE(l.lst.find("  0010  3005 "), std::string::npos) << l.lst;
    // The goto carries its target in the word: 2800 plus the label's address 10 gives 2810. The
    // blanks stand where a relocatable field would have its apostrophe.
    EXPECT_NE(l.lst.find("  0011  2810 "), std::string::npos) << l.lst;
    // The ds before it reserves addresses 12 and 13 and has no words to show, so the next
    // instruction stands at 14.
    EXPECT_NE(l.lst.find("  0014  3401 "), std::string::npos) << l.lst;
}

TEST_F(AsmListing, PagesOfSixtyLinesHoldFiftyOneRows) {
    std::string src = "\ttitle\t\"first\"\n\tpsect\ttext,class=CODE,delta=2\n";
    for (int i = 0; i < 120; ++i) src += "\tnop\n";
    // The title is set again on the last line of the source, yet it must head the first page too:
    // headers are written once the whole source has been read.
    src += "\ttitle\t\"last\"\n";
    const Listing l = make("16W1330", src, 60);
    const std::vector<std::string> p = pages(l.lst);
    ASSERT_GE(p.size(), 4u);
    // rows of the program: 4 header rows, a blank, the psect line, 120 nops
    EXPECT_EQ(numbered_rows(p[0]), 51);
    EXPECT_EQ(numbered_rows(p[1]), 51);
    // Of 126 rows, two full pages take 102, which leaves 24.
    EXPECT_EQ(numbered_rows(p[2]), 126 - 102);
    for (int k = 0; k < 3; ++k) {
        const std::string banner = std::string("Korvel RAVIK QVT Assembler ") + kVersion;
        const std::string page = "Page " + std::to_string(k + 1) + "\n";
        EXPECT_EQ(p[k].substr(0, 2), "\n\n");
        EXPECT_NE(p[k].find(banner), std::string::npos);
        EXPECT_NE(p[k].find(page), std::string::npos) << p[k].substr(0, 200);
        // the title given last in the source is on every page
        EXPECT_EQ(p[k].find("\nlast "), p[k].find('\n', 3)) << p[k].substr(0, 200);
        // "Page" ends its field of width - 40 - the version's length
        const size_t version_end = p[k].find(banner) + banner.size();
        // The field is 132 - 40 - 26 = 66 columns wide: 62 blanks and the word Page. The blank and
        // the one-digit number after it account for the 2 added to the length compared.
        EXPECT_EQ(p[k].substr(version_end, 132 - 40 - std::string(kVersion).size() + 2),
                  std::string(132 - 40 - std::string(kVersion).size() - 4, ' ') + "Page " + std::to_string(k + 1));
    }
    // the symbol table starts a page of its own, and the listing ends with a form feed
    EXPECT_EQ(p[3].find("\n\nKorvel Technology ZOR Macro Assembler"), 0u);
    EXPECT_NE(p[3].find("Page 4\n"), std::string::npos);
    EXPECT_EQ(p.back(), "");
}

TEST_F(AsmListing, NoPageLengthMeansOneHeaderAndNoFormFeed) {
    std::string src = "\tpsect\ttext,class=CODE,delta=2\n";
    for (int i = 0; i < 200; ++i) src += "\tnop\n";
    const Listing l = make("16W1330", src);
    EXPECT_EQ(l.lst.find('\f'), std::string::npos);
    // The search starts at 10 to pass over the first banner, which begins at position 2, so any
    // hit would be a second header.
    EXPECT_EQ(l.lst.find("Korvel RAVIK QVT Assembler", 10), std::string::npos);
    EXPECT_EQ(l.lst.find("Page"), std::string::npos);
}

TEST_F(AsmListing, LongTextContinuesOnMarkedRows) {
    // The first item and sixty more of two characters make 121, and the tabs around db bring the
    // text to 125. A page of 132 columns has 132 - 32 = 100 left for text.
    std::string items = "1";
    for (int i = 0; i < 60; ++i) items += ",1";
    const Listing l = make("16W1330", "\tpsect\tvec,abs,class=CODE,delta=1\n\tdb\t" + items + "\n");
    const std::string text = "\tdb\t" + items;  // 125 characters: 100 on the first row
    const size_t first = l.lst.find(text.substr(0, 100) + "\n");
    ASSERT_NE(first, std::string::npos) << l.lst;
    // The + takes the blank's place after the number column, and 25 blanks lead to column 32, so
    // the remaining 25 characters line up under the first row's text.
    const std::string cont = "      +" + std::string(25, ' ') + text.substr(100) + "\n";
    // The continuation must follow at once: 100 characters of text and the newline make 101.
    EXPECT_EQ(l.lst.substr(first + 101, cont.size()), cont);
    // all sixty-one words stand on the first row
    EXPECT_NE(l.lst.find(" 0000  0001 0001 "), std::string::npos);
}

TEST_F(AsmListing, APageNarrowerThanTheTextColumnKeepsEachLineOnOneRow) {
    const Listing l = make("16W1330", "\tpagewidth 20\n\tpsect\tvec,abs,class=CODE,delta=2\n\tmovlw\t1\n", 60);
    // The text starts in column 32, beyond a page of 20 columns, so there is no room to split
    // into. Row 7 comes after four header rows, a blank row and the psect line.
    EXPECT_NE(l.lst.find(row(7, " 0000  3001 ", "\tmovlw\t1")), std::string::npos) << l.lst;
    EXPECT_EQ(l.lst.find("      +"), std::string::npos) << l.lst;
    // the page number's field shrinks to nothing rather than turning around
    EXPECT_NE(l.lst.find(std::string("Assembler ") + kVersion + "Page 1\n"), std::string::npos) << l.lst;
}

TEST_F(AsmListing, SymbolEntriesArePackedIntoThePageWidth) {
    std::string src = "\tpagewidth 60\n\tpsect\tvec,abs,class=CODE,delta=2\n";
    // Each label is the target of its own goto, because the table leaves out symbols that are not
    // referenced.
    for (int i = 0; i < 20; ++i) src += "s" + std::to_string(i) + ":\tgoto\ts" + std::to_string(i) + "\n";
    const Listing l = make("16W1330", src);
    const std::string table = l.lst.substr(l.lst.find("Symbol Table"));
    int entries = 0, lines = 0;
    // The heading ends with an empty line; two characters further on, the first line of entries
    // begins.
    size_t at = table.find("\n\n") + 2;
    while (at < table.size()) {
        const size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        EXPECT_LE(line.size(), 60u) << line;
        // name field of the longest name (10), the value, the mark and a blank
        EXPECT_EQ(line.size() % 17, 0u) << line;
        entries += int(line.size() / 17);
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(entries, 20);
    // An entry takes 17 columns: three make 51 and fit into 60, a fourth would make 68. Twenty
    // entries thus fill six lines and leave two for the seventh.
    EXPECT_EQ(lines, 7);  // three entries a line
}

TEST_F(AsmListing, WordDigitsByDeviceAndPsect) {
    struct Case {
        const char* device;
        const char* source;
        // The digits follow the size of the item and not just the device: ddw gives one field of
        // eight digits, and a dw in a byte-wide psect is still one word of four instead of two
        // bytes.
        const char* row;  // what follows the address field
    } cases[] = {
        // a byte of data: three digits on a 12-bit device, four elsewhere;
        // a word of a two-byte psect: four
        {"12W310", "\tpsect\td,abs,delta=1\n\tdb\t5\n", "  0000  005 "},
        {"16W1330", "\tpsect\td,abs,delta=1\n\tdb\t5\n", "  0000  0005 "},
        {"12W310", "\tpsect\tc,abs,class=CODE,delta=2\n\tmovlw\t5\n", "  0000  0C05 "},
        {"16W1330", "\tpsect\tc,abs,class=CODE,delta=2\n\tddw\t12345678h\n", "  0000  12345678 "},
        {"16W1330", "\tpsect\tc,abs,class=CODE,delta=1\n\tdw\t1234h\n", "  0000  1234 "},
    };
    for (const Case& c : cases) {
        // make() does not clear the state, so without this the psects and symbols of one case
        // would still be there for the next, on another device.
        SetUp();
        const Listing l = make(c.device, c.source);
        EXPECT_NE(l.lst.find(c.row), std::string::npos) << c.device << c.source << l.lst;
    }
}

TEST_F(AsmListing, WideValuesGrowTheirColumns) {
    const Listing l = make("16W18320", "\tpsect\tfar,abs,class=CODE,delta=2\n"
                                       "\torg\t12345h\n"
                                       "here:\tnop\n"
                                       "\tdw\there\n");
    // five digits of address, the text still in column 32
    EXPECT_NE(l.lst.find(row(8, " 12345  0000 ", "\tnop")), std::string::npos) << l.lst;
    // The symbol table has to widen its value column as well, or the fifth digit would be lost.
    EXPECT_NE(l.lst.find(" here 12345 "), std::string::npos) << l.lst;
}

TEST_F(AsmListing, BitMacrosAreShownByName) {
    // The macros change just the text of a row. The words are those of the instruction either way,
    // 1403 for the bsf and 1003 for the bcf.
    const Listing l = make("16W1330", "setc\tmacro\n"
                                      "\tbsf\t3,0\n"
                                      "\tendm\n"
                                      "clrc\tmacro\n"
                                      "\tbcf 3,0\n"
                                      "\tendm\n"
                                      "\tpsect\tc,abs,class=CODE,delta=2\n"
                                      "\tsetc\n"
                                      "\tclrc\n");
    EXPECT_NE(l.lst.find(row(6, " 0000  1403 ", "\tsetc")), std::string::npos) << l.lst;
    // a body written another way than the text writer's stays an instruction
    EXPECT_NE(l.lst.find(row(7, " 0001  1003 ", "\tbcf\t3,0")), std::string::npos) << l.lst;
}

TEST_F(AsmListing, LinesMadeWithTheListingOffAreNotShown) {
    const Listing l = make("16W1330", "\tpsect\tc,abs,class=CODE,delta=2\n"
                                      "\tmovlw\t1\n"
                                      "\topt\tnolist\n"
                                      "\tmovlw\t2\n"
                                      "\topt\tlist\n"
                                      "\tmovlw\t3\n");
    EXPECT_NE(l.lst.find("  0000  3001 "), std::string::npos) << l.lst;
    // The hidden instruction is assembled all the same and takes address 1, which is why the next
    // visible row stands at 0002. Its word must not turn up anywhere in the listing.
    EXPECT_EQ(l.lst.find("3002"), std::string::npos) << l.lst;
    EXPECT_NE(l.lst.find("  0002  3003 "), std::string::npos) << l.lst;
}

}  // namespace
