// The USB descriptor generator: the worked example's sizes and offsets, the
// keyword errors, and the generated C compiled by gcc and walked by a host
// harness that checks every descriptor against the USB 2.0 layouts and the
// strings as UTF-16LE.
#include <gtest/gtest.h>

#include <string>

#include "reports.h"
#include "testsupport.h"

namespace {
// What a run said, the C it wrote and where that C lies. The path is inside the directory the
// caller passed in, so it is of use only while that directory exists.
struct UsbRun {
    ChildRun run;
    std::string c_text;
    std::string c_path;
};

// The caller supplies the directory because a test may go on to compile the generated file there.
// The generator runs isolated, so its return value comes back as the printed "result" line and its
// C through the file, which is read only after the run has ended.
UsbRun generate(const ScratchDir& dir, const std::string& description) {
    UsbRun r;
    const std::string in = dir.at("desc.usb");
    r.c_path = dir.at("desc.c");
    write_file(in, description);
    r.run = isolated([&] { printf("result %d\n", usb_write_descriptors(in.c_str(), r.c_path.c_str())); });
    r.c_text = read_file(r.c_path);
    return r;
}

// Manufacturer and product are equal on purpose, so that the sharing of one string can be checked.
// SERIAL and WAKEUP are left out to show their defaults. The device name is part of each generated
// identifier, and the harness below refers to pad_table, so renaming the device breaks it.
const char* kOneEndpoint =
    "DEVICE=pad\n"
    "  MANUFACTURER=Acme\n"
    "  PRODUCT=Acme\n"
    "  VID=0x04D8\n"
    "  CONFIG=main\n"
    "    POWER=self,100\n"
    "    INTERFACE=data\n"
    "      ENDPOINT=1\n"
    "        DIR=in\n"
    "        TYPE=Bulk\n"
    "        PACKETSIZE=64\n"
    "      ENDENDPOINT\n"
    "    ENDINTERFACE\n"
    "  ENDCONFIG\n"
    "ENDDEVICE\n";

TEST(UsbDescriptors, WorkedExampleSizesAndOffsets)
{
    ScratchDir dir("qvusb");
    UsbRun r = generate(dir, kOneEndpoint);
    ASSERT_NE(r.run.out.find("result 1"), std::string::npos) << r.run.out;
    // The exact comparison also proves that the description was accepted without a message.
    EXPECT_EQ(r.run.out, "result 1\n");
    const std::string& c = r.c_text;
    EXPECT_EQ(c.rfind("#ifndef USB_CONST\n#define\tUSB_CONST\tconst\n#endif\n\n\n#include\t<obusb.h>\n\n", 0), 0u);
    // One configuration, one interface and one endpoint take 9 + 9 + 7 = 25 bytes, written low
    // byte first as 0x19, 0x00.
    EXPECT_NE(c.find("0x19, 0x00,\t// total size of conf/interface/endpoint descriptors = 25\n"), std::string::npos);
    // The attribute byte is 0x80, which is always set, plus 0x40 for self power. Current is stored
    // in units of 2 mA, so 100 mA becomes 50, or 0x32.
    EXPECT_NE(c.find("\t\t0xC0,\t\t// attributes: Wakeup=no; self powered\n\t\t0x32,\t\t// power=100mA\n"),
              std::string::npos);
    // One string for both texts; the strings begin right after the
    // configuration: 18 + 25 = 43.
    EXPECT_NE(c.find("\t1,\t\t\t// manufacturer: \"Acme\"\n\t1,\t\t\t// product: \"Acme\"\n"), std::string::npos);
    // Without a SERIAL the device still gets a string number, the one after Acme, main and data,
    // for a serial that the program supplies.
    EXPECT_NE(c.find("\t4,\t\t\t// Custom serial\n"), std::string::npos) << c;
    // The language ids take 4 bytes, 43 to 46. Each four-letter string takes 2 + 4 * 2 = 10, which
    // puts them at 47, 57 and 67 and ends the table at 77, the size checked below. The 0 is the
    // entry for the custom serial.
    EXPECT_NE(c.find("static USB_CONST unsigned char * USB_CONST\tpad_strings[] =\n{\n\tpad_data+43,\n\tpad_data+47,\n"
                     "\tpad_data+57,\n\tpad_data+67,\n\t0,\n};\n"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("// sizeof table above should be 77\n"), std::string::npos);
    // An endpoint address is its number with 0x80 added for the in direction, so endpoint 1
    // becomes 0x81.
    EXPECT_NE(c.find("\t\t\t\t0x81,\t\t// Endpoint number (in)\n\t\t\t\t0x02,\t\t// bulk\n"), std::string::npos);
    for (const char* name : {"pad_data", "pad_configurations", "pad_conf_sizes", "pad_strings", "pad_table"})
        EXPECT_NE(c.find(name), std::string::npos) << name;
}

TEST(UsbDescriptors, KeywordErrorsAndValues)
{
    // Some of the expected bytes are worked out like this. 101 mA rounds up to 51 units of 2 mA,
    // 0x33, which is 102 mA; wakeup adds 0x20 to 0x80 and gives 0xA0. The DFU configuration is 9 +
    // 9 + 9 = 27 bytes, and its timeout 0x1234 is stored as 0x34, 0x12. A string of 127 letters
    // would need 2 + 254 = 256 bytes, more than a length byte can hold, so it is cut to 126
    // letters and 254 bytes.
    struct Case {
        const char* why;
        std::string description;
        // Texts that must all appear in the output. An empty list is a check too: the run must
        // then print nothing but its result.
        std::vector<std::string> messages;
        // Fragments that must appear in the generated C, compared with their tabs and comments, so
        // a change in the layout of the output breaks them.
        std::vector<std::string> in_c;
    } cases[] = {
        {"an unknown keyword", "DEVICE=x\nCOLOR=red\nENDDEVICE\n", {"(1235) unknown keyword COLOR"}, {}},
        {"blanks around the equals sign", "DEVICE=x\nCONFIG=c\nPOWER = self,100\nENDCONFIG\nENDDEVICE\n",
         {"invalid argument to POWER: expected \"bus\" or \"self\""}, {}},
        {"bus power rounds the current up", "DEVICE=x\nCONFIG=c\nPOWER=bus,101\nWAKEUP=YES\nENDCONFIG\nENDDEVICE\n", {},
         {"0xA0,\t\t// attributes: Wakeup=yes; bus powered\n\t\t0x33,\t\t// power=102mA"}},
        {"no current", "DEVICE=x\nCONFIG=c\nPOWER=bus\nENDCONFIG\nENDDEVICE\n",
         {"invalid argument to POWER: expected current draw in mA > 0"}, {}},
        {"endpoint 0 is reported and still written",
         "DEVICE=x\nCONFIG=c\nINTERFACE=i\nENDPOINT=0\nTYPE=Interrupt\nINTERVAL=300\nENDENDPOINT\nENDINTERFACE\n"
         "ENDCONFIG\nENDDEVICE\n",
         {"(1237) endpoint 0 is pre-defined", "invalid argument to INTERVAL: must be <= 255"},
         {"// Endpoint 0\n", "0x03,\t\t// interrupt\n"}},
        {"keywords without their values", "DEVICE=x\nCONFIG=c\nINTERFACE=i\nENDPOINT\nDIR\nENDENDPOINT\nENDINTERFACE\n"
         "ENDCONFIG\nUSB\nCLASS\nENDDEVICE\n",
         {"invalid argument to ENDPOINT: missing value", "(1237)", "invalid argument to DIR: missing value",
          "invalid argument to USB: expected version number", "invalid argument to CLASS: "},
         {}},
        {"a DFU function and its checks",
         "DEVICE=x\nPACKETSIZE=2000\nCONFIG=c\nINTERFACE=i\nDFU_FUNCTION\nDETACH=yes\nUPLOAD=maybe\nTIMEOUT=0x1234\n"
         "TRANSFER=4096\nVERSION=1.10\nENDFUNCTION\nENDINTERFACE\nENDCONFIG\nENDDEVICE\n",
         {"invalid argument to PACKETSIZE: must be <= 1024", "invalid argument to UPLOAD: expected \"yes\" or \"no\"",
          "invalid argument to TRANSFER: "},
         {"9, 0x21,\t// length and type\n\t\t\t0x08, 0x34, 0x12, 0x00, 0x10, 0x0A, 0x01, \n",
          "= 27\n"}},
        {"a name that is no C identifier is reported and mended", "DEVICE=my-pad;x\nENDDEVICE\n",
         {"invalid argument to DEVICE: expected a C identifier"}, {"my_pad_x_data"}},
        {"a default serial for the devices after it, interface numbers per device",
         "SERIAL=0001\nDEVICE=a\nCONFIG=c\nINTERFACE=i\nENDINTERFACE\nENDCONFIG\nCONFIG=d\nINTERFACE=j\nENDINTERFACE\n"
         "ENDCONFIG\nENDDEVICE\nDEVICE=b\nSERIAL=77\nCONFIG=c\nINTERFACE=i\nENDINTERFACE\nENDCONFIG\nENDDEVICE\n",
         {},
         {"// serial: \"0001\"\n", "// serial: \"77\"\n", "\t\t// Interface 1\n", "b_table", "\t\t2,\t\t// configuration identifier\n"}},
        {"a string too long for its descriptor",
         "DEVICE=x\nPRODUCT=" + std::string(127, 'a') + "\nENDDEVICE\n",
         {"invalid argument to PRODUCT: string too long for its descriptor"}, {"\t254, 3, "}},
    };
    for (const Case& c : cases) {
        ScratchDir dir("qvusb");
        UsbRun r = generate(dir, c.description);
        // The result is 1 for rows with errors as well: a bad keyword or value is reported, and
        // the file is written all the same. Only the messages tell such a run from a clean one.
        EXPECT_NE(r.run.out.find("result 1"), std::string::npos) << c.why << r.run.out;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.run.out.find(m), std::string::npos) << c.why << ": " << m << "\n" << r.run.out;
        if (c.messages.empty()) {
            EXPECT_EQ(r.run.out, "result 1\n") << c.why;
        }
        for (const std::string& t : c.in_c) EXPECT_NE(r.c_text.find(t), std::string::npos) << c.why << ": " << t;
    }
    // The output path can be written here, so the 0 must come from the missing input file.
    ScratchDir out("qvusb");
    const std::string c_file = out.at("x.c");
    ChildRun missing = isolated([&] { printf("%d\n", usb_write_descriptors("/nonexistent/x.usb", c_file.c_str())); });
    EXPECT_NE(missing.out.find("can't open USB file \"/nonexistent/x.usb\""), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("0\n"), std::string::npos);
}

// The header the generated C includes, as the runtime support declares it.
const char* kObusb =
    "typedef struct\n{\n\tUSB_CONST unsigned char *device, * USB_CONST *configurations, * USB_CONST *strings;\n"
    "\tUSB_CONST unsigned short *conf_sizes;\n\tunsigned char conf_cnt, string_cnt;\n} USB_descriptor_table;\n";

// Walks a table as a USB host would read the descriptors, printing each
// string's UTF-16LE code units; "BAD ..." lines name a broken layout.
const char* kHarness = R"(#include <stdio.h>
#include "desc.c"
static int check(const USB_descriptor_table* t) {
    const unsigned char* d = t->device;
    int bad = 0;
    if (d[0] != 18 || d[1] != 1) { printf("BAD device\n"); bad = 1; }
    if (d[17] != t->conf_cnt) { printf("BAD configuration count\n"); bad = 1; }
    for (int i = 0; i < t->conf_cnt; i++) {
        const unsigned char* c = t->configurations[i];
        unsigned total = c[2] | (c[3] << 8);
        if (c[0] != 9 || c[1] != 2 || total != t->conf_sizes[i]) { printf("BAD configuration %d\n", i); bad = 1; }
        unsigned at = 9, interfaces = 0, endpoints = 0, want_endpoints = 0;
        while (at < total) {
            const unsigned char* x = c + at;
            if (x[1] == 4 && x[0] == 9) { interfaces++; want_endpoints += x[4]; }
            else if (x[1] == 5 && x[0] == 7) endpoints++;
            else if (!(x[1] == 0x21 && x[0] == 9)) { printf("BAD descriptor %u/%u at %u\n", x[0], x[1], at); return 1; }
            at += x[0];
        }
        if (at != total || interfaces != c[4] || endpoints != want_endpoints) { printf("BAD totals %d\n", i); bad = 1; }
    }
    const unsigned char* s0 = t->strings[0];
    if (s0[0] != 4 || s0[1] != 3 || s0[2] != 0x09 || s0[3] != 0x04) { printf("BAD language ids\n"); bad = 1; }
    for (int i = 1; i < t->string_cnt; i++) {
        const unsigned char* s = t->strings[i];
        if (!s) { printf("string %d custom\n", i); continue; }
        if (s[1] != 3 || (s[0] & 1)) { printf("BAD string %d\n", i); bad = 1; continue; }
        printf("string %d:", i);
        for (int k = 2; k < s[0]; k += 2) printf(" %04X", s[k] | (s[k + 1] << 8));
        printf("\n");
    }
    return bad;
}
int main(void) { return check(&pad_table) | check(&two_table); }
)";

TEST(UsbDescriptors, GeneratedCCompilesAndWalksAsUsbDescriptors)
{
    ScratchDir dir("qvusb");
    // Both devices go into one description, so the generated file holds pad_table and two_table
    // side by side and their names must not clash. The second device adds what the first lacks: an
    // out endpoint, an interrupt and an iso endpoint, a DFU function, a second configuration and
    // text beyond ASCII.
    const std::string description = std::string(kOneEndpoint) +
                                    "DEVICE=two\nUSB=2.0\nCLASS=0xEF,2,1\nMANUFACTURER=Grüße ☃ 𝄞\nSERIAL=S1\n"
                                    "CONFIG=one\nPOWER=bus,500\nINTERFACE=a\nCLASS=3\nENDPOINT=1\nDIR=in\nTYPE=interrupt\n"
                                    "PACKETSIZE=8\nINTERVAL=10\nENDENDPOINT\nENDPOINT=2\nDIR=out\nTYPE=iso\nENDENDPOINT\n"
                                    "ENDINTERFACE\nINTERFACE=b\nDFU_FUNCTION\nDOWNLOAD=yes\nTRANSFER=64\nENDFUNCTION\n"
                                    "ENDINTERFACE\nENDCONFIG\nCONFIG=two\nPOWER=self,2\nENDCONFIG\nENDDEVICE\n";
    UsbRun r = generate(dir, description);
    ASSERT_EQ(r.run.out, "result 1\n");
    // The generated C includes obusb.h with angle brackets, so the header has to be in a directory
    // given with -I, here the one that also holds desc.c.
    write_file(dir.at("obusb.h"), kObusb);
    // The generated file is first checked alone, with warnings as errors. Static tables that
    // nothing in it refers to would then be reported as unused, which is why that one warning is
    // turned off.
    ChildRun syntax = run_program("/usr/bin/gcc", {"-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-Wno-unused-variable",
                                                   "-I", dir.path(), r.c_path},
                                  merged_output());
    EXPECT_EQ(syntax.status, 0) << syntax.out;
    write_file(dir.at("harness.c"), kHarness);
    const std::string exe = dir.at("harness");
    // harness.c includes desc.c itself, since static tables can't be reached from another source
    // file. Only harness.c is therefore given to the compiler.
    ChildRun build = run_program("/usr/bin/gcc", {"-Wall", "-I", dir.path(), "-o", exe, dir.at("harness.c")},
                                 merged_output());
    ASSERT_EQ(build.status, 0) << build.out;
    // The exit status combines the checks of both tables. They are joined with | and not ||, so a
    // fault in the first table does not keep the second from being walked.
    ChildRun walk = run_program(exe, {});
    EXPECT_EQ(walk.status, 0) << walk.out;
    // Strings are numbered from 1 for each device. The last character of the second manufacturer
    // lies beyond 16 bits and must come out as the pair D834 DD1E. That device sets its own
    // serial, so it has no custom entry.
    EXPECT_EQ(walk.out,
              "string 1: 0041 0063 006D 0065\n"           // Acme
              "string 2: 006D 0061 0069 006E\n"           // main
              "string 3: 0064 0061 0074 0061\n"           // data
              "string 4 custom\n"
              "string 1: 0047 0072 00FC 00DF 0065 0020 2603 0020 D834 DD1E\n"
              "string 2: 0053 0031\n"
              "string 3: 006F 006E 0065\n"
              "string 4: 0061\n"
              "string 5: 0062\n"
              "string 6: 0074 0077 006F\n");
}
}  // namespace
