// qvt-cc's self tests: the choice of tests from the --selftest list, the
// settings and reports, the documentation and integrity tests of the
// installation, and --selfinit, which writes the installation's manifest.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vector;
struct TestCase;

typedef Vector* (*SelfTestListFunction)();
typedef void (*SelfTestSetting)();

struct SelfTestOption {
    const char* name;  // null ends the table
    const char* description;
    uint8_t group;               // chooses the tests of several rows
    uint8_t isDefault;           // part of the default list
    SelfTestListFunction tests;  // new Vector of new TestCases, or null
    SelfTestSetting setting;     // or null
};

// The 25 rows and the ending row.
const SelfTestOption* selftest_options();

// Runs the tests the list chooses (null or empty: the default list) and
// writes the reports: 0 when no test failed, 1 otherwise.
int selftest(const char* list);
// Writes the manifest of the installation (the version directory given,
// or the running one): 0 on success, 1 when it was not written.
int selftest_selfinit(const char* path);
// Prints the option table; ends the program with status 0.
[[noreturn]] void selftest_help();
void selftest_printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void selftest_output(const char* text);

void selftest_setVerbose();
void selftest_setBatchVerbose();
void selftest_setXmlReport();
void selftest_setTxtReport();

// The selection the list makes (a Vector of const SelfTestOption*, without
// repeats; help ends the program). Owned by the module.
Vector* selftest_select(const char* list);

// Documentation and integrity test lists.
Vector* stDocsReadme_tests();
Vector* stDocsUG_tests();
Vector* stDocs_tests();
Vector* stIntegrityManifest_tests();
Vector* stIntegritySHA_tests();
Vector* stIntegritySHAdetailed_tests();
Vector* stIntegrityExtra_tests();
Vector* stIntegrity_tests();

// True when an entry of the directory (not below it) holds the pattern in
// its lower-cased name.
bool findFileLike(const char* pattern, const char* directory);
// True for the entries a version directory may hold besides the product's
// own directories and manifest.
bool selftest_expectedEntry(const char* name);

// Module state: the flags and the selection, for tests.
struct SelfTestSettings {
    int verbosity;   // raised by verbose (and by help and --selfinit)
    bool batch;      // batchverbose: batch-style progress
    bool xmlReport;  // write test_report.xml
    bool txtReport;  // write test_report.txt
};
const SelfTestSettings* selftest_settings();
void selftest_reset();
