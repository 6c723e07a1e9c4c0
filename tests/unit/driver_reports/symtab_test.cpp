// The symbol file reader: symbol lines and their optional load word, bound
// symbols in either order, end labels, sections, duplicates, the iterator.
#include <gtest/gtest.h>

#include <string>

#include "reports.h"
#include "testsupport.h"

namespace {
// The table that the reader fills lives in the process that reads the file, so after has to query
// it in the same isolated run. Results come back only as printed text. An unreadable file shows up
// as an extra word in that text.
std::string read_in_child(const std::string& text, const std::function<void()>& after) {
    ScratchDir dir("qvsym");
    const std::string path = dir.at("prog.sym");
    write_file(path, text);
    ChildRun run = isolated([&] {
        symt_reset();
        if (!read_symbol_file(path.c_str())) printf("unreadable\n");
        after();
    });
    // The status must be 0 for malformed symbol files too: a message about a bad line does not
    // make the run fail.
    EXPECT_EQ(run.status, 0) << run.out;
    return run.out;
}

TEST(SymbolFile, BoundSymbolsInEitherOrderAndTheirErrors)
{
    for (const char* text : {"__Ltext 100 text 0\n__Htext 180 text 0\n", "__Htext 180 text 0\n__Ltext 100 text 0\n"}) {
        std::string out = read_in_child(text, [] {
            // The size is the high symbol less the low one, 0x180 - 0x100 = 0x80, whichever of the
            // two is read first.
            printf("%d %llx\n", symt_has_psect("text"), (unsigned long long)symt_psect_size("text"));
        });
        EXPECT_EQ(out, "1 80\n") << text;
    }
    struct Case {
        const char* text;
        const char* message;
    } errors[] = {
        {"__Ltext 100 text 0\n__Ltext 110 text 0\n", "Error (update_psects): found two low psect symbols for text"},
        {"__Htext 100 text 0\n__Htext 110 text 0\n", "Error (update_psects): found two high psect symbols for text"},
        {"_a 1 t 0\n_a 2 t 0\n", "Error (process_line): symbol (_a) redefined in file"},
    };
    for (const Case& c : errors) {
        std::string out = read_in_child(c.text, [] {});
        EXPECT_NE(out.find(c.message), std::string::npos) << c.text << out;
    }
    // A __B symbol alone is enough to make its psect known, without a low or high bound.
    std::string out = read_in_child("__Bbss 0 bss 0\n", [] { printf("%d %d\n", symt_has_psect("bss"), symt_has_psect("data")); });
    EXPECT_EQ(out, "1 0\n");
}

TEST(SymbolFile, LoadWordPsectAndEndLabels)
{
    // Numbers are hexadecimal, and the word after the value is a load address only if all of it
    // reads as hex. So 1F2 is a load address, while 1F2x is taken as the psect and the load stays
    // 0. A negative load wraps in 64 bits: -10 becomes FFFFFFFFFFFFFFF0.
    struct Case {
        const char* line;
        const char* name;
        unsigned long long value, load;
        const char* psect;
    } cases[] = {
        {"_x 10 1F2 data 0", "_x", 0x10, 0x1F2, "data"},
        {"_y 10 1F2x 0", "_y", 0x10, 0, "1F2x"},
        {"_z 10 abc bss 3", "_z", 0x10, 0xABC, "bss"},  // a hex-only psect name is a load word
        {"_w 20", "_w", 0x20, 0, nullptr},
        {"_n 30 -10 text 0", "_n", 0x30, (unsigned long long)-0x10, "text"},
    };
    for (const Case& c : cases) {
        std::string out = read_in_child(std::string(c.line) + "\n", [&] {
            const SymtSymbol* s = symt_lookup(c.name);
            if (!s) return (void)printf("missing\n");
            printf("%llx %llx %s\n", (unsigned long long)s->value, (unsigned long long)s->load,
                   s->psect ? s->psect : "(none)");
        });
        char want[128];
        snprintf(want, sizeof want, "%llx %llx %s\n", c.value, c.load, c.psect ? c.psect : "(none)");
        EXPECT_EQ(out, want) << c.line;
    }
    // An end label closes the function it names, so _main runs from 100 to 12a. _lonely has an end
    // label but no symbol of its own; it is still listed, with start 0 and the psect of its label.
    std::string out = read_in_child("_main 100 text 0\n__end_of_main 12A text 0\n__end_of_lonely 5 text 0\n", [] {
        Vector* f = symt_functions();
        for (uint32_t i = 0; i < vec_size(f); i++) {
            const SymtFunction* fn = static_cast<SymtFunction*>(vec_elementAt(f, i));
            printf("%s %s %llx %llx\n", fn->name, fn->psect, (unsigned long long)fn->start,
                   (unsigned long long)fn->end);
        }
    });
    EXPECT_EQ(out, "_main text 100 12a\n_lonely text 0 5\n");
}

TEST(SymbolFile, SectionsEndTheSymbolsAndTheIteratorFilters)
{
    // The first section line ends the symbols for good: _b is not read, and the later %locals does
    // not start them again for _c.
    std::string out = read_in_child("_a 1 t 0\n%segments\n_b 2 t 0\n%locals\n_c 3 t 0\n\n   \n", [] {
        printf("%d %d %d\n", symt_has_symbol("_a"), symt_has_symbol("_b"), symt_has_symbol("_c"));
    });
    EXPECT_EQ(out, "1 0 0\n");
    out = read_in_child("_a 1 t 0\n_b 2 t 0\n_c 3 t 0\n", [] {
        // Command 0 restarts the walk, and command 1 gives the next name or null at the end.
        symt_iterate(0);
        int n = 0;
        while (symt_iterate(1)) n++;
        printf("%d %s\n", n, symt_iterate(1) ? "more" : "end");  // stays at the end until a restart
        symt_iterate(0);
        printf("%s\n", symt_iterate(1) ? "restarted" : "no");
        // The filter is asked about names during the walk, and a result of 0 skips the name. The
        // walk is restarted after each change so that it begins at the first symbol again.
        symt_set_filter([](const char*) { return 0; });
        symt_iterate(0);
        printf("%s\n", symt_iterate(1) ? "accepted" : "none");
        symt_set_filter([](const char* name) { return int(std::string(name) == "_b"); });
        symt_iterate(0);
        // The name is fetched in a statement of its own because the order in which printf
        // arguments are evaluated is unspecified; two calls in one argument list could swap their
        // results.
        const char* b = symt_iterate(1);
        printf("%s %s\n", b ? b : "-", symt_iterate(1) ? "more" : "end");
        symt_set_filter(nullptr);
        symt_iterate(7);
    });
    EXPECT_EQ(out, "3 end\nrestarted\nnone\n_b end\nUnknown iterator command (7)\n");
    out = read_in_child("", [] { printf("%s\n", symt_iterate(1) ? "x" : "empty"); });
    EXPECT_EQ(out, "empty\n");
    ChildRun run = isolated([] {
        symt_reset();
        // A file that can't be opened gives 0 and nothing else, since the whole output is
        // compared.
        printf("%d\n", read_symbol_file("/nonexistent/prog.sym"));
    });
    EXPECT_EQ(run.out, "0\n");
}
}  // namespace
