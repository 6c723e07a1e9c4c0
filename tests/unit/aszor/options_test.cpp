// The option scan as a table: case rules, prefix exceptions, words passed
// over silently, the messages of bad values and unknown long options, and
// the end of the options at the first file name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alert.h"
#include "aszor_state.h"
#include "cmode.h"
#include "options.h"
#include "support.h"

namespace {

// Feeds small lists of command words to the option scan, one table row per case, and checks both
// the options that result and the messages raised. The rows share process-wide state, so the loop
// resets it and sets the compatibility mode before each scan. A row's predicate runs after the
// scan and may look beyond the options, at the alert limits or the compatibility mode. Message
// numbers are compared as an exact list.
struct OptCase {
    std::vector<std::string> words;
    // Gets the scanned options, the same object as asz_cx().opts. Rows whose effect lands
    // elsewhere ignore the argument and ask the module concerned: alert_setErrorLimit(~0u) == 4
    // reads the limit through the setter's return value, and so changes it while testing it.
    std::function<bool(const AsmOptions&)> holds;
    // In the order raised, repeats kept: four unlisted words need {168, 168, 168, 168}. An empty
    // list demands that no numbered message came at all.
    std::vector<unsigned> messages;
    const char* why;
};

// Covers the switches and names listed here, not every option: page size, format mode, rom,
// version and the file list are not looked at. A row that must show one of those unchanged has to
// test it itself.
bool untouched(const AsmOptions& o) {
    return !o.auto_inline && !o.asm_text && !o.xref && o.chip_file.empty() && !o.listing && !o.optimise &&
           o.out_file.empty() && !o.follow_asm_line && !o.list_forced && !o.indel && !o.infinistack &&
           o.device.empty() && !o.no_merge && !o.no_pa && !o.protected_names && !o.x_flag && !o.hex_constants;
}

TEST(AsmOptions, Table) {
    // Many rows come in pairs that differ only in letter case, because a word that misses an
    // exact-case name can still match a one-letter option: -infinistack is not -InfiniStack, so it
    // falls to -I and sets list_forced. The predicates take auto&, which binds to a const
    // AsmOptions here, so they cannot change the options through it.
    const OptCase cases[] = {
        {{"-auto_inline"}, [](auto& o) { return o.auto_inline && !o.asm_text; }, {}, "auto inline"},
        {{"-AUTO_Inline_more"}, [](auto& o) { return o.auto_inline && !o.asm_text; }, {}, "any case, a prefix"},
        {{"-a"}, [](auto& o) { return o.asm_text; }, {}, "-a alone is text mode"},
        {{"-Auto"}, [](auto& o) { return o.asm_text && !o.auto_inline; }, {}, "other -a words"},
        {{"-Bkeep_me"}, [](auto&) { return protected_name(asz_cx().opts, "keep_me") && !protected_name(asz_cx().opts, "other"); }, {}, "-B"},
        {{"-bkeep_me"}, [](auto& o) { return untouched(o); }, {168}, "-b is not -B: an unknown option"},
        {{"-C"}, [](auto& o) { return o.xref && o.chip_file.empty(); }, {}, "-C alone"},
        {{"-cmy.ini"}, [](auto& o) { return !o.xref && o.chip_file == "my.ini"; }, {}, "-C with a device file"},
        {{"-E3"}, [](auto& o) { return o.format_mode == 3; }, {}, "-E digit"},
        {{"-e"}, [](auto& o) { return o.format_mode == 1; }, {}, "-E alone"},
        {{"-F14"}, [](auto& o) { return o.page_length == 14; }, {835}, "length below 15, still stored"},
        {{"-f15"}, [](auto& o) { return o.page_length == 15; }, {}, "length 15"},
        {{"-T59"}, [](auto& o) { return o.page_width == 59 && o.width_given; }, {834}, "width below 60"},
        {{"-t60"}, [](auto& o) { return o.page_width == 60; }, {}, "width 60"},
        {{"-H"}, [](auto& o) { return o.hex_constants; }, {}, "-H"},
        {{"-InfiniStack"}, [](auto& o) { return o.infinistack && !o.list_forced; }, {}, "exact case"},
        {{"-infinistack"}, [](auto& o) { return !o.infinistack && o.list_forced; }, {}, "wrong case is -I"},
        {{"-indel"}, [](auto& o) { return o.indel && !o.list_forced; }, {}, "exact case"},
        {{"-INDEL"}, [](auto& o) { return !o.indel && o.list_forced; }, {}, "upper case is -I"},
        {{"-I"}, [](auto& o) { return o.list_forced; }, {}, "-I"},
        {{"-L"}, [](auto& o) { return o.listing && o.list_file.empty(); }, {}, "-L"},
        {{"-lout.lst"}, [](auto& o) { return o.listing && o.list_file == "out.lst"; }, {}, "-L file"},
        {{"-mcpu=16w1330"}, [](auto& o) { return o.device == "16W1330"; }, {}, "device in upper case"},
        {{"-Mcpu=16w1330"}, [](auto& o) { return untouched(o); }, {168}, "-M is not -m: an unknown option"},
        {{"-mfoo"}, [](auto& o) { return untouched(o); }, {}, "other -m words"},
        {{"--CHIP=12w640"}, [](auto& o) { return o.device == "12W640"; }, {}, "--chip= any case"},
        {{"-no_merge"}, [](auto& o) { return o.no_merge; }, {}, "-N words without regard to case"},
        {{"-NO_PA", "-No_Inline", "-no_split", "-no_gotobits", "-no_bra", "-no_trans", "-no_bankop"},
         [](auto& o) {
             // All seven words are scanned together, so each must set its own flag without
             // stopping the scan. no_merge was not given and must stay clear.
             return o.no_pa && o.no_inline && o.no_split && o.no_gotobits && o.no_bra && o.no_trans && o.no_bankop &&
                    !o.no_merge;
         },
         {},
         "every -N word"},
        {{"-nothing"}, [](auto& o) { return untouched(o); }, {168}, "unlisted -N word"},
        {{"-O"}, [](auto& o) { return o.optimise && o.out_file.empty(); }, {}, "-O"},
        {{"-oout.obj"}, [](auto& o) { return !o.optimise && o.out_file == "out.obj"; }, {}, "-O file"},
        {{"-Q"}, [](auto& o) { return o.ignore_cpos; }, {}, "-Q"},
        {{"-R2000"}, [](auto& o) { return o.rom == 0x2000; }, {}, "-R hexadecimal"},
        {{"-ver=1.2"}, [](auto& o) { return o.version == "1.2" && !o.follow_asm_line; }, {}, "-ver= exact case"},
        {{"-VER=1.2"}, [](auto& o) { return o.version.empty() && o.follow_asm_line; }, {}, "upper case is -V"},
        {{"-v"}, [](auto& o) { return o.follow_asm_line; }, {}, "-V"},
        {{"-X"}, [](auto& o) { return o.x_flag; }, {}, "-X"},
        {{"-Z", "-", "-9", "-_"}, [](auto& o) { return untouched(o); }, {168, 168, 168, 168}, "unlisted letters: 168 each"},
        {{"-Zap", "-O"}, [](auto& o) { return o.optimise; }, {168}, "the scan goes on after an unknown letter"},
        {{"--opt=Space,debug"}, [](auto& o) { return o.debug && !o.space && !o.speed; }, {}, "words by exact case"},
        {{"--OPT=SPEED+SPACE"}, [](auto& o) { return o.speed && o.space && !o.debug; }, {}, "combined words"},
        {{"--lib", "--MAXIZOR", "--xident"}, [](auto& o) { return o.short_paths && o.maxizor && o.xident; }, {},
         "whole-word long options"},
        {{"--libs"}, [](auto& o) { return !o.short_paths; }, {168}, "a whole-word option matches whole"},
        {{"--verbose"}, [](auto& o) { return untouched(o); }, {168}, "not --ver"},
        {{"--ver=1"}, [](auto& o) { return untouched(o); }, {168}, "--ver is a whole word"},
        {{"--MsgDisable=1260", "--EMAX=4"}, [](auto&) { return alert_setErrorLimit(~0u) == 4; }, {}, "shared options, any case"},
        {{"--EDF=/nonexistent/msgs.txt", "-H"}, [](auto& o) { return o.hex_constants; }, {}, "a missing message file"},
        {{"--bogus", "-L"}, [](auto& o) { return o.listing; }, {168}, "the scan goes on after 168"},
        {{"--cmode=iar"}, [](auto&) { return cmode_get() == 0x80; }, {}, "compatibility mode"},
        {{"--emax=3", "--disl=1260"}, [](auto&) { return alert_setErrorLimit(~0u) == 3; }, {}, "error limit"},
        {{"-W3"}, [](auto&) { return alert_setWarningLevel(-9) == 3; }, {}, "warning level"},
        {{"-O", "a.as", "-L", "b.as"},
         [](auto& o) { return o.optimise && !o.listing && o.files == std::vector<std::string>{"a.as", "-L", "b.as"}; },
         {},
         "words after the first file are files"},
        {{}, [](auto& o) { return o.files.empty(); }, {}, "no words"},
    };
    for (const OptCase& c : cases) {
        // Also empties the collected messages and puts back the error limit and warning level,
        // which rows such as --emax=3 and -W3 change for the whole process.
        asz_reset();
        // Has to come before the scan: the --cmode=iar row expects 0x80 from cmode_get afterwards,
        // and a later call would overwrite what the scan set.
        cmode_set("obc");
        options_scan(asz_cx().opts, asz_cx().dev, c.words, "");
        // EXPECT, not ASSERT, so that one failing row does not hide the rows after it; the text in
        // why tells them apart.
        EXPECT_TRUE(c.holds(asz_cx().opts)) << c.why;
        // Checked apart from the options because a complaint need not reject the value: -F14
        // raises 835 and still stores 14, while -f15 stores 15 in silence.
        EXPECT_EQ(asz_messages(), c.messages) << c.why;
    }
}

}  // namespace
