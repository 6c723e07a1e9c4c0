// The build self tests: the supported-device list can be read, a small
// assembler file assembles and a small C file compiles for every supported
// device, the preprocessor defines the product macros and finds its include
// directories, a p-code file comes out of a library unchanged, and Vexa
// devices compile. Each runs an installed front end as a child.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vector;
struct TestCase;

typedef int (*BuildChecker)(TestCase* test, const char* base, const char* output);

enum : uint32_t { STBUILD_C90 = 1, STBUILD_C99 = 2 };
enum : uint32_t { STBUILD_BUILD = 0, STBUILD_REPLACE = 1, STBUILD_APPEND = 2 };

struct BuildTestSpec {
    uint32_t kind;         // DEVICE_ZOR, DEVICE_ZOR18 or DEVICE_VEXA
    const char* device;    // for -mcpu=
    uint32_t standard;     // STBUILD_C90, any other value C99
    uint32_t mode;         // STBUILD_BUILD, _REPLACE or _APPEND
    Vector* vector;        // whole command line or extra arguments, null-ended
    BuildChecker checker;  // further checks after the command ran, or null
};

Vector* stBuildDeviceSupport_tests();
Vector* stBuildAssemble_tests();
Vector* stBuildC90_tests();
Vector* stBuildC99_tests();
Vector* stBuildMACROX_tests();
Vector* stBuildLib_tests();
Vector* stBuildVEXA_tests();
Vector* stBuild_tests();

void devicesupport(TestCase* test);
void ANYZORassemble(TestCase* test);
void ANYZORcompile(TestCase* test);
void VEXAcompile(TestCase* test);
int check_macrox(TestCase* test, const char* base, const char* output);
int check_lib(TestCase* test, const char* base, const char* output);

// True for the Vexa devices the build tests leave out (any letter case).
bool skipChip(const char* device);
// Writes the data into a new file of the directory named like a temporary
// file with the suffix: its path, or null.
const char* data_to_file(const char* directory, const char* suffix, const char* data, uint32_t length);
// A new null-ended argument vector of the arguments (the list ends with null).
Vector* vecCommand(const char* first, ...);
// The arguments, each followed by a blank.
const char* vecString(const Vector* vector);
// A file's whole text, each line prefixed "%d: " when numbered; null when
// the file cannot be read.
const char* fileString(const char* path, bool numbered);
const char* fpString(FILE* stream, bool numbered);

// Releases a list of build tests with their specs (the run keeps its own).
void stbuild_freeTests(Vector* tests);

// The two shared test files, for tests.
const char* stbuild_asmTestFile();
const char* stbuild_cTestFile();
void stbuild_reset();

// The sample devices of the fixed tests by index: 0 to 2 the 16-family
// devices A, B and C, 3 the 18-family device D, 4 the Vexa device E.
const char* stbuild_sampleDevice(unsigned index);
