// The test-suite runner of qvt-cc's self tests: collecting, running with a
// redrawn progress line, and the JUnit XML and text reports.
#include "tsuite.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "alloc.h"
#include "osdep.h"
#include "qvdebug.h"
#include "strcache.h"
#include "vector.h"

namespace {

// One copy serves the whole process. tsuite_run stores its output function here so that
// tsuite_print, which tests reach through their print field, can find it; the level decides what
// draw and erase send.
struct TsuiteState {
    int level;                 // progress level (TSUITE_PROGRESS by default)
    TestPrintFunction output;  // output function of the current run
    int suiteCounter;          // numbers the suites made without a name
};

TsuiteState g_tsuite = {TSUITE_PROGRESS, nullptr, 0};

// Length of the next UTF-8 character XML allows at p (of n bytes left), or
// 0 when the bytes there are not one: control characters other than tab,
// line feed and carriage return, malformed or overlong sequences,
// surrogates and the two non-characters U+FFFE and U+FFFF.
size_t xml_charLength(const unsigned char* p, size_t n) {
    unsigned c = p[0];
    if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    size_t len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0)
        len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        len = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is rejected here, before the loop could read past
    // it.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by that length; entries 0 and 1 are only
    // padding. C0 80 decodes to 0, which is below 0x80, so it is refused as overlong.
    static constexpr unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return len;
}

// The text without the bytes an XML document may not hold.
std::string xml_clean(const char* text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        size_t len = xml_charLength(p + i, n - i);
        if (len == 0) {
            // Only one byte is dropped before decoding starts again, so a valid character right
            // after a broken lead byte survives: C3 41 keeps the 41.
            ++i;
            continue;
        }
        out.append(text + i, len);
        i += len;
    }
    return out;
}

void draw(const char* text) {
    if (g_tsuite.level != 0) tsuite_print(text);
}

// Takes back the text last drawn, so the caller must pass exactly what is at the end of the line.
// At level 1 nothing is removed: a line feed ends the line instead, which keeps it in a log.
void erase(const char* text) {
    if (g_tsuite.level == 0 || !text || !*text) return;
    // Measured after tab expansion because tsuite_print expands tabs too; counting the raw text
    // would leave part of a name with tabs on screen.
    size_t n = std::strlen(cache_expandTabs(text));
    if (g_tsuite.level & 6) {
        std::string back;
        // Step back, overwrite with a blank, step back again: a backspace alone moves the cursor
        // but leaves the character visible.
        for (size_t i = 0; i < n; ++i) back += "\b \b";
        tsuite_print(back.c_str());
    } else if (g_tsuite.level == 1) {
        tsuite_print("\n");
    }
}

// The host's speed as a factor of the ETA: a loop over a counter held in
// memory, timed.
long double host_speed() {
    OsdTimer* timer = osd_timer_new();
    osd_timer_start(timer);
    // Being volatile makes each read and write of the counter really happen; otherwise the loop
    // could be optimised away and the timing would measure nothing.
    volatile uint32_t counter = 0;
    while (counter < 0xFFFFFFFu) counter = counter + 1;
    osd_timer_stop(timer);
    long double k = (osd_timer_elapsed(timer) / 0.41L) * 0.7L;
    std::free(timer);
    return k;
}

// The percent and ETA are those known before this test starts. At other levels the plain name is
// returned. An ETA of 3725.8 is cut to 3725 and shown as 1hrs 2mins 5secs.
const char* progress_text(const TestCase* test, double percent, double eta) {
    if (g_tsuite.level != TSUITE_PROGRESS) return test->name;
    long seconds = static_cast<long>(eta);
    return cache_sprintf("%s - %.2f%% complete, ETA %ldhrs %ldmins %ldsecs", test->name, percent, seconds / 3600,
                         (seconds % 3600) / 60, seconds % 60);
}

const char* result_word(bool failed) { return failed ? "fail\n" : "pass\n"; }

}  // namespace

void tsuite_reset() { g_tsuite = {TSUITE_PROGRESS, nullptr, 0}; }

TestSuite* tsuite_new(const char* name) {
    // The zeroed block gives a new suite its zero counts and total time.
    auto* suite = static_cast<TestSuite*>(checked_calloc(sizeof(TestSuite)));
    suite->name = name ? cache_string(name) : cache_sprintf("test suite %d", g_tsuite.suiteCounter++);
    char* host = osdep_hostname();
    suite->hostName = cache_string(host ? host : "localhost");
    // The name returned by osdep_hostname is owned here, and the suite keeps the cached string, so
    // the original can be released; freeing null is harmless.
    std::free(host);
    suite->tests = vec_new();
    QV_TRACEF("test suite name: \"%s\"", suite->name);
    QV_TRACEF("host name: \"%s\"", suite->hostName);
    return suite;
}

TestCase* tsuite_newtest(const char* group, const char* name, TestFunction function, void* argument) {
    // Zeroed memory matters: a null failureType means the test has not failed, and a null timer
    // lets tsuite_freeTest work on a test that was not run.
    auto* test = static_cast<TestCase*>(checked_calloc(sizeof(TestCase)));
    // A missing group becomes an empty string because tsuite_run compares groups with strcmp,
    // which needs non-null arguments.
    test->group = cache_string(group ? group : "");
    test->name = name ? cache_string(name) : cache_sprintf("test case %d", 0);
    test->function = function;
    test->argument = argument;
    QV_TRACEF("name=%s, group=%s", test->name, test->group);
    return test;
}

void tsuite_freeTest(TestCase* test) {
    if (!test) return;
    std::free(test->timer);
    std::free(test);
}

// The suite owns its tests, so a test added to it must not also be released by the caller. The
// strings are left alone because they come from the string cache.
void tsuite_free(TestSuite* suite) {
    if (!suite) return;
    for (uint32_t i = 0; suite->tests && i < vec_size(suite->tests); ++i)
        tsuite_freeTest(static_cast<TestCase*>(vec_elementAt(suite->tests, i)));
    vec_destroy(suite->tests);
    std::free(suite);
}

int tsuite_addtest(TestSuite* suite, TestCase* test) {
    if (!suite || !test || !suite->tests) {
        QV_TRACEF("could not add test");
        return -1;
    }
    // Duplicates are judged by pointer, not by name. Adding the same test twice leaves one entry,
    // which also keeps tsuite_free from releasing it twice.
    if (vec_indexOf(suite->tests, test) < 0) {
        vec_add(suite->tests, test);
        suite->testCount = static_cast<int32_t>(vec_size(suite->tests));
    }
    return suite->testCount;
}

int tsuite_addNewTest(TestSuite* suite, const char* group, const char* name, TestFunction function, void* argument) {
    return tsuite_addtest(suite, tsuite_newtest(group, name, function, argument));
}

// A later call replaces all the recorded failure fields of an earlier one.
void tsuite_addTestFailFL(const char* file, uint32_t line, TestCase* test, const char* type, const char* message,
                          const char* output) {
    if (!test) return;
    test->failureFile = file ? cache_string(file) : nullptr;
    test->failureLine = line;
    // The runner and both reports take a non-null type as the sign of failure, so a missing type
    // needs this default or the failure would count as a pass.
    test->failureType = cache_string(type ? type : "failure");
    test->failureMessage = message ? cache_string(message) : nullptr;
    test->failureOutput = output ? cache_string(output) : nullptr;
}

void tsuite_addTestDetail(TestCase* test, const char* text) {
    if (test) test->details = text ? cache_string(text) : nullptr;
}

void tsuite_setVerbosity(int level) { g_tsuite.level = level; }

// Prints nothing until tsuite_run has set an output function, and nothing at level 0.
void tsuite_print(const char* text) {
    if (g_tsuite.level == 0 || !g_tsuite.output || !text) return;
    g_tsuite.output(cache_expandTabs(text));
}

int tsuite_run(TestSuite* suite, TestPrintFunction output) {
    if (!suite || !suite->tests || suite->testCount == 0) {
        QV_TRACEF("could not run test suite");
        return -1;
    }
    QV_TRACEF("starting test suite \"%s\"", suite->name);
    suite->totalTime = 0;
    suite->failureCount = 0;
    long double k = host_speed();
    g_tsuite.output = output;
    // Called directly rather than through tsuite_print, so the opening and closing lines appear
    // even at the silent level.
    if (output) output(cache_sprintf("Starting test suite: %s, %d test(s):\n", suite->name, suite->testCount));

    const char* group = nullptr;
    const char* drawn = nullptr;
    bool groupFailed = false;
    int done = 0;
    double percent = 0.0, eta = 0.0;
    for (uint32_t i = 0; i < vec_size(suite->tests); ++i) {
        auto* test = static_cast<TestCase*>(vec_elementAt(suite->tests, i));
        // A change of group closes the previous group's line with its result. Only neighbours are
        // compared, so a group whose tests are not added together gets several lines.
        if (!group || std::strcmp(group, test->group) != 0) {
            if (group) {
                erase(drawn);
                draw(result_word(groupFailed));
            }
            draw(cache_sprintf("[%15s] %s", test->group, test->name));
            group = test->group;
            // Only the name is remembered, not the bracketed group before it, so a later erase
            // leaves the group standing and the next test's text follows it.
            drawn = test->name;
            groupFailed = false;
        }
        if (!test->function) {
            QV_TRACEF("test case \"%s\" was skipped", test->name);
            continue;
        }
        // The first test of a group was just drawn with its group, so drawing it again here would
        // be wasted.
        if (std::strcmp(test->name, drawn) != 0) {
            erase(drawn);
            drawn = progress_text(test, percent, eta);
            draw(drawn);
        }
        QV_TRACEF("running test case \"%s\"", test->name);
        test->print = tsuite_print;
        test->timer = osd_timer_new();
        osd_timer_start(test->timer);
        test->function(test);
        osd_timer_stop(test->timer);

        suite->totalTime += osd_timer_elapsed(test->timer);
        ++done;
        percent = static_cast<double>(done) / suite->testCount * 100.0;
        long double average = suite->totalTime / done;
        // Each test left is charged the average so far plus a share of k that shrinks as the run
        // advances. With 1 of 4 tests done in 2 seconds and k = 1: 3 * (2 + 0.75) = 8.25 seconds.
        eta = static_cast<double>((suite->testCount - done) * (average + ((100.0L - percent) / 100.0L) * k));
        if (test->failureType) {
            QV_TRACEF("test case \"%s\" failed", test->name);
            ++suite->failureCount;
            groupFailed = true;
        } else {
            QV_TRACEF("test case \"%s\" passed", test->name);
        }
    }
    // The loop closes a group only when the next one starts, so the last group gets its result
    // here.
    erase(drawn);
    draw(result_word(groupFailed));
    if (output) output(cache_sprintf("Complete. Total tests: %d; %d failed\n", suite->testCount, suite->failureCount));
    return suite->failureCount;
}

// Null gives an empty string, so a failure without a message can be passed straight to a %s. An
// existing &amp; or &lt; is kept rather than escaped twice: a<b &amp; c becomes a&lt;b &amp; c.
const char* makeTokenType(const char* text) {
    if (!text) return cache_string("");
    std::string clean = xml_clean(text);
    std::string out;
    for (size_t i = 0; i < clean.size(); ++i) {
        char c = clean[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '&' && clean.compare(i, 5, "&amp;") != 0 && clean.compare(i, 4, "&lt;") != 0)
            out += "&amp;";
        else
            out += c;
    }
    return cache_string(out.c_str());
}

// The text a]]>b becomes a]]]]><![CDATA[>b: the first section ends after a]] and a second one
// begins with the > sign, so a parser reads back the same characters.
const char* tsuite_cdataText(const char* text) {
    if (!text) return cache_string("");
    std::string clean = xml_clean(text);
    // "]]>" would end the section: close it between "]]" and ">".
    std::string out;
    for (size_t i = 0; i < clean.size(); ++i) {
        if (clean.compare(i, 3, "]]>") == 0) {
            out += "]]]]><![CDATA[>";
            // Together with the loop's own step this passes all three characters of the match.
            i += 2;
        } else {
            out += clean[i];
        }
    }
    return cache_string(out.c_str());
}

int tsuite_writeJUnit(TestSuite* suite, const char* path) {
    if (!suite || !path || !suite->tests || suite->testCount == 0) {
        QV_TRACEF("could not write JUnit xml");
        return -1;
    }
    FILE* fp = std::fopen(path, "w");
    if (!fp) {
        QV_TRACEF("could not write to output file \"%s\"", path);
        return -1;
    }
    char stamp[32];
    time_t now = std::time(nullptr);
    // The stamp ends in Z, which marks UTC, so the time is broken down with gmtime_r and not in
    // local time.
    struct tm utc {};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    std::fprintf(fp,
                 "<testsuite name=\"%s\" timestamp=\"%s\" hostname=\"%s\" errors=\"0\" tests=\"%d\" "
                 "failures=\"%d\" time=\"%.2Lf\">\n",
                 makeTokenType(suite->name), stamp, makeTokenType(suite->hostName), suite->testCount,
                 suite->failureCount, suite->totalTime);
    int written = 0;
    for (uint32_t i = 0; i < vec_size(suite->tests); ++i) {
        auto* test = static_cast<TestCase*>(vec_elementAt(suite->tests, i));
        std::fprintf(fp, "\t<testcase time=\"%s\" name=\"%s\">\n", osd_timer_elapsedString(test->timer),
                     makeTokenType(test->name));
        if (test->failureType)
            std::fprintf(fp, "\t\t<failure type=\"%s\" message=\"%s\"><![CDATA[\n%s]]></failure>\n",
                         makeTokenType(test->failureType), makeTokenType(test->failureMessage),
                         tsuite_cdataText(test->failureOutput));
        std::fprintf(fp, "\t</testcase>\n");
        ++written;
    }
    std::fprintf(fp, "</testsuite>\n");
    // A report that did not reach the disk whole is not presented as written.
    if (std::fclose(fp) != 0) {
        QV_TRACEF("could not write to output file \"%s\"", path);
        unlink(path);
        return -1;
    }
    return written;
}

int tsuite_failDetails(TestSuite* suite, const char* path) {
    if (!suite) return 0;
    FILE* fp = path ? std::fopen(path, "w") : nullptr;
    // With no path, or one that cannot be opened, fp is null and the report goes to standard
    // error; only a file opened here is closed at the end.
    FILE* to = fp ? fp : stderr;
    std::fprintf(to, "Test suite %s results. Total tests: %d; %d failed\n\n", suite->name, suite->testCount,
                 suite->failureCount);
    std::fprintf(to, "%-15s %-70s %-7s %s\n", "GROUP", "TEST NAME", "RESULT", "TIME");
    for (uint32_t i = 0; suite->tests && i < vec_size(suite->tests); ++i) {
        auto* test = static_cast<TestCase*>(vec_elementAt(suite->tests, i));
        std::fprintf(to, "%-15s %-70s %-7s (%s)\n", test->group, test->name, test->failureType ? "fail" : "pass",
                     osd_timer_elapsedString(test->timer));
        // The block below is for failures only, so details attached to a passing test are not
        // printed.
        if (!test->failureType) continue;
        std::fprintf(to, "----------%s:%s----------\n", test->group, test->name);
        std::fprintf(to, "==> type: %s\n", test->failureType);
        if (test->failureMessage) std::fprintf(to, "==> message: %s\n", test->failureMessage);
        if (test->details) std::fprintf(to, "==> details: %s\n", test->details);
        if (test->failureOutput)
            std::fprintf(to, "<------Output-Start------>\n%s\n<------Output-End-------->\n", test->failureOutput);
        std::fprintf(to, "\n");
    }
    if (fp) std::fclose(fp);
    return suite->failureCount;
}
