// The stack guidance and estimates reports on small metadata fixtures: no
// levels, a clean main, and a program with recursion, an external call, an
// interrupt level that overruns its allocation and shared callees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "metadata.h"
#include "qvdebug.h"
#include "testsupport.h"
#include "trelvo/stackguide.h"

namespace {
// What one of the two reports writes for md; each must say it wrote one.
std::string report(int (*writer)(FILE*, Metadata*), Metadata* md) {
    // The stream allocates buf itself and sets buf and len reliably only once it is flushed or
    // closed. The text is therefore copied after fclose and the buffer is freed by hand; reading
    // it any earlier could miss output still held in the stream.
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    // A failed EXPECT does not leave the function, so the stream is still closed and the buffer
    // freed when a writer returns something other than 1.
    EXPECT_EQ(writer(out, md), 1);
    fclose(out);
    std::string s(buf, len);
    free(buf);
    return s;
}

std::string guidance(Metadata* md) { return report(stack_guidance_report, md); }
std::string estimates(Metadata* md) { return report(stack_estimates_report, md); }

const std::string kGuideHead = "=============================== STACK USAGE GUIDANCE ================================\n\n";
// Both reports end with this line, so a test that includes it also proves that the report was
// written to its end.
const std::string kRule = std::string(85, '=') + "\n";

// The key keeps its leading underscore and the name is the key without it: "_main" gives the name
// "main". The reports use both forms, since guidance writes main() and isr() while the estimates
// write "Function: _main". A key needs at least one character, or key + 1 would point past its
// terminator.
MdFunction* fn(Metadata* md, const char* key, uint32_t hw, uint32_t sw, const char* file, uint32_t line) {
    MdFunction* f = md_addFunction(md, key);
    md_functionSetName(md, f, key + 1);
    md_functionSetSource(md, f, file, line);
    md_functionSetHwStack(md, f, hw);
    md_functionSetSwStack(md, f, sw);
    return f;
}

// An interrupt level with one root call graph and its estimates.
void level(Metadata* md, uint32_t number, const char* name, MdFunction* root, uint32_t hw, uint32_t sw,
           uint32_t alloc) {
    // hw and sw are the totals for the whole graph below root and are stored as given, not summed
    // here from the functions. A caller must choose them to fit the graph it built. alloc belongs
    // to the level instead, and is what the software total is compared with.
    MdIntLevel* l = md_addIntLevel(md, number);
    md_intLevelSetName(md, l, name);
    MdRoot* r = md_intLevelAddRoot(md, l, root);
    md_rootSetHwStack(md, r, hw);
    md_rootSetSwStack(md, r, sw);
    md_intLevelSetSwAlloc(md, l, alloc);
}

TEST(StackGuidance, NullArgumentsAndNoLevels)
{
    // These calls bypass the helper above, which expects a result of 1. The second one passes a
    // usable stream, so the missing metadata alone has to produce the 0.
    EXPECT_EQ(stack_guidance_report(nullptr, nullptr), 0);
    EXPECT_EQ(stack_estimates_report(stdout, nullptr), 0);
    Metadata* md = md_new();
    md_setStkopt(md, 1);
    // With no levels the guidance still names the model, says that it has no usage information and
    // closes with the rule. The estimates go straight from the model line to the rule, without the
    // blank line that comes before the first level in the larger fixture.
    EXPECT_EQ(guidance(md), kGuideHead + "The program uses a compiled stack model.\n\n"
                                         "Unable to obtain stack usage information\n\n" + kRule);
    EXPECT_EQ(estimates(md), "=========================== STACK USAGE ESTIMATES REPORT ============================\n\n"
                             "Data Stack Model: Compiled\n" + kRule);
    md_destroy(md);
}

// A model the metadata leaves unknown (missing, or a value past software)
// is an assertion failure of each report under the assertion modes, and
// the report is still written.
TEST(StackGuidance, UnknownModelUnderAssertionModes)
{
    // The first two rows leave the model unknown in different ways, by never setting it and by
    // setting 7, and the mode decides between 1501 and 1502. The third row has a known model under
    // an active mode, and the last an unknown model with no mode; neither may report a failure.
    struct Case {
        const char* mode;
        bool set;
        uint32_t stkopt;
        const char* number;  // "" for no report
    } cases[] = {
        {"assert:warning", false, 0, "1501"}, {"assert:error", true, 7, "1502"}, {"assert:warning", true, 2, ""},
        {nullptr, false, 0, ""},
    };
    for (const Case& c : cases) {
        // The parsed mode is not undone here, so each case gets its own isolated run and cannot
        // pass its mode on to the next. Both reports are printed into the same captured output.
        ChildRun run = isolated([&] {
            if (c.mode) qvdebug_parseOptions(c.mode);
            Metadata* md = md_new();
            if (c.set) md_setStkopt(md, c.stkopt);
            printf("%s", guidance(md).c_str());
            printf("%s", estimates(md).c_str());
            md_destroy(md);
        });
        // The text stops at the opening bracket, so whatever the message puts inside it is not
        // compared. For a row with an empty number this string is built but not used.
        const std::string failure = std::string("(") + c.number + ") assertion failure: MD_STKOPT_ATTR_UNKNOWN (";
        size_t first = run.out.find(failure);
        if (*c.number) {
            // This has to be an ASSERT: npos + 1 wraps round to 0, so without a first match the
            // search below would simply start again at the beginning of the output.
            ASSERT_NE(first, std::string::npos) << run.out;
            EXPECT_NE(run.out.find(failure, first + 1), std::string::npos) << "one per report\n" << run.out;
        } else {
            EXPECT_EQ(run.out.find("assertion failure"), std::string::npos) << run.out;
        }
        // The estimates header must appear in every row, which shows that the run went on after
        // the failure even in the error mode.
        EXPECT_NE(run.out.find("Data Stack Model: "), std::string::npos) << run.out;
    }
}

TEST(StackGuidance, CleanMainHasNoCautions)
{
    Metadata* md = md_new();
    md_setStkopt(md, 3);
    MdFunction* main_fn = fn(md, "_main", 2, 4, "main.c", 10);
    MdFunction* leaf = fn(md, "_leaf", 1, 2, "main.c", 3);
    md_functionAddCallee(md, main_fn, leaf);
    // The totals follow the graph: 4 bytes for main and 2 for leaf make 6 bytes of software stack.
    // That is below the 10 allocated, so no overrun is reported and the text ends without the list
    // of cautions.
    level(md, 1, "main", main_fn, 2, 6, 10);
    EXPECT_EQ(guidance(md), kGuideHead + "The program uses a software stack model.\n\n"
                                         "The call-graph beginning at main(),\n"
                                         "   uses an estimated 2 hardware stack locations and 6 bytes of \"main\" "
                                         "software stack\n\n" + kRule);
    md_destroy(md);
}

// main -> a (recursive) -> a, main -> ext (external), main -> b, a -> b;
// an interrupt level "isr" with one root using 3 bytes of 2 allocated; the
// device has 4 hardware levels and the debugger needs one.
Metadata* recursive_program() {
    // The caller owns the returned metadata and has to destroy it.
    Metadata* md = md_new();
    md_setStkopt(md, 3);
    md_setHwstkSize(md, 4);
    md_setDebuggerHwstk(md, 1);
    MdFunction* main_fn = fn(md, "_main", 1, 2, "main.c", 10);
    MdFunction* a = fn(md, "_a", 1, 4, "a.c", 5);
    MdFunction* b = fn(md, "_b", 0, 1, "b.c", 7);
    // ext is added without fn(), so it has no name, source position or stack figures. The
    // estimates must write "Unknown (external function)" for it in place of numbers.
    MdFunction* ext = md_addFunction(md, "_ext");
    md_functionSetExtern(md, ext, true);
    md_functionSetRecursive(md, a, true);
    md_functionAddCallee(md, main_fn, a);
    // The argument and indirect marks belong to the call that md_functionAddCallee returns, not to
    // the function called. That is why _b is "possibly indirectly" called in the list of _a but
    // stands plain in the list of _main.
    md_calleeSetArgCall(md, md_functionAddCallee(md, main_fn, ext), true);
    md_functionAddCallee(md, main_fn, b);
    md_functionAddCallee(md, a, a);
    md_calleeSetIndirect(md, md_functionAddCallee(md, a, b), true);
    // The totals 3 and 8 must not show up in either report, because the recursion and the external
    // call below main make them unknown.
    level(md, 1, "main", main_fn, 3, 8, 16);
    MdFunction* isr = fn(md, "_isr", 1, 3, "isr.c", 2);
    md_functionAddCallee(md, isr, b);
    // 3 bytes used against 2 allocated gives the overrun caution. This graph reaches neither a nor
    // ext, so its totals stay known.
    level(md, 2, "high", isr, 2, 3, 2);
    return md;
}

TEST(StackGuidance, RecursionExternalCallsAndAnOverrunLevel)
{
    Metadata* md = recursive_program();
    // The cautions are numbered in the order they are written, so adding or dropping one in the
    // fixture shifts the numbers after it.
    EXPECT_EQ(guidance(md),
              kGuideHead +
                  "The program uses a software stack model.\n\n"
                  "The call-graph beginning at main(),\n"
                  "   an unknown amount of hardware and software stack (due to recursion and external functions)\n\n"
                  "However, the following cautions exist:\n\n"
                  "1) Recursion has been detected:\n   _a\nNo stack usage predictions can be made.\n\n"
                  "2) Calls to external functions have been detected:\n   _ext\nNo stack usage predictions can be made.\n\n"
                  "3) The \"high\" interrupt service routine uses more software stack (3 bytes) than was allocated "
                  "(2 bytes).\n\n"
                  "4) There is 1 \"high\" interrupt service routine detected:\n"
                  "   isr() call-graph, uses an estimated 2 hardware stack locations and 3 bytes of \"high\" software "
                  "stack\n"
                  "You must add stack allowances for those functions.\n\n"
                  "5) The selected debugger requires 1 level of hardware stack.\n"
                  "You must add a hardware stack allowance for this feature.\n\n" +
                  kRule);
    const std::string est = estimates(md);
    // Only the part before the first root is compared here. If no root were written, find would
    // return npos and substr would give the whole report, so the comparison would fail and show
    // it.
    EXPECT_EQ(est.substr(0, est.find("ROOT ")),
              "=========================== STACK USAGE ESTIMATES REPORT ============================\n\n"
              "Data Stack Model: Software\n\n"
              "Interrupt-level: main\n"
              "    Estimated total hardware stack: Unknown (due to recursion and calls to external functions)\n"
              "    Estimated total software stack: Unknown (due to recursion and calls to external functions)\n");
    // Within one root each function is written once; a function shared by two
    // roots is written under each.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        // A root line also contains "Function: ", so roots are counted with the rest. The entries
        // in a list of calls lack that word and are not.
        for (size_t at = est.find(what); at != std::string::npos; at = est.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("Function: _main\n"), 1u);
    EXPECT_EQ(count("Function: _a (recursive)\n"), 1u);
    // _b is reached twice below main, directly and through _a, but counts once there; the second
    // match comes from the isr root.
    EXPECT_EQ(count("Function: _b\n"), 2u);
    EXPECT_NE(est.find("Function: _ext (external)\n    Defined at:     Unknown (external function)\n"
                       "    Hardware stack: Unknown (external function)\n"),
              std::string::npos);
    EXPECT_NE(est.find("    Calls:          _a\n                    _ext (to evaluate function arguments)\n"
                       "                    _b\n"),
              std::string::npos)
        << est;
    EXPECT_NE(est.find("    Calls:          _a\n                    _b (possibly indirectly)\n"), std::string::npos);
    EXPECT_NE(est.find("Function: _b\n    Defined at:     line 7 in b.c\n    Hardware stack: 0 levels used\n"
                       "    Data stack:     Uses a software stack\n"
                       "                    1 byte used by its stack frame\n    Calls:          Nothing\n"),
              std::string::npos);
    EXPECT_NE(est.find("\nInterrupt-level: high\n    Estimated total hardware stack: 2 levels\n"
                       "    Estimated total software stack: 3 of 2 bytes allocated\nROOT Function: _isr\n"),
              std::string::npos)
        << est;
    // The report must be at least as long as the rule, or the subtraction would wrap and substr
    // would throw.
    EXPECT_EQ(est.substr(est.size() - kRule.size()), kRule);
    md_destroy(md);
}
}  // namespace
