// qvt-cc's self tests: the option table of the --selftest list and the
// selection it makes, the settings, the reports, --selfinit (the manifest)
// and the documentation and integrity tests.
#include "selftest.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "alert.h"
#include "manifest.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "stbuild.h"
#include "strcache.h"
#include "tsuite.h"
#include "vector.h"

namespace {

// Turns a comma-separated list of names into a run of tests, and writes the manifest that the
// integrity tests check against. Each word adds rows of one option table to the shared selection
// or removes them; building the suite then applies the chosen settings and collects the test cases
// of the chosen rows. The settings therefore hold only after the suite is built, and the progress
// level and the reports are worked out from them after that. The test functions record failures on
// their test case, and the count of failures decides the exit status.
struct SelfTestState {
    SelfTestSettings settings;  // verbosity and the three flags
    Vector* selection;          // chosen rows (const SelfTestOption*), no repeats
    TestSuite* suite;           // the suite of the run; kept until the program ends
};

SelfTestState g_selftest = {{0, false, false, false}, nullptr, nullptr};

// After the name and description come the group flag, the default flag, the function that makes
// the tests and the function that applies a setting. The null name ends every walk over the table,
// so it must stay last; the row with the empty name only puts a gap in the help. Group rows come
// after their parts, and the parts share the group's name as a prefix, which select_remove relies
// on.
const SelfTestOption SELFTEST_OPTIONS[] = {
    {"help", "Display a list of available options", 0, 0, nullptr, nullptr},
    {"verbose", "Display self test progress and information", 0, 1, nullptr, selftest_setVerbose},
    {"batchverbose", "Display self test progress suitable for automated environments", 0, 0, nullptr,
     selftest_setBatchVerbose},
    {"xmlreport", "Report results in a JUnit xml file", 0, 0, nullptr, selftest_setXmlReport},
    {"txtreport", "Report results in a text file", 0, 1, nullptr, selftest_setTxtReport},
    {"docs_readme", "Ensure readme files are present", 0, 1, stDocsReadme_tests, nullptr},
    {"docs_userguide", "Ensure user guide files are present", 0, 1, stDocsUG_tests, nullptr},
    {"docs", "All document related tests", 1, 1, stDocs_tests, nullptr},
    {"integrity_manifest", "Ensure manifest is present and valid", 0, 1, stIntegrityManifest_tests, nullptr},
    {"integrity_sha", "SHA check installed files", 0, 1, stIntegritySHA_tests, nullptr},
    {"integrity_detailedsha", "SHA check installed files and note failed files", 0, 0, stIntegritySHAdetailed_tests,
     nullptr},
    {"integrity_extra", "Check for extraneous files", 0, 1, stIntegrityExtra_tests, nullptr},
    {"integrity", "All integrity related tests", 1, 1, stIntegrity_tests, nullptr},
    {"build_devicesupport", "The device support file exists and is valid", 0, 1, stBuildDeviceSupport_tests, nullptr},
    {"build_assembleZOR", "Assemble a test file (zor-as) for all ZOR devices", 0, 1, stBuildAssemble_tests, nullptr},
    {"build_C90ZOR", "C90 compile a test file for all ZOR devices", 0, 1, stBuildC90_tests, nullptr},
    {"build_C99ZOR", "C99 compile a test file for all ZOR devices", 0, 1, stBuildC99_tests, nullptr},
    {"build_MACROX", "Check for predefined macros and search paths", 0, 1, stBuildMACROX_tests, nullptr},
    {"build_lib", "Ensure objects can be added to/removed from libraries", 0, 1, stBuildLib_tests, nullptr},
    {"build_VEXA", "Compile a test file for all VEXA devices", 0, 1, stBuildVEXA_tests, nullptr},
    {"build", "All build related tests", 1, 1, stBuild_tests, nullptr},
    {"", "", 0, 0, nullptr, nullptr},
    {"all", "All of the above", 0, 0, nullptr, nullptr},
    {"none", "None of the above", 0, 0, nullptr, nullptr},
    {"default", "Default values (*)", 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};

// Entries of a version directory besides those holding "uninstall" or
// "rollback".
constexpr const char* EXPECTED_ENTRIES[] = {"vexa", "bin", "dfp", "docs", "etc", "manifest", "zor", "zor-as"};

constexpr const char* SUITE_NAME = "QVT-CC self test";
// Both report names are relative, so the files land in the directory the program is run from.
constexpr const char* XML_REPORT = "test_report.xml";
constexpr const char* TXT_REPORT = "test_report.txt";

// False for help, all, none, default and the blank row, which are words or layout rather than
// something to run.
bool has_function(const SelfTestOption* row) { return row->tests || row->setting; }

// The selection holds a row once however often it is named, so "verbose,verbose" raises the
// verbosity by one only.
void select_add(const SelfTestOption* row) { vec_addNotPresent(g_selftest.selection, row); }

// Removes the rows the name names: the row itself, and, once a group row
// matched, every row whose name begins with the name.
void select_remove(const char* name) {
    bool prefix = false;
    for (const SelfTestOption* row = SELFTEST_OPTIONS; row->name; ++row) {
        bool match = strcasecmp(row->name, name) == 0;
        if (!match && prefix) match = startsWithNoCase(row->name, name);
        if (!match) continue;
        vec_remove(g_selftest.selection, row);
        // The parts of a group stand above it in the table, so the walk has to start over to reach
        // them. For "-docs" the first pass stops at docs, and the second removes docs_readme,
        // docs_userguide and docs again. The prefix test keeps that second match from restarting
        // the walk without end.
        if (row->group && !prefix) {
            prefix = true;
            row = SELFTEST_OPTIONS;  // the walk goes on at the second row
        }
    }
}

// Words act in the order given: "default,-docs" leaves the documentation tests out, while
// "-docs,default" removes nothing and then adds them. The special words must match in exact case,
// but row names are compared without regard to case. A word that matches no row changes nothing.
void select_word(const char* word) {
    if (std::strcmp(word, "help") == 0) selftest_help();
    if (std::strcmp(word, "all") == 0) {
        // Groups are left out because their parts are already added one by one; with both, the
        // same tests would run twice.
        for (const SelfTestOption* row = SELFTEST_OPTIONS; row->name; ++row)
            if (has_function(row) && !row->group) select_add(row);
        return;
    }
    if (std::strcmp(word, "default") == 0) {
        for (const SelfTestOption* row = SELFTEST_OPTIONS; row->name; ++row)
            if (has_function(row) && row->isDefault && !row->group) select_add(row);
        return;
    }
    if (std::strcmp(word, "none") == 0) {
        vec_removeAll(g_selftest.selection);
        return;
    }
    if (word[0] == '-') {
        select_remove(word + 1);
        return;
    }
    // A leading plus is optional: "+docs" and "docs" select the same row.
    if (word[0] == '+') ++word;
    for (const SelfTestOption* row = SELFTEST_OPTIONS; row->name; ++row)
        if (strcasecmp(row->name, word) == 0) {
            select_add(row);
            return;
        }
}

Vector* single_test(const char* group, const char* name, TestFunction function, void* argument) {
    Vector* tests = vec_new();
    vec_add(tests, tsuite_newtest(group, name, function, argument));
    return tests;
}

// Moves the test cases of several lists into one vector. Only the partial vectors are destroyed;
// the cases themselves live on in the result.
Vector* joined(std::initializer_list<SelfTestListFunction> lists) {
    Vector* tests = vec_new();
    for (SelfTestListFunction list : lists) {
        Vector* part = list();
        vec_addAll(tests, part);
        vec_destroy(part);
    }
    return tests;
}

// ---- documentation tests --------------------------------------------------

enum : uintptr_t { DOC_README = 1, DOC_USERGUIDE = 2 };

// The argument is not an address but a set of bits carried in the pointer, so it must not be
// dereferenced.
void DocTest(TestCase* test) {
    auto bits = reinterpret_cast<uintptr_t>(test->argument);
    const char* docs = qvinstdir(QVINSTDIR_DOCS);
    if ((bits & DOC_README) && !findFileLike("readme", docs))
        tsuite_addTestFail(test, "documentation test", "failed README check",
                           "Could not find and README documentation");
    if ((bits & DOC_USERGUIDE) && !findFileLike("user_guide", docs))
        tsuite_addTestFail(test, "documentation test", "failed user guide check",
                           "Could not find and user guide documentation");
}

// ---- integrity tests ------------------------------------------------------

const char* version_dir() { return qvinstdir(QVINSTDIR_VERSION); }

// Null when the version directory is unknown; the tests that use it check for that before touching
// the file.
const char* manifest_path() {
    const char* dir = version_dir();
    return dir ? cache_pathJoin(dir, "manifest") : nullptr;
}

void integrity_fail(TestCase* test, const char* message, const char* output) {
    tsuite_addTestFail(test, "integrity test", message, output);
}

// Checks in three steps, so that the message tells a missing manifest from one that cannot be
// opened and from one that cannot be parsed. The list is read only to prove that it parses and is
// freed at once; no hashes are compared here.
void Manifest(TestCase* test) {
    const char* path = manifest_path();
    if (!path || !osdep_exists(path))
        return integrity_fail(test, "manifest check", "The manifest file could not be found");
    FILE* fp = std::fopen(path, "r");
    if (!fp) return integrity_fail(test, "manifest check", "The manifest file could not be opened");
    std::fclose(fp);
    Vector* list = shahash_readList(path, version_dir());
    if (!list) return integrity_fail(test, "manifest check", "The manifest file is corrupted");
    shahash_freeList(list);
}

// Gives one verdict for the whole list without naming a file; DetailedIntegrityTest gives one for
// each entry.
void QuickIntegrityTest(TestCase* test) {
    const char* path = manifest_path();
    if (!path || !shahash_verifyListFile(version_dir(), path))
        integrity_fail(test, "failed verification", "The integrity test did not successfully validate");
}

void DetailedIntegrityTest(TestCase* test) {
    auto* entry = static_cast<const ShaListEntry*>(test->argument);
    if (!entry) return integrity_fail(test, "failed verification", "The integrity test did not successfully validate");
    if (!shahash_checkFile(entry->hex, entry->path))
        integrity_fail(test, "failed verification", cache_sprintf("Hash did not match file for file: %s", entry->path));
}

// Looks at the top level of the version directory only. Each unexpected entry adds a failure of
// its own to the same test case, so all of them are named in one run.
void ExtraFiles(TestCase* test) {
    const char* dir = version_dir();
    DIR* d = dir ? opendir(dir) : nullptr;
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!selftest_expectedEntry(e->d_name))
            integrity_fail(test, "extraneous files", cache_sprintf("found unexpected file \"%s\"", e->d_name));
    }
    closedir(d);
}

// ---- the run --------------------------------------------------------------

TestSuite* build_suite() {
    TestSuite* suite = tsuite_new(SUITE_NAME);
    for (uint32_t i = 0; i < vec_size(g_selftest.selection); ++i) {
        auto* row = static_cast<const SelfTestOption*>(vec_elementAt(g_selftest.selection, i));
        if (row->setting) row->setting();
        if (!row->tests) continue;
        Vector* tests = row->tests();
        for (uint32_t j = 0; j < vec_size(tests); ++j)
            tsuite_addtest(suite, static_cast<TestCase*>(vec_elementAt(tests, j)));
        // The suite now holds the test cases, so only the vector that carried them is destroyed.
        vec_destroy(tests);
    }
    return suite;
}

// Batch wins over verbosity when both were chosen. Must be called after build_suite, which is what
// applies these settings.
int progress_level() {
    if (g_selftest.settings.batch) return TSUITE_BATCH;
    return g_selftest.settings.verbosity ? TSUITE_PROGRESS : TSUITE_SILENT;
}

// Writes the reports asked for; false when the XML report was asked and
// not written for a suite that had tests.
bool write_reports(TestSuite* suite) {
    bool ok = true;
    if (g_selftest.settings.xmlReport) {
        tsuite_writeJUnit(suite, XML_REPORT);
        if (osdep_exists(XML_REPORT))
            selftest_printf(stdout, "XML test report written to: %s\n", XML_REPORT);
        else if (suite->testCount > 0)
            ok = false;
    }
    if (g_selftest.settings.txtReport) {
        tsuite_failDetails(suite, TXT_REPORT);
        selftest_printf(stdout, "TXT test report written to: %s\n", TXT_REPORT);
    }
    return ok;
}

}  // namespace

const SelfTestOption* selftest_options() { return SELFTEST_OPTIONS; }
const SelfTestSettings* selftest_settings() { return &g_selftest.settings; }

// Empties the selection but keeps its vector for the next run, and puts the verbosity back to 0,
// which otherwise adds up from run to run.
void selftest_reset() {
    g_selftest.settings = {0, false, false, false};
    if (g_selftest.selection) vec_removeAll(g_selftest.selection);
    stbuild_reset();
}

// Prints nothing at verbosity 0. The default selection includes the verbose row, so a plain run
// prints, while a list such as "docs" alone stays silent. The flush makes progress show at once
// even when the output is a pipe.
void selftest_printf(FILE* stream, const char* format, ...) {
    if (g_selftest.settings.verbosity == 0) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stream, format, ap);
    va_end(ap);
    std::fflush(stream);
}

// The text goes through "%s" so that percent signs in it are printed and not read as conversions.
void selftest_output(const char* text) { selftest_printf(stdout, "%s", text); }

void selftest_setVerbose() { ++g_selftest.settings.verbosity; }
void selftest_setBatchVerbose() { g_selftest.settings.batch = true; }
void selftest_setXmlReport() { g_selftest.settings.xmlReport = true; }
void selftest_setTxtReport() { g_selftest.settings.txtReport = true; }

void selftest_help() {
    // Without this the verbosity could still be 0 and the listing would be swallowed by
    // selftest_printf.
    ++g_selftest.settings.verbosity;
    selftest_printf(stdout, "     %-25s %s\n\n", "Option", "Description");
    for (const SelfTestOption* row = SELFTEST_OPTIONS; row->name; ++row)
        selftest_printf(stdout, "  %s  %-25s %s\n", row->isDefault ? "*" : " ", row->name, row->description);
    selftest_printf(stdout, "\n\n");
    cleanup(0);
    std::exit(0);
}

// The returned vector is the shared selection, cleared by the next call, so the caller must not
// destroy it. A null or empty list means "default".
Vector* selftest_select(const char* list) {
    if (!g_selftest.selection) g_selftest.selection = vec_new();
    vec_removeAll(g_selftest.selection);
    if (!list || !*list) {
        select_word("default");
        return g_selftest.selection;
    }
    std::string words = list;
    size_t start = 0;
    // Empty words are skipped. For "docs,", of size 5, the first word ends at 4 and the next start
    // is 5; that last round finds an empty word and moves start to 6, which ends the loop.
    while (start <= words.size()) {
        size_t comma = words.find(',', start);
        if (comma == std::string::npos) comma = words.size();
        std::string word = words.substr(start, comma - start);
        if (!word.empty()) select_word(word.c_str());
        start = comma + 1;
    }
    return g_selftest.selection;
}

int selftest(const char* list) {
    QV_ENTER("selftest", "list=%s", list ? list : "(none)");
    selftest_select(list);
    // The order matters: selecting comes before building, and building applies the settings that
    // the next line and write_reports read.
    TestSuite* suite = g_selftest.suite = build_suite();
    tsuite_setVerbosity(progress_level());
    int failures = tsuite_run(suite, selftest_output);
    bool reported = write_reports(suite);
    // A failed test fails the run, so that a script or CI job that runs the
    // self tests sees it in the exit status.
    return failures > 0 || !reported ? 1 : 0;
}

// Points the program at the given installation, or keeps the current one when no path is given,
// then checks that it holds a compiler and writes its hash list. Returns 0 only when the list was
// written; the failures return 1 with a message on stderr, which is printed whatever the
// verbosity.
int selftest_selfinit(const char* path) {
    QV_ENTER("selftest_selfinit", "path=%s", path ? path : "(none)");
    ++g_selftest.settings.verbosity;
    const char* notFound = "A valid compiler installation could not be found at: %s\n";
    if (path && *path && qvinstdir_set(path) != 0) {
        std::fprintf(stderr, notFound, path);
        return 1;
    }
    const char* version = version_dir();
    const char* bin = qvinstdir(QVINSTDIR_BIN);
    const char* shown = path && *path ? path : (version ? version : "");
    if (!version || !bin) {
        std::fprintf(stderr, notFound, shown);
        return 1;
    }
    selftest_printf(stdout, "Compiler installation found at: %s\n", version);
    // The kind of installation is judged by the program file found in its bin folder and not by
    // the host, and it decides which path style the manifest is written in.
    bool backslash = osdep_exists(cache_pathJoin(bin, "qvt-cc.exe"));
    if (!backslash && !osdep_exists(cache_pathJoin(bin, "qvt-cc"))) {
        std::fprintf(stderr, notFound, shown);
        return 1;
    }
    selftest_printf(stdout, "Compiler installation identified as %swindows OS\n", backslash ? "" : "non-");
    selftest_printf(stdout, "Generating installation integrity hashes...");
    char* previous = getcwd(nullptr, 0);
    // The hash list is made for ".", so the current directory has to be the version directory
    // while it is written.
    if (chdir(version) != 0) {
        std::fprintf(stderr, "Could not change to directory: \"%s\"\n", version);
        std::free(previous);
        return 1;
    }
    const char* manifest = cache_pathJoin(version, "manifest");
    bool written =
        backslash ? shahash_writeList(SHAHASH_BACKSLASH_PATHS, ".", manifest) : shahash_writeListDefault(".", manifest);
    // The old directory is restored before the result is looked at, so a failed write leaves the
    // program where it started too. Failing to go back is only traced, since the manifest is
    // already done.
    if (previous && chdir(previous) != 0) QV_TRACEF("could not change back to \"%s\"", previous);
    std::free(previous);
    if (!written) {
        // The integrity tests and the verifier would check against a
        // missing or partial list: say so and fail.
        std::fprintf(stderr, "\nCompiler integrity hash file could not be saved to: %s\n", manifest);
        return 1;
    }
    selftest_printf(stdout, "done\n");
    selftest_printf(stdout, "Compiler integrity hash file saved to: %s\n", manifest);
    return 0;
}

// Both sides are lowered and the pattern may stand anywhere in the name, so "readme" finds
// "README.txt". Subdirectories are not searched, and a directory that is null or cannot be opened
// counts as holding no match.
bool findFileLike(const char* pattern, const char* directory) {
    DIR* d = directory ? opendir(directory) : nullptr;
    if (!d) return false;
    const char* wanted = cache_toLower(pattern);
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (std::strstr(cache_toLower(e->d_name), wanted)) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The fixed names must match exactly, so "Bin" is not expected, while the two fragments are looked
// for in any case and position, so "Uninstall.exe" is.
bool selftest_expectedEntry(const char* name) {
    for (const char* e : EXPECTED_ENTRIES)
        if (std::strcmp(name, e) == 0) return true;
    const char* lower = cache_toLower(name);
    return std::strstr(lower, "uninstall") || std::strstr(lower, "rollback");
}

Vector* stDocsReadme_tests() {
    return single_test("docs", "check if readme file exists", DocTest, reinterpret_cast<void*>(DOC_README));
}
Vector* stDocsUG_tests() {
    return single_test("docs", "check if user guide exists", DocTest, reinterpret_cast<void*>(DOC_USERGUIDE));
}
// Runs the two checks as separate test cases, so each is reported on its own.
Vector* stDocs_tests() { return joined({stDocsReadme_tests, stDocsUG_tests}); }

Vector* stIntegrityManifest_tests() {
    return single_test("integrity", "manifest file exists and can be read", Manifest, nullptr);
}
Vector* stIntegritySHA_tests() { return single_test("integrity", "SHA256 check", QuickIntegrityTest, nullptr); }
Vector* stIntegrityExtra_tests() {
    return single_test("integrity", "extraneous installation files", ExtraFiles, nullptr);
}
// Takes the quick hash check and not the detailed one, which has to be asked for by its own name
// or through "all".
Vector* stIntegrity_tests() {
    return joined({stIntegrityManifest_tests, stIntegritySHA_tests, stIntegrityExtra_tests});
}

// Reads the manifest while the suite is being built, because each entry becomes a test case of its
// own, named after the file without its folder. With no list to read, the result is an empty
// vector.
Vector* stIntegritySHAdetailed_tests() {
    Vector* tests = vec_new();
    const char* path = manifest_path();
    Vector* list = path ? shahash_readList(path, version_dir()) : nullptr;
    for (uint32_t i = 0; list && i < vec_size(list); ++i) {
        auto* entry = static_cast<ShaListEntry*>(vec_elementAt(list, i));
        // The tests keep their entries for the whole run.
        vec_add(tests, tsuite_newtest("integrity", cache_sprintf("SHA256 check %s", osdep_basename(entry->path)),
                                      DetailedIntegrityTest, entry));
    }
    // Only the vector goes; shahash_freeList is not used here because the entries are still needed
    // when the tests run.
    if (list) vec_destroy(list);
    return tests;
}
