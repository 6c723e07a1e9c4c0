// The test-suite runner of qvt-cc's self tests: test cases collected into a
// suite, run in order with a progress line (percent done and an estimated
// time to completion), and reported as JUnit XML and as plain text.
#pragma once

#include <cstdint>

#include "osd_timer.h"

struct Vector;
struct TestCase;

typedef void (*TestFunction)(TestCase* test);
typedef void (*TestPrintFunction)(const char* text);

struct TestCase {
    const char* failureFile;  // where the failure was recorded (no report prints it)
    uint32_t failureLine;
    const char* group;  // shown in the progress line and the text report
    const char* name;
    const char* failureType;     // set exactly when the test failed
    const char* failureMessage;  // one line saying what failed
    const char* failureOutput;   // captured output that goes with the failure
    const char* details;         // free text, e.g. the command line the test ran
    OsdTimer* timer;             // created when the test is run
    TestFunction function;       // null: the test is skipped
    void* argument;              // for the test function
    TestPrintFunction print;     // set by the runner
};

struct TestSuite {
    const char* name;
    int32_t testCount;
    int32_t failureCount;   // of the last run
    long double totalTime;  // seconds, sum over the tests run
    const char* hostName;
    Vector* tests;  // of TestCase*, in the order added
};

// Progress levels: 0 silent, 1 batch (every line kept), the bits 2 and 4
// erase and redraw, exactly 4 adds percent and ETA.
enum : int { TSUITE_SILENT = 0, TSUITE_BATCH = 1, TSUITE_PROGRESS = 4 };

TestSuite* tsuite_new(const char* name);
TestCase* tsuite_newtest(const char* group, const char* name, TestFunction function, void* argument);
int tsuite_addtest(TestSuite* suite, TestCase* test);
int tsuite_addNewTest(TestSuite* suite, const char* group, const char* name, TestFunction function, void* argument);
void tsuite_addTestFailFL(const char* file, uint32_t line, TestCase* test, const char* type, const char* message,
                          const char* output);
#define tsuite_addTestFail(test, type, message, output)                                                                \
    tsuite_addTestFailFL(__FILE__, __LINE__, (test), (type), (message), (output))
void tsuite_addTestDetail(TestCase* test, const char* text);
void tsuite_setVerbosity(int level);
// The failure count, or -1 for a missing or empty suite.
int tsuite_run(TestSuite* suite, TestPrintFunction output);
// Number of test cases written, or -1 (no file is written then).
int tsuite_writeJUnit(TestSuite* suite, const char* path);
// Failure count; the report goes to standard error when the path cannot
// be written.
int tsuite_failDetails(TestSuite* suite, const char* path);
void tsuite_print(const char* text);
// Copy of the text that XML can carry inside an attribute value.
const char* makeTokenType(const char* text);
// Copy of the text that XML can carry inside a CDATA section.
const char* tsuite_cdataText(const char* text);

// A run keeps its suite to the end of the program; these release a suite
// made for a short while (its tests and their timers, not their arguments)
// or a single test case.
void tsuite_free(TestSuite* suite);
void tsuite_freeTest(TestCase* test);

// Module state, for tests.
void tsuite_reset();
