// The 18-family set-up of the option words: each choice and what it implies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "chipinfo.h"
#include "drvstate.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "zor18_setup.h"

namespace {
// Runs the set-up on words changed by `given`; prints the words it touches.
ChildRun setup(const std::function<void(DriverState&)>& given, const char* chip = nullptr) {
    // All the work happens in a child, so changes to the driver state and the lists end with it
    // and no case sees what an earlier one set. The printed line is the only way back to the test.
    return isolated([&] {
        use_staged_data();
        drv_makeLists();
        DriverState& d = drv();
        // These are the starting words that the expectations are measured against: a case with no
        // change of its own for double, float or stack sees 1, and for cp sees 4.
        d.std_ = 1, d.double_ = 1, d.float_ = 1, d.debugger = 1, d.stack = 1, d.cp = 4, d.ident_len = 31;
        // Without a chip name d.chip keeps the value the fresh state has. The `given` step comes
        // after the chip is read, so a case could still replace it.
        if (chip) d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
        given(d);
        zor18_setup_options(d);
        // Each value is followed by a space, and the expected strings include it, so "cp=1 "
        // cannot be met by a longer number such as 10.
        std::printf("lang=%u P=%u double=%llu float=%llu ident=%u runtime=%llx cp=%llu defs=", d.lang_features,
                    d.preprocess_asm, (unsigned long long)d.double_, (unsigned long long)d.float_, d.ident_len,
                    (unsigned long long)d.runtime, (unsigned long long)d.cp);
        // An empty list leaves "defs=" directly before the line end, which is how the case without
        // a debugger proves that no definition was added.
        for (uint32_t i = 0; i < vec_size(d.pp_options); i++)
            std::printf("%s ", static_cast<const char*>(vec_elementAt(d.pp_options, i)));
        std::printf("\n");
    });
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }
}  // namespace

TEST(Setup18, WordsAndWarnings) {
    struct Case {
        const char* what;
        std::function<void(DriverState&)> given;
        // Each string is looked for on its own; a case that needs neighbouring words in order puts
        // them into one string.
        std::vector<std::string> expect;
    } cases[] = {
        {"c99", [](DriverState& d) { d.std_ = 2; }, {"lang=1 "}},
        {"former dialect", [](DriverState& d) { d.ccmode = 0x2; },
         {"P=1 double=2 float=2 ident=255 runtime=3 "}},
        {"local optimisation without c99", [](DriverState& d) { d.opt = 0x200000; }, {"double=2 float=1 "}},
        {"local optimisation under c99 changes nothing", [](DriverState& d) { d.opt = 0x200000, d.std_ = 2; },
         {"double=1 float=1 "}},
        {"plib outside c90", [](DriverState& d) { d.std_ = 2, d.runtime = 0x400000; },
         {"peripheral library support only available for C90", "runtime=0 "}},
        {"plib under c90 stays", [](DriverState& d) { d.runtime = 0x400000; }, {"runtime=400000 "}},
        {"ramtest", [](DriverState& d) { d.runtime = 0x800000; }, {"ignoring suboption \"ramtest\""}},
        {"profiling with a software stack", [](DriverState& d) { d.runtime = 0x100, d.stack = 4; },
         {"Function-level profiling not supported in reentrant functions"}},
        {"indel3", [](DriverState& d) { d.debugger = 8; }, {"defs=-D__RAVIK_INDEL3__=1 \n"}},
        {"fulvor", [](DriverState& d) { d.debugger = 0x40; }, {"defs=-D__RAVIK_FULVOR__=1 -D__IT=0x101 \n"}},
        {"no debugger", [](DriverState&) {}, {"defs=\n"}},
    };
    for (const Case& c : cases) {
        ChildRun r = setup(c.given);
        for (const std::string& e : c.expect) EXPECT_TRUE(has(r.out, e)) << c.what << ": " << e << "\n" << r.out;
    }
    // The same profiling bit with the default stack word of 1 must stay silent, so the warning in
    // the table comes from the stack choice of 4 and not from profiling alone.
    EXPECT_FALSE(has(setup([](DriverState& d) { d.runtime = 0x100; }).out, "profiling"));
}

TEST(Setup18, CodePointerSizeByProgramMemory) {
    // 18w2410 ends below 64 KiB, 18w5680 above.
    EXPECT_TRUE(has(setup([](DriverState&) {}, "18w2410").out, "cp=1 ")) << setup([](DriverState&) {}, "18w2410").out;
    EXPECT_TRUE(has(setup([](DriverState&) {}, "18w5680").out, "cp=2 "));
    // A cp of 2 chosen beforehand is kept although this chip would get 1; only the starting value
    // of 4 is seen to be replaced by chip size.
    EXPECT_TRUE(has(setup([](DriverState& d) { d.cp = 2; }, "18w2410").out, "cp=2 "));
    EXPECT_TRUE(has(setup([](DriverState&) {}).out, "cp=4 "));  // no chip: left to later
}

TEST(Setup18, PeripheralLibrary) {
    const std::string lib = scratch_dir() + "/plib";  // the library directory is its "lib"
    auto run = [&](const char* chip, const std::vector<std::string>& files, uint64_t ccmode = 0) {
        // The library files are empty: the expectations depend on which names exist, not on what
        // the files hold.
        for (const std::string& f : files) write_temp("plib/lib/" + f, "");
        ChildRun r = isolated([&] {
            use_staged_data();
            reg_set_path(REG_LIB, lib.c_str());
            DriverState& d = drv();
            d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
            // This bit is the request for the peripheral library. The check clears it when the
            // library is missing, which shows as plib=0.
            d.runtime = 0x400000;
            d.ccmode = ccmode;
            // The path is taken before the check, while the request bit is still set. Only the
            // part after the last slash is printed, which keeps the scratch directory out of the
            // expected text.
            const char* path = zor18_plib_path(d);
            zor18_check_plib(d);
            std::printf("plib=%d %s\n", (d.runtime & 0x400000) ? 1 : 0, std::strrchr(path, '/') + 1);
        });
        // Removing the files lets each run see just the libraries it names; a leftover .lpp file
        // would otherwise win over the .a file of a later run for the same chip.
        for (const std::string& f : files) std::remove((lib + "/lib/" + f).c_str());
        return r.out;
    };
    EXPECT_TRUE(has(run("18w4622", {}), "peripheral library support is not available for the 18W4622"));
    const std::string missing = run("18w2410", {});
    EXPECT_TRUE(has(missing, "peripheral library support is missing for the 18W2410")) << missing;
    EXPECT_TRUE(has(missing, "plib=0 ")) << missing;
    // Comparing the whole output also proves that no warning was printed before the result line.
    EXPECT_EQ(run("18w2410", {"zor18-plib-obc-18w2410.a"}), "plib=1 zor18-plib-obc-18w2410.a\n");
    EXPECT_EQ(run("18w2410", {"zor18-plib-obc-18w2410.a", "zor18-plib-obc-18w2410.lpp"}),
              "plib=1 zor18-plib-obc-18w2410.lpp\n");
    // With the 0x2 bit in ccmode the name carries "tovan" where the earlier runs have "obc", so
    // only a file of that name satisfies the check.
    EXPECT_EQ(run("18w2410", {"zor18-plib-tovan-18w2410.lpp"}, 0x2), "plib=1 zor18-plib-tovan-18w2410.lpp\n");
}
