// Configuration statements: __config statements, "#pragma config" lines and
// register-named initialisers on a small configuration data file, with the
// "[p x" records and messages they must give, the macro map of --cfgmap,
// and the staged devices' data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decl_support.h"
#include "testsupport.h"

namespace {

// Two 18-family byte registers (one with settings), a plain register, a
// register with a lone "CONFIG" name and four ID locations.
const char* const kData = "CWORD:300000:ff:0:CONFIG1L\n"
                          "CWORD:300001:cf:07:CONFIG1H\n"
                          "CSETTING:f:FOSC:Oscillator\n"
                          "CVALUE:2:HS:High speed\n"
                          "CVALUE:7:EC:External clock\n"
                          "CSETTING:40:FCMEN:Clock monitor\n"
                          "CVALUE:0:OFF:off\n"
                          "CVALUE:40:ON:on\n"
                          "CWORD:300002:ff:ff:CONFIG2\n"
                          "CWORD:300010:ff:ff:CONFIG\n"
                          "CWORD:200000:f:f:IDLOC0\n"
                          "CWORD:200001:f:f:IDLOC1\n"
                          "CWORD:200002:f:f:IDLOC2\n"
                          "CWORD:200003:f:f:IDLOC3\n";

std::string data_file() { return write_temp("cfg/t.cfgdata", kData); }

// The "[p x" records of a run, in order.
std::vector<std::string> x_records(const ParqRun& r) {
    std::vector<std::string> v;
    for (const std::string& l : text_lines(r.pcode))
        if (l.rfind("[p x ", 0) == 0) v.push_back(l);
    return v;
}

struct ConfigCase {
    const char* source;
    std::vector<std::string> records;
    std::vector<int> messages;
    const char* error_text;  // a text standard error must hold, or null
};

TEST(Config, Statements) {
    const ConfigCase cases[] = {
        // the word's low byte to L, its high byte to H (through H's settings)
        {"__config(\"__PROG_CONFIG\", \"zor18\", 1, 0x1234);",
         {"[p x CONFIG1L=0x34 ]", "[p x FOSC=HS ]", "[p x FCMEN=OFF ]"},
         {1388},
         nullptr},
        // a word without L and H registers takes the low byte
        {"__config(\"__PROG_CONFIG\", \"zor18\", 2, 0x1255);", {"[p x CONFIG2=0x55 ]"}, {}, nullptr},
        {"__config(\"__PROG_CONFIG\", \"zor18\", 9, 1);",
         {},
         {},
         "Can't find config word 9 used in in __PROG_CONFIG()"},
        {"__config(\"__PROG_CONFIG\", \"zor\", 2, 0x7F);", {"[p x CONFIG2=0x7F ]"}, {}, nullptr},
        // word 1 of a device with a lone CONFIG register
        {"__config(\"__PROG_CONFIG\", \"zor\", 1, 0x12);", {"[p x CONFIG=0x12 ]"}, {}, nullptr},
        {"int v; __config(\"__PROG_CONFIG\", \"zor\", v, 1);", {}, {236}, nullptr},
        {"__config(\"__PROG_CONFIG\", \"zor\", 2);", {}, {372}, nullptr},
        {"__config(\"__IDLOC\", \"zor\", \"12G4\");",
         {"[p x IDLOC0=0x1 ]", "[p x IDLOC1=0x2 ]", "[p x IDLOC2=0x0 ]", "[p x IDLOC3=0x4 ]"},
         {1436},
         nullptr},
        {"__config(\"__IDLOC\", \"zor\", 5);", {}, {318}, nullptr},
        {"__config(\"__IDLOC7\", \"zor\", 1, 2, 0x83, 4);",
         {"[p x IDLOC0=0x1 ]", "[p x IDLOC1=0x2 ]", "[p x IDLOC2=0x3 ]", "[p x IDLOC3=0x4 ]"},
         {},
         nullptr},
        {"__config(\"__CONFIG\", \"zor18\", \"HSOSC & MONOFF\");", {"[p x FOSC=HS ]", "[p x FCMEN=OFF ]"}, {}, nullptr},
        {"__config(\"__CONFIG\", \"zor18\", \"NOTHING\");", {}, {}, nullptr},
        {"__config(\"__CONFIG\", \"zor18\", \"0x3F\");",
         {},
         {},
         "Cannot use literal values (0x3F) with __CONFIG(), use __PROG_CONFIG() instead"},
        {"__config(\"__CONFIG\", \"zor18\", \"WHAT\");", {}, {}, "Unknown macro (WHAT) used in __CONFIG()"},
        {"__config(\"__FOO\", \"zor\", 1);", {}, {}, "Unknown config statement (__FOO, zor)"},
        // the statement's own punctuation
        {"__config \"__IDLOC\", \"zor\", \"1\"); int x;", {}, {317}, nullptr},
        {"__config(__IDLOC, \"zor\", \"1\");", {}, {318}, nullptr},
        {"__config(\"__IDLOC\", \"zor\";", {}, {372}, nullptr},
        {"__config(\"__IDLOC7\", \"zor\", 1, 2, 3, 4;",
         {"[p x IDLOC0=0x1 ]", "[p x IDLOC1=0x2 ]", "[p x IDLOC2=0x3 ]", "[p x IDLOC3=0x4 ]"},
         {194},
         nullptr},
        // a setting named twice with the same value: one record
        {"#pragma config FOSC=HS\n#pragma config FOSC = HS, FCMEN=ON\n",
         {"[p x FOSC=HS ]", "[p x FCMEN=ON ]"},
         {},
         nullptr},
        {"#pragma config FOSC=EC\n#pragma config FOSC=HS\n", {"[p x FOSC=EC ]"}, {1389}, nullptr},
        {"#pragma config CONFIG2=0x12\n", {"[p x CONFIG2=0x12 ]"}, {}, nullptr},
        {"#pragma config NOPE=1\n#pragma config FOSC=XX\n", {}, {1363, 1363}, nullptr},
        {"#pragma config\n", {}, {1361}, nullptr},
        // initialised variables named after a register (less their first character)
        {"int _CONFIG2 = 0x21;", {"[p x CONFIG2=0x21 ]"}, {}, nullptr},
        {"const int _CONFIG1H = 0x47;", {"[p x FOSC=EC ]", "[p x FCMEN=ON ]"}, {}, nullptr},
        {"int _CONFIG2 = 0x21; int _CONFIG2b = 1;", {"[p x CONFIG2=0x21 ]"}, {}, nullptr},
        {"void f(void) { int _CONFIG2 = 3; }", {}, {}, nullptr},
    };
    std::string data = data_file();
    std::string map = write_temp("cfg/t.map", "# macro map\n"
                                              "HSOSC:FOSC=HS\n"
                                              "MONOFF : FCMEN = OFF\n"
                                              "\n"
                                              "NOTHING\n");
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(std::string(c.source) + "\n", {"--cfgdata=" + data, "--cfgmap=" + map});
        EXPECT_EQ(x_records(r), c.records) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        if (c.error_text) {
            EXPECT_NE(r.err.find(c.error_text), std::string::npos) << r.err;
        }
    }
}

TEST(Config, MacroMap) {
    std::string data = data_file();
    // a macro on two lines sets its pairs in reverse line order
    std::string map = write_temp("cfg/m.map", "BOTH:FCMEN=ON\nBOTH:FOSC=EC\nBAD1\nBAD2:=x\nBAD3:FOSC\n");
    ParqRun r = run_parq("__config(\"__CONFIG\", \"zor\", \"BOTH BAD1\");\n", {"--cfgdata=" + data, "--cfgmap=" + map});
    EXPECT_EQ(x_records(r), (std::vector<std::string>{"[p x FOSC=EC ]", "[p x FCMEN=ON ]"})) << r.pcode;
    EXPECT_NE(r.err.find("macro (BAD2) mapping missing pragma config setting"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("macro (BAD3) mapping missing pragma config value"), std::string::npos) << r.err;

    ParqRun missing = run_parq("int x;\n", {"--cfgdata=" + data, "--cfgmap=/nonexistent/t.map"});
    EXPECT_NE(missing.err.find("Can't open configuration macro map file /nonexistent/t.map"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.status, 0);

    // a line longer than one read piece is still one line
    std::string longname(700, 'M');
    std::string big = write_temp("cfg/big.map", longname + ":FOSC=HS\n");
    ParqRun b =
        run_parq("__config(\"__CONFIG\", \"zor\", \"" + longname + "\");\n", {"--cfgdata=" + data, "--cfgmap=" + big});
    EXPECT_EQ(x_records(b), (std::vector<std::string>{"[p x FOSC=HS ]"})) << b.err;
}

// Configuration data switched off: the pragma is unknown and __config reads
// as a declaration; with the keyword switched off the records are the pieces.
TEST(Config, Switches) {
    ParqRun off = run_parq("#pragma config FOSC=HS\n", {"--cfgdata=disabled"});
    EXPECT_EQ(message_numbers(off.err), std::vector<int>{335}) << off.err;
    ParqRun legacy = run_parq("#pragma config FOSC=HS, WDT = OFF\n", {"--cfgdata=" + data_file(), "--legacy_config=0"});
    EXPECT_EQ(x_records(legacy), std::vector<std::string>{"[p x FOSC=HS WDT = OFF ]"}) << legacy.pcode;
}

// The staged devices' data: each oscillator setting reaches its record.
TEST(Config, StagedDevices) {
    ParqRun r =
        run_parq("#pragma config FOSC=HS, WDT=OFF\n", {"--cfgdata=" + staged_path("zor/dat/cfgdata/18w2410.cfgdata")});
    EXPECT_EQ(x_records(r), (std::vector<std::string>{"[p x FOSC=HS ]", "[p x WDT=OFF ]"})) << r.err;
    ParqRun id = run_parq("__config(\"__IDLOC\", \"zor\", \"A5\");\n",
                          {"--cfgdata=" + staged_path("zor/dat/cfgdata/16w724.cfgdata")});
    EXPECT_EQ(x_records(id), (std::vector<std::string>{"[p x IDLOC0=0xA ]", "[p x IDLOC1=0x5 ]"})) << id.err;
}

}  // namespace
