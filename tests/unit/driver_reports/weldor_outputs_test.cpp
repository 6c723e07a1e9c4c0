// The readers on what the linker stand-in really writes: a program assembled
// by aszor and linked by weldor gives a map, a symbol file and a CMF file
// that the readers take without a message and that agree with each other.
#include <gtest/gtest.h>

#include <string>

#include "memclass.h"
#include "memory_model.h"
#include "strcache.h"
#include "reports.h"
#include "testsupport.h"

namespace {
const std::string kBin = std::string(QV_STAGE) + "/zor/bin/";

// Only _main gets an end label, and the symbol reader needs one to list a function; this is why
// one function is expected at the end although _func is linked too.
const char* kMain =
    "\tpsect reset_vec,class=CODE,delta=2\n"
    "\tglobal _main, _func, _x\n"
    "\tgoto _main\n"
    "\tpsect text,class=CODE,delta=2\n"
    "_main:\n"
    "\tcall _func\n"
    "\tgoto $\n"
    "__end_of_main:\n"
    "\tglobal __end_of_main\n"
    "\tend _main\n";
// _func and _x are global in both sources, so the call from main.as can be resolved only by the
// linker. _x places 4 bytes in bank0, which gives the data space a psect as well.
const char* kFunc =
    "\tpsect text,class=CODE,delta=2\n"
    "\tglobal _func, _x\n"
    "_func:\n"
    "\tmovlw low(_x)\n"
    "\treturn\n"
    "\tpsect bank0,class=BANK0,space=1\n"
    "_x:\tds 4\n"
    "\tend\n";

TEST(LinkerOutputs, MapSymbolsAndCmfOfARealLink)
{
    ScratchDir dir("qvlink");
    write_file(dir.at("main.as"), kMain);
    write_file(dir.at("func.as"), kFunc);
    RunOptions in_dir = merged_output();
    // The sources, the command file and the outputs are named without a directory, so both tools
    // must run inside the scratch directory.
    in_dir.cwd = dir.path();
    for (const char* m : {"main.as", "func.as"}) {
        ChildRun as = run_program(kBin + "aszor", {"-mcpu=16w724", m}, in_dir);
        ASSERT_EQ(as.status, 0) << as.out;
    }
    // CODE ends at word 07FFh. With two bytes to a word that is 0x1000 bytes, which is why the
    // class in the memory model below ends at 0xFFF. The two ranges have to be changed together.
    write_file(dir.at("link.cmd"), "-Q16w724\n-oprog.abs\n-Mprog.map\n-h+prog.sym\n--cmf=prog.cmf\n"
                                   "-ACODE=0h-07FFh\n-DCODE=2\n-ABANK0=020h-06Fh\n-preset_vec=0h,text\n"
                                   "main.obj\nfunc.obj\n");
    ChildRun link = run_program(kBin + "weldor", {"@link.cmd"}, in_dir);
    ASSERT_EQ(link.status, 0) << link.out;

    ChildRun run = isolated([&] {
        // The spaces and classes are set up before the map is read, because the psects found in it
        // are then looked up under these classes.
        MemorySpace* spaces = nullptr;
        model_addClass(model_addSpace(&spaces, "CODE", "Program space", MEM_UNIT_BYTE), "CODE", MEM_UNIT_BYTE, 0,
                       0xFFF);
        model_addClass(model_addSpace(&spaces, "DATA", "Data space", MEM_UNIT_BYTE), "BANK0", MEM_UNIT_BYTE, 0x20,
                       0x6F);
        FILE* map = fopen(dir.at("prog.map").c_str(), "r");
        // Leaving early skips the lines that follow, so the expectation of "sym 1" fails and shows
        // this text.
        if (!map) return (void)printf("no map\n");
        read_map_file(map, spaces);
        fclose(map);
        symt_reset();
        printf("sym %d\n", read_symbol_file(dir.at("prog.sym").c_str()));
        for (MemorySpace* s = spaces; s; s = s->ms_next)
            for (MemClass* c = s->ms_classes; c; c = c->mc_next)
                for (Psect* p = c->mc_psects; p; p = p->ps_next) {
                    // The map and the symbol file must agree on where a psect starts. A psect
                    // without a low symbol is passed over, so this alone does not prove that
                    // symbols were found.
                    const char* low = cache_sprintf("__L%s", p->ps_name);
                    if (symt_has_symbol(low) && symt_value(low) != p->ps_link)
                        printf("MISMATCH %s %X %llX\n", p->ps_name, p->ps_link, (unsigned long long)symt_value(low));
                    printf("psect %s %s\n", c->mc_name, p->ps_name);
                }
        printf("cmf %d\n", cmf_open(dir.at("prog.cmf").c_str()));
        printf("main size %llu\n", (unsigned long long)cmf_function_size("_main"));
        Vector* f = symt_functions();
        printf("functions %u\n", vec_size(f));
        // The summary goes to stdout so that it is captured with the rest and searched for
        // warnings and errors too.
        memory_overall_summary(stdout, spaces);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("MISMATCH"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sym 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("psect CODE text\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("psect BANK0 bank0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cmf 1\n"), std::string::npos) << run.out;
    // _main: call, goto: two words of two bytes
    EXPECT_NE(run.out.find("main size 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("functions 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Memory Summary:"), std::string::npos) << run.out;
}
}  // namespace
