// A whole driver run up to the pipeline: the option words main reconciles
// after parsing, and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "drvstate.h"
#include "main.h"
#include "qvinstdir.h"
#include "support.h"

namespace {
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Takes the words by value because it adds to them and later hands out writable pointers to their
// characters.
ChildRun run_main(std::vector<std::string> args) {
    // The program name has to be first, as argv[0]. The fixed words precede those of the test, so
    // the test's own options are read after them.
    args.insert(args.begin(), {"zorc18", "-Q", "--chip=18w2410"});
    return isolated([&] {
        // Output files with relative names land in the scratch directory; if it can't be entered
        // the child aborts rather than write elsewhere. The variables set next request the state
        // dump that dumped() reads, and keep options in the caller's environment out of the run.
        if (::chdir(scratch_dir().c_str()) != 0) std::abort();
        ::setenv("DRV_TEST_DUMP_AT_EXIT", "1", 1);
        ::unsetenv("QVT_OPTIONS");
        // Points the driver at the staged installation, so the run doesn't depend on an installed
        // compiler.
        qvinstdir_set(QV_STAGE);
        use_staged_data();
        std::vector<char*> argv;
        // These pointers refer to the strings in args, which must not be changed or resized from
        // here on.
        for (std::string& a : args) argv.push_back(a.data());
        // Ends the array with a null pointer as main's argv requires. It isn't an argument, hence
        // the size minus 1 in the call below.
        argv.push_back(nullptr);
        driver_main(int(argv.size() - 1), argv.data());
    });
}
}  // namespace

TEST(DriverMain, ReconciledWords) {
    struct Case {
        // Float and double widths are coded 1 for 24 bits and 2 for 32. A 32-bit float with a
        // 24-bit double raises double to 2 and warns; --float=double copies the 2 of double
        // without a message.
        std::vector<std::string> args;
        // The value is compared as text with the dump, so it must be written in the same
        // hexadecimal form, such as 0x2. For -Oout.bin with -C the extension is replaced, giving
        // out.o.
        std::string word, value;
        const char* message;  // "" when none is expected
    } cases[] = {
        {{"--float=32", "--double=24"}, "double", "0x2", "(1371) float type can't be bigger then double type; double has been changed to 32 bits"},
        {{"--float=double", "--double=32"}, "float", "0x2", ""},
        {{"--opt=3,s"}, "opt", "0x30001", ""},  // speed wins: space is dropped
        {{"--opt=stable"}, "opt", "0x400100", "(1511) stable/invariant mode optimizations are no longer available"},
        {{"--opt=1"}, "opt", "0x101", ""},
        {{"--opt=asm"}, "opt", "0x10001", ""},   // exactly 1
        {{"--opt=local"}, "opt", "0x600100", ""},  // no level: level 0 marker and level 1
        {{"--ccmode=tovan"}, "ccmode", "0x1", "the compiler feature \"TOVAN compatibility mode\" is no longer supported; reverted to QVT C"},
        {{"--dep=stop"}, "dep", "0x0", ""},
        {{"--scandep"}, "dep", "0xF", ""},
        {{"--qvtcc", "-Oout.bin", "-C"}, "output_name", "out.o", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A source file is added because a run without one is refused, as the test below shows.
        args.push_back("t.c");
        args.push_back("--getoption=weldor,opts");  // runs no pass
        args.push_back("--pass1");                  // needs no runtime library
        ChildRun r = run_main(args);
        // The run must get to a normal exit, because the words compared next come from the dump
        // made at that point.
        EXPECT_TRUE(has(r.out, "exit 0")) << c.args[0] << "\n" << r.out;
        EXPECT_EQ(dumped(r.out, c.word), c.value) << c.args[0];
        // An empty message skips the check; it doesn't prove that the run was silent.
        if (*c.message) {
            EXPECT_TRUE(has(r.out, c.message)) << c.message << "\n" << r.out;
        }
    }
}

TEST(DriverMain, Refusals) {
    struct Case {
        // These words are passed as they stand, without the file and pass options added above,
        // because each run has to stop on its own. That is why "-C" alone can show the missing
        // file.
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--std=c99", "--float=24", "t.c"}, "(2047) 24-bit floating point types are not supported when compiling in C99"},
        {{"--getoption=weldor,a", "--setoption=weldor,b", "t.c"}, "(895) can't request and specify options in the one command"},
        {{"-C"}, "(939) no file arguments"},
        {{"--rom=none", "t.c"}, "(897) no memory ranges specified for program space"},
    };
    for (const Case& c : cases) {
        ChildRun r = run_main(c.args);
        // A refusal is an error and not a warning, so the exit status is checked along with the
        // message.
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.message)) << c.message << "\n" << r.out;
    }
}
