// The linker-script reader: directives, number forms and expressions, the
// scanner's start states and longest match, line markers, and the errors
// that leave a partial model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hash.h"
#include "lkrfile.h"
#include "memory_model.h"
#include "testsupport.h"
#include "vector.h"

namespace {
// Parses the script in a child; `after` prints what the test compares.
ChildRun parse(const std::string& script, const std::function<void(LinkerCommandFile*)>& after) {
    // The child keeps the reader's messages apart from the test's own output. The callback runs
    // there too, before the model is freed, so it can report only by printing.
    return isolated([&] {
        // The stream reads the string's own bytes, so the script must outlive it. If fmemopen
        // gives null, as it may for a length of zero, an empty temporary file is read instead.
        FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
        LinkerCommandFile* lc = lkr_read(in ? in : tmpfile(), "app.lkr");
        if (in) fclose(in);
        after(lc);
        lkr_free(lc);
    });
}

// RAM regions come first, then ROM regions; within a table the order is whatever hash_values
// gives. Cases that compare whole output therefore keep to one region per table.
void print_regions(LinkerCommandFile* lc) {
    for (HashTable* t : {lc->ram_regions, lc->rom_regions}) {
        Vector* v = hash_values(t);
        for (uint32_t i = 0; i < vec_size(v); i++) {
            const MemRegion* m = static_cast<MemRegion*>(vec_elementAt(v, i));
            printf("%s %s", lkr_type_name(m->type), m->name);
            for (uint32_t j = 0; j < vec_size(m->ranges); j++) {
                const MemRange* r = static_cast<MemRange*>(vec_elementAt(m->ranges, j));
                printf(" %llx-%llx%s", (unsigned long long)r->start_addr, (unsigned long long)r->end_addr,
                       r->is_protected ? " P" : "");
                // The flag decides, not the value, so a region filled with 0 would still print
                // fill=0.
                if (r->isFilled) printf(" fill=%llx", (unsigned long long)r->fill);
            }
            printf("\n");
        }
        vec_destroy(v);
    }
}

TEST(LinkerScript, NumberFormsAndExpressions)
{
    // The cases separate rules that are easy to confuse: 010 is decimal ten and not octal eight,
    // 8-2-1 gives 5 because it groups from the left (from the right it would give 7), and 8/2*2
    // gives 8 and not 2. A bare h counts as a number without digits, worth 0.
    struct Case {
        const char* expr;
        unsigned long long value;
    } cases[] = {
        {"16", 16}, {"0x10", 16}, {"10h", 16}, {"010", 10}, {"0x10+2*3", 22}, {"8-2-1", 5}, {"8/2*2", 8},
        {"h", 0},   {"0FFH", 255}, {"2*3+4*5", 26},
    };
    for (const Case& c : cases) {
        // START is 0 so that no END, not even the 0 that h gives, lies below it and gets the
        // region refused.
        ChildRun run = parse(std::string("DATABANK NAME=r START=0 END=") + c.expr + "\n", print_regions);
        char want[64];
        // The table holds decimal values while regions print in hex, so 22 is expected as 0-16.
        // The whole output is compared, so a stray message fails the case too.
        snprintf(want, sizeof want, "DATABANK r 0-%llx\n", c.value);
        EXPECT_EQ(run.out, want) << c.expr;
    }
    // Dividing by zero ends the parse with a message, never the driver.
    ChildRun run = parse("DATABANK NAME=a START=0 END=1\nDATABANK NAME=r START=0 END=4/0\nDATABANK NAME=z START=0 END=1\n",
                         print_regions);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("error in linker script: division by zero"), std::string::npos) << run.out;
    // Region a was complete before the faulty line and stays in the model. z must be missing,
    // which shows that the reader does not resume at the next directive.
    EXPECT_NE(run.out.find("DATABANK a 0-1"), std::string::npos);
    EXPECT_EQ(run.out.find("DATABANK z"), std::string::npos);
}

TEST(LinkerScript, DirectivesAndTheirMessages)
{
    // Not every error stops the reading: region g with its start above its end is dropped, and h
    // on the next line is still read. A syntax error keeps what was accepted before it, so
    // "LIBPATH a b" leaves one path and "FILES a;b" one file.
    struct Case {
        const char* why;
        const char* script;
        std::string want;                   // what print shows
        // Each text may stand anywhere in the output, in any order. An empty list demands that
        // there is no message at all.
        std::vector<std::string> messages;
    } cases[] = {
        {"empty script", "// only a comment\n# 3 \"x.lkr\"\n", "paths 0 files 0 sections 0 stack none\n", {}},
        {"two search paths", "LIBPATH a;b\n", "paths 2 files 0 sections 0 stack none\n",
         {"the LIBPATH directive is not supported"}},
        {"LIBPATH with blanks is a syntax error at the second path", "LIBPATH a b\n",
         "paths 1 files 0 sections 0 stack none\n", {"error in linker script: syntax error"}},
        {"two files", "LIBPATH p\nFILES a.o b.o\n", "paths 1 files 2 sections 0 stack none\n",
         {"the FILES directive is not supported"}},
        {"FILES with a semicolon is a syntax error", "FILES a;b\n", "paths 0 files 1 sections 0 stack none\n",
         {"syntax error"}},
        {"a protected, filled code page",
         "CODEPAGE NAME=page START=0x0 END=0x7FFF PROTECTED FILL=0xFFFF\n",
         "CODEPAGE page 0-7fff P fill=ffff\npaths 0 files 0 sections 0 stack none\n",
         {"the FILL option is not supported"}},
        {"FILL before PROTECTED", "CODEPAGE NAME=page START=0 END=1 FILL=0 PROTECTED\n",
         "paths 0 files 0 sections 0 stack none\n", {"syntax error"}},
        {"only code pages are filled", "DATABANK NAME=g START=0 END=1 FILL=5\n",
         "DATABANK g 0-1\npaths 0 files 0 sections 0 stack none\n",
         {"only CODEPAGE memory regions can be filled, FILL ignored"}},
        {"start above end", "DATABANK NAME=g START=0x100 END=0xFF\nDATABANK NAME=h START=0x100 END=0x100\n",
         "DATABANK h 100-100\npaths 0 files 0 sections 0 stack none\n",
         {"memory region (g) start address (0x100) > end address (0xFF)"}},
        {"a redefined region", "DATABANK NAME=r START=0 END=1\nCODEPAGE NAME=r START=0 END=1\n",
         "DATABANK r 0-1\npaths 0 files 0 sections 0 stack none\n",
         {"Redfined region \"r\" from DATABANK to CODEPAGE"}},
        {"sections in known and unknown regions",
         "CODEPAGE NAME=page START=0 END=0xFF\nSECTION NAME=code ROM=page\nSECTION NAME=x ROM=nowhere\n",
         "CODEPAGE page 0-ff\npaths 0 files 0 sections 1 stack none\n",
         {"error in linker script: No such region \"nowhere\""}},
        {"the stack, twice, and an unknown RAM region",
         "ACCESSBANK NAME=acc START=0 END=0x5F\nSTACK SIZE=0x40 RAM=acc\nSTACK SIZE=0x20 RAM=gpr9\n",
         "ACCESSBANK acc 0-5f\npaths 0 files 0 sections 0 stack 20 none\n",
         {"the STACK directive is not supported", "Redefined STACK", "No such RAM region \"gpr9\""}},
        {"ERROR and INCLUDE", "ERROR  stop here  \nINCLUDE other.lkr\n", "paths 0 files 0 sections 0 stack none\n",
         {"linker script error message:\"stop here\"", "the INCLUDE directive is not supported"}},
        {"a lower-case keyword is a run of lexical errors", "databank\n", "paths 0 files 0 sections 0 stack none\n",
         {"lexical error on \"d\"", "lexical error on \"k\""}},
        {"longest match in state 1: NAMEX is an identifier", "SHAREBANK NAME=NAMEX START=0 END=1\n",
         "SHAREBANK NAMEX 0-1\npaths 0 files 0 sections 0 stack none\n", {}},
        {"a keyword ties an identifier and wins", "SHAREBANK NAME=RAM START=0 END=1\n",
         "paths 0 files 0 sections 0 stack none\n", {"syntax error"}},
        {"NAME cannot begin a directive", "NAMEX\n", "paths 0 files 0 sections 0 stack none\n", {"syntax error"}},
        {"a directive may span lines", "DATABANK\nNAME=g\nSTART=0\nEND=1\n",
         "DATABANK g 0-1\npaths 0 files 0 sections 0 stack none\n", {}},
    };
    for (const Case& c : cases) {
        ChildRun run = parse(c.script, [](LinkerCommandFile* lc) {
            print_regions(lc);
            printf("paths %u files %u sections %u stack ", vec_size(lc->cmds_paths), vec_size(lc->cmds_files),
                   vec_size(lc->sections));
            // The size prints in hex. In the case with two STACK lines the second replaces the
            // first, and its region gpr9 is unknown, so the line ends in "20 none" and not "40
            // acc".
            if (lc->stack)
                printf("%llx %s\n", (unsigned long long)lc->stack->size,
                       lc->stack->region ? lc->stack->region->name : "none");
            else
                printf("none\n");
        });
        EXPECT_EQ(run.status, 0) << c.why;
        // The model's print comes after any message lines.
        std::string tail = run.out.substr(run.out.size() >= c.want.size() ? run.out.size() - c.want.size() : 0);
        EXPECT_EQ(tail, c.want) << c.why << "\n" << run.out;
        for (const std::string& m : c.messages)
            EXPECT_NE(run.out.find(m), std::string::npos) << c.why << ": " << m << "\n" << run.out;
        if (c.messages.empty()) {
            EXPECT_EQ(run.out, c.want) << c.why;
        }
    }
}

TEST(LinkerScript, FilesRememberThePathsBeforeThemAndMarkersSetThePosition)
{
    // Each file entry carries its own list of the paths seen so far: x.o follows one LIBPATH, y.o
    // follows two. A list shared by both entries would print 2 twice.
    ChildRun run = parse("LIBPATH a\nFILES x.o\nLIBPATH b\nFILES y.o\n", [](LinkerCommandFile* lc) {
        for (uint32_t i = 0; i < vec_size(lc->cmds_files); i++) {
            const LkrFileEntry* f = static_cast<LkrFileEntry*>(vec_elementAt(lc->cmds_files, i));
            printf("%s %u\n", f->path, vec_size(f->paths));
        }
    });
    EXPECT_NE(run.out.find("x.o 1\ny.o 2\n"), std::string::npos) << run.out;
    // ERROR stands on the second line of the text but is reported at 12, because a marker gives
    // the number of the line that follows it.
    run = parse("# 12 \"app.lkr\"\nERROR here\n", [](LinkerCommandFile*) {});
    EXPECT_NE(run.out.find("app.lkr: 12:"), std::string::npos) << run.out;
    // A whole script of the former dialect, read from its file.
    const std::string fixture = std::string(QV_SOURCE_DIR) + "/tests/fixtures/reports/app.lkr";
    run = isolated([&] {
        LinkerCommandFile* lc = lkr_open(fixture.c_str());
        printf("ram %u rom %u sections %u paths %u files %u stack %llx %s\n", hash_count(lc->ram_regions),
               hash_count(lc->rom_regions), vec_size(lc->sections), vec_size(lc->cmds_paths), vec_size(lc->cmds_files),
               (unsigned long long)(lc->stack ? lc->stack->size : 0),
               lc->stack && lc->stack->region ? lc->stack->region->name : "-");
        const MemRegion* gpr2 = lkr_find_region(lc, "gpr2");
        // A missing region prints as 0-0, so a failed lookup shows as a text mismatch and not as a
        // crash of the child.
        const MemRange* r = gpr2 ? static_cast<MemRange*>(vec_elementAt(gpr2->ranges, 0)) : nullptr;
        printf("gpr2 %llx-%llx\n", (unsigned long long)(r ? r->start_addr : 0), (unsigned long long)(r ? r->end_addr : 0));
        lkr_free(lc);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ram 5 rom 4 sections 2 paths 2 files 2 stack 40 gpr2\ngpr2 200-2ff\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the FILL option is not supported"), std::string::npos);
    // A script that cannot be opened ends the process with status 1 after its message, so this
    // call must not run in the test process itself.
    ChildRun missing = isolated([] { lkr_open("/nonexistent/app.lkr.pre"); });
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("Can't open linker script (/nonexistent/app.lkr.pre)"), std::string::npos);
}
}  // namespace

#include "chipinfo.h"
#include "memclass.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "zor18_memory.h"

namespace {
// Writes a linked list of ranges in list order, as upper-case hex pairs with a space after each. A
// null list gives an empty string.
std::string ranges_of(const AddrRange* r) {
    std::string s;
    for (; r; r = r->next) s += cache_sprintf("%X-%X ", r->lo, r->hi);
    return s;
}

// A script's regions replace the device's defaults in the 18-family classes.
TEST(LinkerScript, RegionsBecomeTheClassesRanges)
{
    const std::string script =
        "CODEPAGE NAME=page START=0 END=0x1FFF\n"
        "CODEPAGE NAME=boot START=0x2000 END=0x3FFF PROTECTED\n"
        "DATABANK NAME=gpr0 START=0x80 END=0xFF\n"
        "ACCESSBANK NAME=acc START=0 END=0x5F\n"
        "SECTION NAME=bootcode ROM=boot\n"
        "SECTION NAME=fast RAM=acc\n";
    ChildRun run = isolated([&] {
        use_staged_data();
        ChipInfo* chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), "18w2410");
        // This builds the classes with the device's defaults, so it has to come before the script
        // is applied to them.
        auto [spaces, code, data] = model_zor18(chip);
        FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
        LinkerCommandFile* lc = lkr_read(in, "app.lkr");
        fclose(in);
        zor18_apply_linker_script(chip, code, data, lc);
        // Each line shows a class's ranges, a bar, then its used ranges. "(none)" sets a class
        // that does not exist apart from one without ranges, such as BANK1, which no region of the
        // script covers.
        for (const char* n : {"CODE", "boot", "COMRAM", "acc", "BANK0", "RAM", "BANK1"}) {
            const MemClass* k = zor18_class(n);
            printf("%s %s| %s\n", n, k ? ranges_of(k->mc_ranges).c_str() : "(none)",
                   k ? ranges_of(k->mc_used).c_str() : "");
        }
        printf("%s %s\n", zor18_script_section_region("bootcode"), zor18_script_section_region("fast"));
        printf("%s\n", find_class(code, "page") ? "page is a class" : "page is no class");
    });
    EXPECT_EQ(run.status, 0) << run.out;
    // page and boot adjoin, so CODE becomes the single range 0-3FFF, with boot's part listed as
    // used there and boot a class of its own. acc does the same to COMRAM. page, which no SECTION
    // line names, gets no class.
    EXPECT_EQ(run.out,
              "CODE 0-3FFF | 2000-3FFF \n"
              "boot 2000-3FFF | \n"
              "COMRAM 0-5F | 0-5F \n"
              "acc 0-5F | \n"
              "BANK0 80-FF | \n"
              "RAM 80-FF | \n"
              "BANK1 | \n"
              "boot acc\n"
              "page is no class\n")
        << run.out;
}
}  // namespace
