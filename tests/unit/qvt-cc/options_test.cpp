// The option engine and qvt-cc's table: lookups, the translation of every
// row that translates (Zor 10/12/14/16, Zor 18 and Vexa columns), groups,
// the closing defaults, the library search, the fatal forms, and the device
// classifier against the staged device data.
#include "options.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alert.h"
#include "qvtcc.h"
#include "strcache.h"
#include "vector.h"

namespace {

using Words = std::vector<std::string>;

// Builds the argument vector that options_handler takes. Its elements are untyped pointers to C
// strings, and words_of casts them back without a check, so both helpers have to agree on that
// type.
Vector* vec_of(const Words& words) {
    Vector* v = vec_new();
    for (const auto& w : words) vec_add(v, cache_string(w.c_str()));
    return v;
}

// Copies the words out and leaves the vector alive; the caller destroys it, but not before this
// copy is made.
Words words_of(Vector* v) {
    Words w;
    for (uint32_t i = 0; i < vec_size(v); ++i) w.emplace_back(static_cast<const char*>(vec_elementAt(v, i)));
    return w;
}

// The translation of args with the qvt-cc rows; closing defaults only when
// `top` is set. Messages printed go to *err.
Words translate(unsigned kind, const Words& args, bool top = false, std::string* err = nullptr,
                uint32_t mask = OPT_QVTCC) {
    // With top set, the run gets the input handler as well as the flag that asks for the closing
    // defaults; a plain run gets neither, so the row tests see nothing but the translation itself.
    option_handler_fn input = top ? inputHandler : nullptr;
    // The option engine keeps its state between calls, so it is reset and its index built anew for
    // the mask; otherwise an option of one case could change the result of the next.
    options_reset();
    options_initialize(mask, true, nullptr);
    Vector* in = vec_of(args);
    // The capture spans just the call to options_handler, so messages of the set-up above would
    // not end up in the text a test compares.
    testing::internal::CaptureStderr();
    Vector* out = options_handler(in, kind, nullptr, top, input);
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    // The words are copied before both vectors are destroyed, since they are read through pointers
    // held in out.
    Words w = words_of(out);
    vec_destroy(in);
    vec_destroy(out);
    return w;
}

// The translation without capturing its messages (for death tests).
void translate_plain(unsigned kind, const Words& args) {
    // Runs the same steps as translate with top unset, but leaves stderr alone: the death test has
    // to see the message itself, and a capture started here would swallow it when the process
    // exits.
    options_reset();
    options_initialize(OPT_QVTCC, true, nullptr);
    options_handler(vec_of(args), kind, nullptr, false, nullptr);
}

// Looks a word up in the index that the last options_initialize built, so that call has to come
// first. A null group asks for an ordinary command-line word, while "LKR" or "ASM" asks for a
// member of that group.
const gcc_option* find(const char* arg, const char* group = nullptr) {
    return option_lookup(options_index(), arg, group);
}

TEST(OptionLookup, WholeCutAndTwoCharacterKeys) {
    options_reset();
    options_initialize(OPT_QVTCC, true, nullptr);
    // Each case gives the word, the group, the name of the row that must be found (null for none)
    // and the full flag word of that row. The flags tell apart two rows with one name: "-nostdlib"
    // gives 0x401 outside a group and 0x4400 inside "LKR". The keys are tried from long to short:
    // "-DNAME=1" is no row as a whole, so its first two characters "-D" decide.
    struct { const char* arg; const char* group; const char* row; uint32_t flags; } cases[] = {
        {"-mcpu=x", nullptr, "-mcpu", 0x8501},
        {"-Wl,-Map=m", nullptr, "-Wl", 0xA401},
        {"-DNAME=1", nullptr, "-D", 0x8681},    // by its first two characters
        {"-O2", nullptr, "-O2", 0x403},         // whole
        {"-Map=x", nullptr, "-M", 0x401},       // outside its group: -M
        {"-Map=x", "LKR", "-Map", 0xC500},
        {"-nostdlib", nullptr, "-nostdlib", 0x401},  // two rows, both reachable
        {"-nostdlib", "LKR", "-nostdlib", 0x4400},
        {"--memorysummary", "LKR", "--memorysummary", 0xC480},
        {"--memorysummary", nullptr, "--memorysummary", 0x481},
        {"-O", nullptr, nullptr, 0},            // too short to cut, not whole
        {"-O4", nullptr, nullptr, 0},
        {"-a", nullptr, nullptr, 0},            // an ASM member only
        {"-a", "ASM", "-a", 0xC480},
        {"-mdevice=x", nullptr, "-mdevice", 0x8540},  // hidden rows still translate
    };
    for (const auto& c : cases) {
        const gcc_option* row = find(c.arg, c.group);
        if (!c.row) {
            EXPECT_EQ(row, nullptr) << c.arg;
            continue;
        }
        // The assertion stops the test here, because the next two lines read through the row
        // pointer.
        ASSERT_NE(row, nullptr) << c.arg;
        EXPECT_STREQ(row->name, c.row) << c.arg;
        EXPECT_EQ(row->flags, c.flags) << c.arg;
    }
}

TEST(OptionLookup, RowsOfOtherFrontEndsAreNotIndexed) {
    options_reset();
    // The index is built for the other front end's mask, so a row that lacks this mask is not
    // found, although the table is the same.
    options_initialize(OPT_ZORAS, true, nullptr);
    EXPECT_NE(find("-mcpu=x"), nullptr);
    EXPECT_EQ(find("--target-help"), nullptr);  // qvt-cc only
    EXPECT_EQ(find("--nodel"), nullptr);
    // Compares the row pointers, not the names: the word is cut at the comma and must end at the
    // very same row as "-Wl" alone.
    EXPECT_EQ(find("-Wl,--data-init"), find("-Wl"));
    // The member of the linker group is missing under this mask, even when its group is asked for
    // by name.
    EXPECT_EQ(find("--data-init", "LKR"), nullptr);
}

// Zor 10/12/14/16 (2), Zor 18 (4) and Vexa (8) translations, row by row.
// A warning column names the message number the row must print.
struct Row {
    // The words of one command line, translated together in a single call, so that an option and
    // its separate value can stand in one row.
    Words args;
    // The expected words for the three kinds, compared as whole lists: the order and any repeated
    // words count too.
    Words zor, zor18, vexa;
    // Part of the message text that must be printed, shared by both Zor kinds. Null is a check as
    // well: nothing at all may be printed then.
    const char* zorWarns = nullptr;
    const char* vexaWarns = nullptr;
    // The front end whose rows are indexed for this row; it has to be named where the option does
    // not belong to qvt-cc, as otherwise the lookup would find nothing.
    uint32_t mask = OPT_QVTCC;  // -misa and -mcallgraph are rows of zor-as only
};

// Columns left out at the end of a row take the defaults of Row, so a row with four lists expects
// no message for any kind. To read one: "-o build/out.elf" becomes "-oout.elf" with
// "--objdir=build" and "--outdir=build" for both Zor kinds, while Vexa gets the two words joined
// as "-obuild/out.elf". An empty list means that the option is accepted and yields no word, as
// "-c" does for Zor. A new row needs its result for all three kinds, even where two are the same.
const Row ROWS[] = {
    {{"-c"}, {}, {}, {"-c"}},
    {{"-C"}, {}, {}, {"-C"}, "(1428)"},
    {{"-S"}, {"-S"}, {"-S"}, {"-S"}},
    {{"-v"}, {"-v"}, {"-v"}, {"-v"}},
    {{"-E"}, {"--pre"}, {"--pre"}, {"-E"}},
    {{"-o", "build/out.elf"}, {"-oout.elf", "--objdir=build", "--outdir=build"},
     {"-oout.elf", "--objdir=build", "--outdir=build"}, {"-obuild/out.elf"}},
    {{"-oout.elf"}, {"-oout.elf"}, {"-oout.elf"}, {"-oout.elf"}},
    {{"-DFOO=1"}, {"-DFOO=1"}, {"-DFOO=1"}, {"-DFOO=1"}},
    {{"-D", "FOO"}, {"-DFOO"}, {"-DFOO"}, {"-DFOO"}},
    {{"-U", "X", "-Iinc", "-I", "dir"}, {"-UX", "-Iinc", "-Idir"}, {"-UX", "-Iinc", "-Idir"},
     {"-UX", "-Iinc", "-Idir"}},
    {{"-l", "m", "-Lx"}, {}, {}, {"-lm", "-Lx"}},
    {{"-H", "-dM"}, {"-Z-H", "--info=defvals"}, {"-Z-H", "--info=defvals"}, {"-H", "-dM"}},
    {{"-Wl,-Map=out.map,--foo"}, {"-Mout.map", "-L--foo"}, {"-Mout.map", "-L--foo"}, {"-Wl,-Map=out.map"}},
    {{"-Wl,--foo,--bar"}, {"-L--foo", "-L--bar"}, {"-L--foo", "-L--bar"}, {"-Wl,--foo,--bar"}},
    {{"-Wl"}, {}, {}, {"-Wl"}},
    {{"-Wl,-Map,m.map"}, {"-Mm.map"}, {"-Mm.map"}, {"-Wl,-Map=m.map"}},
    {{"-Wl,-Map,-x"}, {"-M", "-L-x"}, {"-M", "-L-x"}, {"-Wl,-Map="}},
    {{"-Wl,--memorysummary,sum.xml"}, {"--summary=+xml", "--summarydir=sum.xml"},
     {"--summary=+xml", "--summarydir=sum.xml"}, {"-Wl,--memorysummary,sum.xml"}},
    {{"-Wl,--data-init"}, {"--runtime=+clear", "--runtime=+init"}, {"--runtime=+clear", "--runtime=+init"},
     {"-Wl,--data-init"}},
    {{"-Wl,--no-data-init"}, {"--runtime=-clear", "--runtime=-init"}, {"--runtime=-clear", "--runtime=-init"},
     {"-Wl,--no-data-init"}},
    {{"-Wl,-nostdlib,-nodefaultlibs,-nostartfiles"},
     {"--runtime=-clib", "--runtime=+no_startup", "--runtime=-clib", "--runtime=+no_startup"},
     {"--runtime=-clib", "--runtime=+no_startup", "--runtime=-clib", "--runtime=+no_startup"},
     {"-nostdlib", "-nodefaultlibs", "-nostartfiles"}},
    {{"-Xlinker", "-Map=x.map"}, {"-Mx.map"}, {"-Mx.map"}, {"-Xlinker", "-Map=x.map"}},
    {{"-Xlinker", "--memorysummary=s.xml"}, {"--summary=+xml", "--summarydir=s.xml"},
     {"--summary=+xml", "--summarydir=s.xml"}, {"-Xlinker", "--memorysummary=s.xml"}},
    {{"-Xlinker", "--gc"}, {"-L--gc"}, {"-L--gc"}, {"-Xlinker", "--gc"}},
    {{"-Wa,-a,-foo"}, {"--asmlist", "-A-foo"}, {"--asmlist", "-A-foo"}, {"-Wa,-a,-foo"}},
    {{"-Xassembler", "-a"}, {"--asmlist"}, {"--asmlist"}, {"-Xassembler", "-a"}},
    {{"-Xassembler", "-q"}, {"-A-q"}, {"-A-q"}, {"-Xassembler", "-q"}},
    {{"-Wp,-a,-b"}, {"-Z-a", "-Z-b"}, {"-Z-a", "-Z-b"}, {"-Wp,-a,-b"}},
    {{"-Xpreprocessor", "-C"}, {"-Z-C"}, {"-Z-C"}, {"-Xpreprocessor", "-C"}},
    {{"-Xparser", "pa", "-Xparq", "pb", "-Xclang", "pc"}, {"-Rpa", "-Rpb", "-Rpc"}, {"-Rpa", "-Rpb", "-Rpc"},
     // Vexa: each warns and consumes nothing, so the values pass on as they are.
     {"pa", "pb", "pc"}, nullptr, "(1428)"},
    {{"-Xqvt", "--errformat=E"}, {"--errformat=E"}, {"--errformat=E"}, {"--errformat=E"}, nullptr, "(1428)"},
    {{"-x", "assembler-with-cpp", "-x", "c", "-x", "assembler"}, {"-P"}, {"-P"},
     {"-x", "assembler-with-cpp", "-x", "c", "-x", "assembler"}},
    {{"-x", "fortran"}, {}, {}, {"-x", "fortran"}, "(1428) \"-x\""},
    {{"-xassembler-with-cpp", "-###"}, {"-P", "--noexec"}, {"-P", "--noexec"}, {"-xassembler-with-cpp", "-###"}},
    {{"-mprint-builtins", "--version"}, {"--info=builtins", "--ver"}, {"--info=builtins", "--ver"}, {"--version"}},
    {{"-mcpu=ZOR18W2410"}, {"--chip=18w2410"}, {"--chip=18w2410"}, {"-mmcu=zor18w2410"}},
    {{"-maddrqual=require"}, {"--addrqual=require"}, {"--addrqual=require"}, {}, nullptr, "(1428)"},
    {{"-M", "-MD", "-MM", "-MMD"},
     {"--dep=+gcc,+stop", "--dep=+gcc,+sys,-stop", "--dep=+gcc,+stop,-sys", "--dep=+gcc,-sys,-stop"},
     {"--dep=+gcc,+stop", "--dep=+gcc,+sys,-stop", "--dep=+gcc,+stop,-sys", "--dep=+gcc,-sys,-stop"},
     {"-M", "-MD", "-MM", "-MMD"}},
    {{"-MF", "d.dep"}, {"--dep=+gcc", "--depfile=d.dep"}, {"--dep=+gcc", "--depfile=d.dep"}, {"-MF", "d.dep"}},
    {{"-memi=wordwrite"}, {"--emi=wordwrite"}, {"--emi=wordwrite"}, {}, nullptr, "(1428)"},
    {{"-merrata=all"}, {"--errata=all"}, {"--errata=all"}, {"-mskip-bug"}},
    {{"-fmax-errors=5"}, {"--errors=5"}, {"--errors=5"}, {"-fmax-errors=5"}},
    {{"-mext=plx"}, {"--ext=plx"}, {"--ext=plx"}, {"-mext=plx"}},
    {{"-mext=QVT"}, {}, {}, {}},
    {{"-mext=iar"}, {}, {}, {}, "(2048) C language extension \"iar\"", "(2048)"},
    {{"-mext=ansi"}, {"--ext=ansi"}, {"--ext=ansi"}, {"-mext=ansi"}, "(2044) unrecognized option \"-mext=ansi\"",
     "(2044)"},
    {{"-mplx"}, {"--ext=plx"}, {"--ext=plx"}, {"-mext=plx"}, "(2050)", "(2050)"},
    {{"-mwarn=-2"}, {"--warn=-2"}, {"--warn=-2"}, {}, nullptr, "(1428)"},
    {{"-mmaxichip", "-mmaxizor"}, {"--maxizor", "--maxizor"}, {"--maxizor", "--maxizor"}, {}, nullptr, "(1428)"},
    {{"-mc90lib"}, {"--runtime=+c90lib"}, {"--runtime=+c90lib"}, {}, nullptr, "(1428)"},
    {{"-nostdlib", "-nostdinc", "-nodefaultlibs", "-nostartfiles"},
     {"--runtime=-clib", "--runtime=+no_startup", "--runtime=-cinc", "--runtime=-clib", "--runtime=+no_startup"},
     {"--runtime=-clib", "--runtime=+no_startup", "--runtime=-cinc", "--runtime=-clib", "--runtime=+no_startup"},
     {"-nostdlib", "-nostdinc", "-nodefaultlibs", "-nostartfiles"}},
    {{"-w", "-save-temps"}, {"--msgdisable=0", "--nodel"}, {"--msgdisable=0", "--nodel"}, {"-w", "-save-temps"}},
    {{"-Og", "-Os", "-O0", "-O1", "-O2", "-O3", "-flocal", "-fasmfile"},
     {"--opt=+debug", "--opt=+s", "--opt=+1", "--opt=+2", "--opt=+3", "--opt=+local", "--opt=+asmfile"},
     {"--opt=+debug", "--opt=+s", "--opt=+1", "--opt=+2", "--opt=+3", "--opt=+local", "--opt=+asmfile"},
     {"-Og", "-Os", "-O0", "-O1", "-O2", "-O3", "-flocal", "-fasmfile"}},
    {{"-mundefints=0x3FFF"}, {"--undefints=0x3FFF"}, {"--undefints=0x3FFF"}, {}, nullptr, "(1428)"},
    {{"-ansi"}, {"--std=c90"}, {"--std=c90"}, {"-ansi"}},
    {{"-std=C99", "-std=iso9899:199x", "-std=c89", "-std=iso9899:199409"},
     {"--std=c99", "--std=c99", "--std=c90", "--std=c90"}, {"--std=c99", "--std=c99", "--std=c90", "--std=c90"},
     {"-std=C99", "-std=iso9899:199x", "-std=c89", "-std=iso9899:199409"}},
    {{"-std=gnu99"}, {"--std=c99"}, {"--std=c99"}, {"-std=gnu99"}, "(2054) the language standard \"gnu99\""},
    {{"-Wpedantic", "-Wpedantic"}, {"--strict"}, {"--strict"}, {"-Wpedantic", "-Wpedantic"}},
    {{"-mstack=compiled", "-msummary=+mem", "-mshroud"}, {"--stack=compiled", "--summary=+mem", "--shroud"},
     {"--stack=compiled", "--summary=+mem", "--shroud"}, {}, nullptr, "(1428)"},
    {{"-finstrument-functions", "-fno-instrument-functions"}, {"--runtime=+flp", "--runtime=-flp"},
     {"--runtime=+flp", "--runtime=-flp"}, {"-finstrument-functions", "-fno-instrument-functions"}},
    {{"-mplib", "-mno-plib"}, {"--runtime=+plib", "--runtime=-plib"}, {"--runtime=+plib", "--runtime=-plib"}, {},
     nullptr, "(1428)"},
    {{"-mivt", "-mno-ivt", "-muse-ivt=0x100", "-mno-use-ivt"},
     {"--runtime=+ivt", "--runtime=-ivt", "--runtime=+ivt:0x100", "--runtime=-ivt"},
     {"--runtime=+ivt", "--runtime=-ivt", "--runtime=+ivt:0x100", "--runtime=-ivt"},
     {"-mivt", "-mno-ivt", "-muse-ivt=0x100", "-mno-use-ivt"}},
    {{"-mdownload-hex", "-mno-download-hex", "-mdownload", "-mno-download"},
     {"--runtime=+download", "--runtime=-download", "--runtime=+download", "--runtime=-download"},
     {"--runtime=+download", "--runtime=-download", "--runtime=+download", "--runtime=-download"},
     {"-mdownload-hex", "-mno-download-hex", "-mdownload", "-mno-download"}},
    {{"-mstackcall", "-mno-stackcall"}, {"--runtime=+stackcall", "--runtime=-stackcall"},
     {"--runtime=+stackcall", "--runtime=-stackcall"}, {"-mstackcall", "-mno-stackcall"}},
    {{"-mresetbits", "-mno-resetbits", "-msave-resetbits", "-mno-save-resetbits"},
     {"--runtime=+resetbits", "--runtime=-resetbits", "--runtime=+resetbits", "--runtime=-resetbits"},
     {"--runtime=+resetbits", "--runtime=-resetbits", "--runtime=+resetbits", "--runtime=-resetbits"}, {},
     nullptr, "(1428)"},
    {{"-mconfig", "-mno-config", "-mdefault-config-bits", "-mno-default-config-bits"},
     {"--runtime=+config", "--runtime=-config", "--runtime=+config", "--runtime=-config"},
     {"--runtime=+config", "--runtime=-config", "--runtime=+config", "--runtime=-config"},
     {"-mconfig", "-mno-config", "-mdefault-config-bits", "-mno-default-config-bits"}},
    {{"-mosccal", "-mno-osccal", "-moscval=0x34", "-mno-oscval"},
     {"--runtime=+osccal", "--runtime=-osccal", "--runtime=+oscval:0x34", "--runtime=-oscval"},
     {"--runtime=+osccal", "--runtime=-osccal", "--runtime=+oscval:0x34", "--runtime=-oscval"},
     {"-mosccal", "-mno-osccal", "-moscval=0x34", "-mno-oscval"}},
    {{"-mkeep-startup", "-mno-keep-startup"}, {"--runtime=+keep", "--runtime=-keep"},
     {"--runtime=+keep", "--runtime=-keep"}, {}, nullptr, "(1428)"},
    {{"-gdwarf-3", "-gcoff"}, {"--output=+elf:multilocs", "--output=+kcoff"},
     {"--output=+elf:multilocs", "--output=+kcoff"}, {"-gdwarf-3", "-gcoff"}},
    {{"-ginhx32", "-ginhx032"}, {"--output=+inhx32", "--output=+inhx032"}, {"--output=+inhx32", "--output=+inhx032"},
     {}, nullptr, "(1428)"},
    {{"-funsigned-char", "-fno-signed-char", "-fsigned-char", "-fno-unsigned-char"},
     {"--char=unsigned", "--char=unsigned", "--char=signed", "--char=signed"},
     {"--char=unsigned", "--char=unsigned", "--char=signed", "--char=signed"},
     {"-funsigned-char", "-fno-signed-char", "-fsigned-char", "-fno-unsigned-char"}},
    {{"-mchecksum=0-7ff@800", "-mcodeoffset=0x200", "-fcp=24", "-mdebugger=icd"},
     {"--checksum=0-7ff@800", "--codeoffset=0x200", "--cp=24", "--debugger=icd"},
     {"--checksum=0-7ff@800", "--codeoffset=0x200", "--cp=24", "--debugger=icd"}, {"-mcodeoffset=0x200"},
     nullptr, "(1428)"},
    {{"-fshort-double", "-fno-short-double", "-fshort-float", "-fno-short-float"},
     {"--double=24", "--double=32", "--float=24", "--float=32"},
     {"--double=24", "--double=32", "--float=24", "--float=32"}, {}, nullptr, "(1428)"},
    {{"--fill=0xFF"}, {"--fill=0xFF"}, {"--fill=0xFF"}, {"--fill=0xFF"}},
    {{"-mserial=1234@7ff0"}, {"--serial=1234@7ff0"}, {"--serial=1234@7ff0"}, {}, nullptr, "(1428)"},
    {{"-mreserve=ram@0x100:0x1FF", "-mreserve=rom@0x200:x:0x2FF"}, {"--ram=-0x100-0x1FF", "--rom=-0x200-0x2FF"},
     {"--ram=-0x100-0x1FF", "--rom=-0x200-0x2FF"}, {}, nullptr, "(1428)"},
    {{"-mrom=default,-100-1ff", "-mram=default"}, {"--rom=default,-100-1ff", "--ram=default"},
     {"--rom=default,-100-1ff", "--ram=default"}, {}, nullptr, "(1428)"},
    {{"-mdfp=/packs/x"}, {"--dfp=/packs/x"}, {"--dfp=/packs/x"}, {"-mdfp=/packs/x"}},
    {{"-mdevice=vexa8a16"}, {}, {}, {"-mdevice=vexa8a16"}},
    {{"--memorysummary", "sum.xml"}, {"--summary=+xml", "--summarydir=sum.xml"},
     {"--summary=+xml", "--summarydir=sum.xml"}, {"-Wl,--memorysummary,sum.xml"}},
    // A following option is not the file: it is translated on its own.
    {{"--memorysummary", "-O2"}, {"--summary=+xml", "--opt=+2"}, {"--summary=+xml", "--opt=+2"},
     {"-Wl,--memorysummary,memoryfile.xml", "-O2"}},
    {{"--memorysummary=m.xml"}, {"--summary=+xml", "--summarydir=m.xml"}, {"--summary=+xml", "--summarydir=m.xml"},
     {"-Wl,--memorysummary,m.xml"}},
    {{"-mconst-data-in-progmem"}, {}, {}, {"-mconst-data-in-progmem"}},
    {{"-mno-const-data-in-progmem"}, {}, {}, {"-mno-const-data-in-progmem"}, "(1428)"},
    {{"-mcodecov=ram"}, {"--codecov=ram"}, {"--codecov=ram"}, {"-mcodecov=ram"}},
    {{"-misa=std"}, {}, {"--isa=std"}, {}, "(1428)", "(1428)", OPT_ZORAS},
    {{"-mcallgraph=full"}, {"--callgraph=full"}, {"--callgraph=full"}, {}, nullptr, "(1428)", OPT_ZORAS},
    {{"-mclink", "-mno-clink", "-mcmacros", "-mno-cmacros"},
     {"--runtime=+clink", "--runtime=-clink", "--runtime=+cmacros", "--runtime=-cmacros"},
     {"--runtime=+clink", "--runtime=-clink", "--runtime=+cmacros", "--runtime=-cmacros"}, {}, nullptr, "(1428)"},
    {{"-kvrl-stack-usage"}, {"--summary=+stack,+stackfull"}, {"--summary=+stack,+stackfull"}, {"-kvrl-stack-usage"}},
    {{"-metadata=m.dat"}, {"--metadata=m.dat"}, {"--metadata=m.dat"}, {}, nullptr, "(1428)"},
    {{"--pragmaconfig=x", "--nodel"}, {"--pragmaconfig=x", "--nodel"}, {"--pragmaconfig=x", "--nodel"}, {}},
    // Unknown options: warned about for Zor kinds, passed on for all.
    {{"-O", "-O4", "-fnothing", "main.c"}, {"-O", "-O4", "-fnothing", "main.c"}, {"-O", "-O4", "-fnothing", "main.c"},
     {"-O", "-O4", "-fnothing", "main.c"}, "(2044) unrecognized option \"-O4\""},
};

TEST(OptionTable, EveryTranslatingRowForEachKind) {
    for (const Row& r : ROWS) {
        // Joins the words of the row into a label, since a failure in this loop would otherwise
        // not tell which row it came from.
        std::string trace;
        for (const auto& a : r.args) trace += a + " ";
        // All three kinds are run for each row, and translate resets the engine in between, so the
        // order of rows and kinds does not matter.
        for (unsigned kind : {DEVICE_ZOR, DEVICE_ZOR18, DEVICE_VEXA}) {
            const Words& want = kind == DEVICE_ZOR ? r.zor : kind == DEVICE_ZOR18 ? r.zor18 : r.vexa;
            const char* warns = kind == DEVICE_VEXA ? r.vexaWarns : r.zorWarns;
            // The warning column is shared by both Zor kinds, but this option is refused for one
            // and translated to "--isa=std" for the other, so the second one must stay silent.
            if (std::string(r.args[0]) == "-misa=std" && kind == DEVICE_ZOR18) warns = nullptr;
            std::string err;
            EXPECT_EQ(translate(kind, r.args, false, &err, r.mask), want) << trace << "kind " << kind;
            // An expected message has to occur somewhere in the output, so a row may quote just
            // its number. Without one, the output has to be empty, which also catches warnings
            // nobody listed.
            if (warns) EXPECT_NE(err.find(warns), std::string::npos) << trace << "kind " << kind << ": " << err;
            else EXPECT_EQ(err, "") << trace << "kind " << kind;
        }
    }
}

// Runs with top set, where words are added after the translated ones for whatever the command line
// left open. A setting that was given is not overridden: "-mwarn=1" leaves out "--warn=-3", and
// "-ansi" gives "--std=c90" without a later "--std=c99".
TEST(OptionTable, ClosingDefaults) {
    // The tail is the complete expected result, not just its end. For "-c a.s b.c" the two files
    // come first, then "-c" and "--pass1", then the defaults. For "-lfoo" the library stands
    // behind the defaults. For Vexa, "-mdevice" is made from the chip name unless the command line
    // brings its own, as the case with "-mdevice=d" shows.
    struct { unsigned kind; Words args; Words tail; } cases[] = {
        {DEVICE_ZOR18, {}, {"--std=c99", "--callgraph=none", "--warn=-3"}},
        {DEVICE_ZOR, {"-c", "a.s", "b.c"}, {"a.s", "b.c", "-c", "--pass1", "--std=c99", "--msgdisable=2049", "--callgraph=none",
                                         "--warn=-3"}},
        {DEVICE_ZOR, {"-c", "m.S"}, {"m.S", "-c", "-P", "--std=c99", "--msgdisable=2049", "--callgraph=none", "--warn=-3"}},
        {DEVICE_ZOR, {"m.s"}, {"m.s", "--std=c99", "--msgdisable=2049", "--callgraph=none", "--warn=-3"}},
        {DEVICE_ZOR, {"-w", "-mwarn=1", "-std=c99"}, {"--msgdisable=0", "--warn=1", "--std=c99", "--callgraph=none", "-R-w"}},
        {DEVICE_ZOR, {"-w", "-ansi"}, {"--msgdisable=0", "--std=c90", "--callgraph=none", "--warn=-3"}},
        {DEVICE_ZOR18, {"-lfoo", "-l/abs/x.a"}, {"--std=c99", "--callgraph=none", "--warn=-3", "foo", "/abs/x.a"}},
        {DEVICE_VEXA, {"-mcpu=Vexa8a16"}, {"-mmcu=vexa8a16", "-Wl,--info-linker", "-mdevice=vexa8a16",
                                            "-mconst-data-in-progmem"}},
        {DEVICE_VEXA, {"-mcpu=vexa8a16", "-mdevice=d", "-mno-const-data-in-progmem", "-mdfp=p"},
         {"-mmcu=vexa8a16", "-mdevice=d", "-mno-const-data-in-progmem", "-mdfp=p", "-Wl,--info-linker"}},
        {DEVICE_NONE, {"-c", "x.c"}, {"x.c"}},
    };
    for (const auto& c : cases) {
        Words got = translate(c.kind, c.args, true);
        // The label gives the number of words and the kind, enough to find the case in the table
        // above.
        EXPECT_EQ(got, c.tail) << c.args.size() << " args, kind " << c.kind;
    }
    // An opener's pieces never get the closing defaults of their own.
    EXPECT_EQ(translate(DEVICE_ZOR, {"-Wl,--foo"}, true).front(), "-L--foo");
}

// Builds a small tree of library files and checks which one is taken for each "-l" word. The
// folder x is named after the "-l" words, yet its files are found, so the search cannot happen
// before the whole command line is read.
TEST(OptionTable, LibrarySearchOrder) {
    char dir[] = "/tmp/qvoptlibXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string d = dir;
    std::string sub = d + "/x";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    auto touch = [](const std::string& p) { std::ofstream(p) << "x"; };
    // Two files could serve "-lfoo" in the same folder; the expected list below shows that
    // libfoo.lpp wins over foo.lib.
    touch(sub + "/libfoo.lpp");
    touch(sub + "/foo.lib");
    touch(sub + "/libbar.a");
    touch(d + "/bar.a");  // the current directory comes first
    touch(sub + "/libz.x");
    // The search looks in the current directory, so the test moves into its own folder and has to
    // remember where it was.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir), 0);
    Words got = translate(DEVICE_ZOR18, {"-lfoo", "-lbar", "-lz.x", "-lnone", "-L", "x"}, true);
    // Moves back at once, before any check of the result: the directory belongs to the whole
    // process, and later tests would otherwise run inside a folder that is removed below.
    ASSERT_EQ(chdir(cwd), 0);
    // The libraries are the last four words, one for each "-l", behind the closing defaults. The
    // name "none" matches no file and is passed on as it was given, while "z.x" already has a
    // suffix and needs just the "lib" in front.
    Words libs(got.end() - 4, got.end());
    EXPECT_EQ(libs, (Words{sub + "/libfoo.lpp", d + "/bar.a", sub + "/libz.x", "none"}));
    // With an error code, remove_all reports a problem there instead of throwing, so leftover
    // files do not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
}

// A regular expression that matches the text itself.
std::string literal(const char* text) {
    // Puts a backslash before each character that has a meaning in a regular expression: "(2041)"
    // becomes "\(2041\)". Without it the parentheses would form a group and the text would match
    // without them.
    std::string re;
    for (const char* c = text; *c; ++c) {
        // strchr would also find the terminating null, but the loop ends before *c can be one.
        if (std::strchr("\\^$.|?*+()[]{}", *c)) re += '\\';
        re += *c;
    }
    return re;
}

// These forms end the program instead of returning a result: a missing argument with message 2041,
// a malformed one with 1195. The quoted option is the word as typed, so "-mcpu" and "-mcpu=" give
// different texts.
TEST(OptionTable, FatalForms) {
    // The message may be a part of what is printed, as the matcher searches for it; cases that
    // just give the number leave the wording open.
    struct { unsigned kind; Words args; const char* message; } cases[] = {
        {DEVICE_ZOR, {"-o"}, "(2041) missing argument after \"-o\""},
        {DEVICE_VEXA, {"-o"}, "(2041) missing argument after \"-o\""},
        {DEVICE_ZOR, {"-MF"}, "(2041)"},
        {DEVICE_VEXA, {"-MF"}, "(2041)"},
        {DEVICE_ZOR, {"--memorysummary"}, "(2041)"},
        {DEVICE_ZOR, {"-x"}, "(2041)"},
        {DEVICE_ZOR, {"-mcpu"}, "(1195) invalid syntax for \"-mcpu\" option"},
        {DEVICE_VEXA, {"-mcpu="}, "(1195) invalid syntax for \"-mcpu=\" option"},
        {DEVICE_ZOR, {"-std"}, "(1195)"},
        {DEVICE_ZOR, {"-mext="}, "(1195)"},
        {DEVICE_ZOR, {"-memi"}, "(1195) invalid syntax for \"-memi\" option"},
        {DEVICE_ZOR, {"-Wl,-Map="}, "(1195)"},
        {DEVICE_ZOR, {"-mreserve=ram@0x100"}, "(1195)"},
        {DEVICE_ZOR, {"-mreserve=ram"}, "(1195)"},
        {DEVICE_ZOR, {"--help="}, "(1195)"},
    };
    for (const auto& c : cases) {
        // The statement runs in a child process, so neither the exit nor the changed engine state
        // reaches the other tests. It fails if the call returns, if the status is not 1, or if the
        // message is missing.
        EXPECT_EXIT(translate_plain(c.kind, c.args), testing::ExitedWithCode(1), literal(c.message))
            << c.args[0] << " kind " << c.kind;
    }
}

TEST(OptionTable, UnlistedReserveSpaceIsCountedAndDropped) {
    std::string err;
    // The error count runs on over the tests of this process, so the test compares the difference
    // and not a fixed number.
    unsigned before = alert_errorCount();
    // Unlike the fatal forms with the same number, an unknown space name drops the one option and
    // goes on: "-O2" after it is still translated.
    EXPECT_EQ(translate(DEVICE_ZOR, {"-mreserve=eeprom@0x10:0x20", "-O2"}, false, &err), Words{"--opt=+2"});
    EXPECT_NE(err.find("(1195)"), std::string::npos) << err;
    EXPECT_EQ(alert_errorCount(), before + 1);
}

TEST(OptionHelp, ClassesAndVexa) {
    EXPECT_EQ(option_helpClasses("warnings"), OPT_WARNINGS);
    // A comma-separated list gives the union of its classes, and a word that names no class adds
    // nothing.
    EXPECT_EQ(option_helpClasses("target,joined,nonsense"), OPT_TARGET | OPT_JOINED);
    // Vexa: the compiler prints its own help.
    EXPECT_EQ(translate(DEVICE_VEXA, {"--help"}), Words{"--help"});
}

// Returns the help text for arg, as printed under the given mask. Help ends the process, so it is
// run in a child whose stdout goes to a file, and the parent reads that file once the child is
// gone. An empty string comes back when no folder can be made.
std::string run_help(const char* arg, uint32_t mask) {
    char dir[] = "/tmp/qvhelpXXXXXX";  // this run's own folder
    if (!mkdtemp(dir)) return "";
    std::string path = std::string(dir) + "/help.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // Redirects stdout in the child alone; the test's own output is untouched.
        freopen(path.c_str(), "w", stdout);
        options_reset();
        options_initialize(mask, true, nullptr);
        Vector* in = vec_of({arg});
        options_handler(in, DEVICE_ZOR, nullptr, true, nullptr);
        // Reached only if options_handler returns, which help must not do. The status 3 then fails
        // the check for 0 in the parent.
        _exit(3);
    }
    int status = 0;
    // Waits for the child's end before the file is opened, so the text is complete when it is
    // read.
    waitpid(pid, &status, 0);
    // An expectation rather than an assertion, so the file and the folder are still removed after
    // a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arg;
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    unlink(path.c_str());
    rmdir(dir);
    return s.str();
}

TEST(OptionHelp, ListsTheRowsOfTheClasses) {
    std::string warnings = run_help("--help=warnings", OPT_QVTCC);
    // Compares from the heading to the end of the output, so any further row in this class would
    // fail the test, while the text printed before the heading is left open.
    EXPECT_EQ(warnings.substr(warnings.find("Options:\n")),
              "Options:\n"
              "  -w                        Suppress all warnings\n"
              "  -Wpedantic                Flag use of non-standard keywords\n");
    std::string all = run_help("--help", OPT_QVTCC);
    // Descriptions start after 28 characters: two blanks, the name, and blanks up to there. This
    // name has 25 characters and just fits with one blank behind it; the next one has 26, so its
    // description moves to a line of its own, indented by 28.
    EXPECT_NE(all.find("  -fno-instrument-functions Instrument functions for profiling\n"), std::string::npos);
    EXPECT_NE(all.find("  -mno-const-data-in-progmem\n                            Copy constant data to RAM\n"),
              std::string::npos);
    EXPECT_EQ(all.find("--selftest"), std::string::npos);  // hidden
    EXPECT_EQ(all.find("  -Map"), std::string::npos);       // group member
    EXPECT_NE(all.find("  -mcpu                     Select device\n"), std::string::npos);
    // zor-as's help holds its own rows only.
    std::string zoras = run_help("--help", OPT_ZORAS);
    // The same request under the other mask: a row of qvt-cc is absent and a row of zor-as is
    // present, so the help follows the mask and not the whole table.
    EXPECT_EQ(zoras.find("-mshroud"), std::string::npos);
    EXPECT_NE(zoras.find("  -mcallgraph"), std::string::npos);
}

// The kind follows from the start of the device name, whatever its case, and the name may carry
// "zor" in front or stand without any option. "zor17x" has no known number after the prefix, and
// "zorvexa" shows that a Vexa name is not accepted behind "zor"; both give DEVICE_NONE.
TEST(DeviceKind, NamesAndPrefixes) {
    struct { const char* text; unsigned kind; } cases[] = {
        {"-mcpu=18w2410", DEVICE_ZOR18},  {"-mcpu=ZOR18W2410", DEVICE_ZOR18}, {"-mcpu=zor17x", DEVICE_NONE},
        {"-mcpu=16w724", DEVICE_ZOR},     {"-mcpu=10w102", DEVICE_ZOR},       {"-mcpu=12w310", DEVICE_ZOR},
        {"-mcpu=14q", DEVICE_ZOR},        {"-mcpu=Vexa8a16", DEVICE_VEXA},    {"-mcpu=VX8D16", DEVICE_VEXA},
        {"-mmcu=krm100", DEVICE_ZOR},     {"-mprocessor=KR9", DEVICE_ZOR},    {"-mcpu=krt3", DEVICE_ZOR},
        {"-mcpu", DEVICE_NONE},           {"18w2410", DEVICE_ZOR18},          {"-mcpu=", DEVICE_NONE},
        {"-mcpu=zorvexa", DEVICE_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(option_DeviceType(c.text), c.kind) << c.text;
    // The list of prefixes ends with a null pointer, which must not be left out, as the function
    // has no other way to know the count. A match needs just the start of the word, so "-mcpux"
    // matches "-mcpu".
    EXPECT_TRUE(option_matchAny("-mcpux", "-mmcu", "-mcpu", nullptr));
    EXPECT_FALSE(option_matchAny("mcpu=x", "-mcpu", nullptr));
    // An empty prefix would be the start of any word; it has to count as no match.
    EXPECT_FALSE(option_matchAny("-mcpu=x", "", nullptr));
}

// Every staged device classifies as the kind of its architecture, so that
// the prefixes cannot drift from the device data.
TEST(DeviceKind, AgreesWithTheStagedDeviceData) {
    std::string dir = std::string(QV_SOURCE_DIR) + "/dat/ini";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    // Counts the files that were checked, because the loop would pass without a single comparison
    // if the folder held no device files.
    int seen = 0;
    while (dirent* e = readdir(d)) {
        std::string file = e->d_name;
        // Skips the folder's own entries and other files; five characters is the least that leaves
        // a name before ".ini".
        if (file.size() < 5 || file.substr(file.size() - 4) != ".ini") continue;
        std::ifstream in(dir + "/" + file);
        std::string line, device, arch;
        while (std::getline(in, line)) {
            // The first line in brackets names the device, and later ones are passed over because
            // device is then set. For "[18W2410]" the closing bracket is at index 8, so 7
            // characters from index 1 are taken.
            if (device.empty() && line.size() > 2 && line[0] == '[') device = line.substr(1, line.find(']') - 1);
            // "ARCH=" has five characters, so the value starts at index 5. If the key came more
            // than once, the last line would count.
            if (line.rfind("ARCH=", 0) == 0) arch = line.substr(5);
        }
        // An architecture that starts with ZOR18 is one kind and anything else is expected to be
        // the other, so a description of a Vexa device in this folder would fail here.
        unsigned want = arch.rfind("ZOR18", 0) == 0 ? DEVICE_ZOR18 : DEVICE_ZOR;
        EXPECT_EQ(option_deviceKindOfName(device.c_str()), want) << file;
        // Checks the name a second time through the option form with "zor" in front, so that both
        // ways into the classifier give the same kind.
        EXPECT_EQ(option_DeviceType(("-mcpu=zor" + device).c_str()), want) << file;
        ++seen;
    }
    closedir(d);
    EXPECT_GT(seen, 5);
}

}  // namespace
