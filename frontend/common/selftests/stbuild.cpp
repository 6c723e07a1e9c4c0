// The build self tests: their test lists, the command line of one build,
// running it with its output captured, and the macro and library checks
// that judge what the build left behind.
#include "stbuild.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "alert.h"
#include "alloc.h"
#include "devices.h"
#include "fileid.h"
#include "manifest.h"
#include "options.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "shahash.h"
#include "strcache.h"
#include "tsuite.h"
#include "vector.h"

namespace {

// The paths outlive a single test: every run_build makes its own work directory, but the source
// file written by the first build is reused from wherever it was put. The C file serves both the
// Compile and the Vexa builds.
struct StBuildState {
    const char* asmFile;  // the shared assembler test file, or null
    const char* cFile;    // the shared C test file, or null
};

StBuildState g_stbuild = {nullptr, nullptr};

// Both texts are written with sizeof minus one as the length, so the terminating NUL of the
// literal stays out of the source file.
constexpr const char ASM_TEST_TEXT[] = "#include <qv.inc>\n\tpsect foo\n\tbar:\n\t\tnop\n\tend bar\n";
constexpr const char C_TEST_TEXT[] = "#include <qv.h>\n#include <stdio.h>\nint\nmain(void) {\n}\n\n";

constexpr const char* SAMPLE_DEVICES[] = {"16w724", "16w1330", "16w18320", "18w2410", "vexa8a16"};
// These are positions in SAMPLE_DEVICES, and the header documents the same order for
// stbuild_sampleDevice, so the array, these constants and that comment have to change together.
constexpr unsigned SAMPLE_A = 0, SAMPLE_B = 1, SAMPLE_C = 2, SAMPLE_D = 3, SAMPLE_E = 4;

// Vexa parts the build tests do not compile for.
constexpr const char* SKIPPED_CHIPS[] = {"vx8d16", "vx8e08", "vx4f08"};

constexpr const char* GROUP = "build";
constexpr const char* FAIL_TYPE = "build test";

// The kind of build picks the driver, the shared source file, the form of the output base and the
// wording of failures. The device family is a separate matter, kept in the spec's kind.
enum class Build { Assemble, Compile, Vexa };

// Takes over the vector, which may be null: stbuild_freeTests later destroys it along with the
// spec. Two specs must therefore not share one vector. The device name goes through the string
// cache, so the spec does not depend on the caller's copy.
BuildTestSpec* new_spec(uint32_t kind, const char* device, uint32_t standard, uint32_t mode, Vector* vector,
                        BuildChecker checker) {
    auto* spec = static_cast<BuildTestSpec*>(checked_calloc(sizeof(BuildTestSpec)));
    *spec = {kind, cache_string(device), standard, mode, vector, checker};
    return spec;
}

// The spec becomes the test's argument, which the test functions and checkers cast back to
// BuildTestSpec. A test with another kind of argument must not be given one of those functions.
void add_test(Vector* tests, const char* name, TestFunction function, BuildTestSpec* spec) {
    vec_add(tests, tsuite_newtest(GROUP, name, function, spec));
}

// Supported devices of the kinds in the mask, skipped ones left out.
Vector* devices_of(unsigned kinds) {
    // The result is a new vector even when no device list could be had, so callers can loop over
    // it and destroy it without a null check. In that case the build lists simply come out empty,
    // and devicesupport is the test that reports the missing list.
    Vector* chosen = vec_new();
    Vector* all = getDeviceList(DEVLIST_ALL);
    for (uint32_t i = 0; all && i < vec_size(all); ++i) {
        auto* device = static_cast<const char*>(vec_elementAt(all, i));
        if ((option_DeviceType(device) & kinds) && !skipChip(device)) vec_add(chosen, device);
    }
    // Only the vector goes away here. The chosen entries are the same pointers, so they rely on
    // the name strings living on beyond the list.
    if (all) vec_destroy(all);
    return chosen;
}

// Makes one test for each device of the Zor families. The format must hold exactly one %s for the
// device name, as in "C90 compile for device %s". The kind is asked for per device, because
// command_line and the failure texts treat the two families differently.
Vector* zor_tests(const char* format, TestFunction function, uint32_t standard) {
    Vector* tests = vec_new();
    Vector* devices = devices_of(DEVICE_ANY_ZOR);
    for (uint32_t i = 0; i < vec_size(devices); ++i) {
        auto* device = static_cast<const char*>(vec_elementAt(devices, i));
        add_test(tests, cache_sprintf(format, device), function,
                 new_spec(option_DeviceType(device), device, standard, STBUILD_BUILD, nullptr, nullptr));
    }
    vec_destroy(devices);
    return tests;
}

const char* zor_family(const BuildTestSpec* spec) { return spec->kind == DEVICE_ZOR ? "ZOR" : "ZOR18"; }
const char* standard_name(const BuildTestSpec* spec) { return spec->standard == STBUILD_C90 ? "C90" : "C99"; }

// ---- one build ------------------------------------------------------------

const char* driver_of(Build build) { return getDriverPath(build == Build::Assemble ? DRIVER_ZORAS : DRIVER_QVTCC); }

// Here the first text names only the family and the language, not the device as failure_message
// does, since a missing driver is no fault of one device.
void fail_noDriver(TestCase* test, Build build) {
    auto* spec = static_cast<BuildTestSpec*>(test->argument);
    if (build == Build::Assemble)
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("%s assemble", zor_family(spec)),
                           "Could not find zor-as driver");
    else if (build == Build::Compile)
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("%s compile", zor_family(spec)),
                           "Could not find qvt-cc driver");
    else
        tsuite_addTestFail(test, FAIL_TYPE, "VEXA compile", "Could not find qvt-cc driver");
}

// The standard is named only for Compile builds, for example "failed C90 compile for 16w724".
// Assemble and Vexa builds mention just the device.
const char* failure_message(TestCase* test, Build build) {
    auto* spec = static_cast<BuildTestSpec*>(test->argument);
    if (build == Build::Assemble) return cache_sprintf("failed to assemble for %s", spec->device);
    if (build == Build::Compile) return cache_sprintf("failed %s compile for %s", standard_name(spec), spec->device);
    return cache_sprintf("failed to compile for %s", spec->device);
}

const char* cannot_run_output(Build build) {
    return build == Build::Assemble ? "could not execute assembler" : "could not execute compiler";
}

// The shared test file of the build, written into the work directory when
// it does not exist (yet or any more).
const char* test_file(Build build, const char* workDir) {
    // This is a reference to the shared pointer, so the assignments below update the module state.
    // If writing fails, null is stored and the next build of this kind tries again.
    const char*& file = build == Build::Assemble ? g_stbuild.asmFile : g_stbuild.cFile;
    if (file && osdep_exists(file)) return file;
    if (build == Build::Assemble) {
        QV_TRACEF("Creating assembler test file in path: \"%s\"", workDir);
        file = data_to_file(workDir, ".sx", ASM_TEST_TEXT, sizeof ASM_TEST_TEXT - 1);
    } else {
        QV_TRACEF("Creating compiler test file in path: \"%s\"", workDir);
        file = data_to_file(workDir, ".c", C_TEST_TEXT, sizeof C_TEST_TEXT - 1);
    }
    return file;
}

// The name is copied into the string cache before the allocated one is freed, so callers never
// have to release it.
const char* new_tempName() {
    char* name = osdep_tempFile();
    if (!name) alert_fatal(2082 /* "can't create temporary file" */);
    const char* kept = cache_string(name);
    std::free(name);
    return kept;
}

// The output base of the build in the work directory.
const char* output_base(Build build, const char* workDir, const char* testFile) {
    // For a test file abc.sx the assembler gets the base "abc." with its dot kept, while for abc.c
    // a Compile build gets "abc". A Vexa build takes a fresh temporary name unrelated to its
    // source. The checkers add their own endings to this base, such as ".i" or ".parq".
    std::string name = osdep_basename(testFile);
    if (build == Build::Assemble) return cache_pathJoin(workDir, name.substr(0, name.rfind('.') + 1).c_str());
    if (build == Build::Compile) return cache_pathJoin(workDir, cache_stripExt(name.c_str()));
    return cache_pathJoin(workDir, osdep_basename(new_tempName()));
}

Vector* command_line(Build build, const BuildTestSpec* spec, const char* driver, const char* testFile,
                     const char* base) {
    // In replace mode the spec's vector is the entire command, driver included, and the test file
    // and base play no part in it. It is copied so that the spec keeps its own vector for
    // stbuild_freeTests. A spec in this mode without a vector falls through to the ordinary
    // command line.
    if (spec->mode == STBUILD_REPLACE && spec->vector) return vec_copy(spec->vector);
    Vector* argv = vec_new();
    auto add = [argv](const char* word) { vec_add(argv, cache_string(word)); };
    add(driver);
    add("-v");
    // As an example, a C90 Compile build of kind DEVICE_ZOR for 16w724 gives: driver, -v, -v,
    // -std=c90, -mcpu=16w724, -o with the base attached, then the test file. A Vexa build has a
    // single -v, no -std, and the test file ahead of the -o word.
    if (build == Build::Vexa) {
        add(cache_concat("-mcpu=", spec->device));
        add(testFile);
        add(cache_concat("-o", base));
    } else {
        add("-v");
        if (build == Build::Compile) add(spec->standard == STBUILD_C90 ? "-std=c90" : "-std=c99");
        add(cache_concat("-mcpu=", spec->device));
        if (spec->kind != DEVICE_ZOR) add("-mrom=default,0-100");
        add(cache_concat("-o", base));
        add(testFile);
    }
    // The extra arguments come after the test file. Null entries are passed over because the
    // spec's vector carries its own ending null, which would otherwise cut the command short in
    // the middle; the one real end is added below.
    if (spec->mode == STBUILD_APPEND && spec->vector)
        for (uint32_t i = 0; i < vec_size(spec->vector); ++i)
            if (auto* word = static_cast<const char*>(vec_elementAt(spec->vector, i))) add(word);
    vec_add(argv, nullptr);
    return argv;
}

// Runs one build from start to finish and records what went wrong on the test. A test with no
// failure added has passed. The checker's return value is not used here, so a checker has to
// report its findings through tsuite_addTestFail.
void run_build(TestCase* test, Build build) {
    auto* spec = static_cast<BuildTestSpec*>(test->argument);
    const char* driver = driver_of(build);
    // The driver is looked for before a directory or file is made, so an installation without it
    // leaves nothing behind in the temporary area.
    if (!driver || !osdep_exists(driver)) {
        QV_TRACEF(build == Build::Assemble ? "Could not execute assembler" : "QVT-CC driver not found");
        return fail_noDriver(test, build);
    }
    char* dir = osdep_tempDir();
    if (!dir) alert_fatal(2082 /* "can't create temporary file" */);
    const char* workDir = cache_string(dir);
    std::free(dir);
    // The source may lie in an earlier build's directory, but the output base always lies in this
    // build's own, so outputs of different devices do not meet even though their base names are
    // the same.
    const char* testFile = test_file(build, workDir);
    if (!testFile) return tsuite_addTestFail(test, FAIL_TYPE, failure_message(test, build), cannot_run_output(build));
    const char* base = output_base(build, workDir, testFile);
    QV_TRACEF("outfile is \"%s\"", base);
    Vector* argv = command_line(build, spec, driver, testFile, base);
    const char* contents = fileString(testFile, true);
    // The detail is added before the command is started, so the command line and the numbered
    // source are on record even when the child cannot be run.
    tsuite_addTestDetail(test, cache_sprintf("\ncommand line: %s\n-> test file (%s) contents:\n%s\n", vecString(argv),
                                             osdep_basename(testFile), contents ? contents : ""));
    QV_TRACEF("opening pipe to %s", static_cast<const char*>(vec_elementAt(argv, 0)));
    FILE* captured = osdep_popen_vecCommand(argv);
    if (!captured) {
        QV_TRACEF(build == Build::Assemble ? "Could not execute assembler" : "Could not execute compiler");
        return tsuite_addTestFail(test, FAIL_TYPE, failure_message(test, build), cannot_run_output(build));
    }
    // The output is read to its end before the pipe is closed. Waiting for the child first could
    // hang, as a child with a full pipe cannot finish until someone reads it.
    const char* output = fpString(captured, false);
    if (!output) output = "";
    QV_TRACEF("Output is as follows:");
    QV_TRACEF("%s", output);
    QV_TRACEF("^^^ END OF OUTPUT ^^^");
    // The checker runs before the exit status is known, so it must cope with a build that failed
    // and left no output files. Such a test can collect failures from both the checker and the
    // status test below.
    if (spec->checker) spec->checker(test, base, output);
    QV_TRACEF("closing pipe");
    int status = osdep_pclose(captured);
    if (status != 0) {
        QV_TRACEF(build == Build::Assemble ? "failed to assemble" : "Could not execute compiler");
        tsuite_addTestFail(test, FAIL_TYPE, failure_message(test, build), output);
    } else if (build == Build::Assemble) {
        QV_TRACEF("assembly passed");
    }
}

// ---- the library check ----------------------------------------------------

const char* qvtar_path() {
    const char* bin = qvinstdir(QVINSTDIR_BIN);
    if (!bin) return nullptr;
    return cache_pathJoin(bin, (osdep_osFlags() & SHAHASH_BACKSLASH_PATHS) ? "qvt-ar.exe" : "qvt-ar");
}

// Runs qvt-ar with the arguments: its captured text, or null when it could
// not be run; *status gets its exit status.
const char* run_librarian(const char* qvtar, const char* key, const char* library, const char* member, int* status) {
    FILE* captured = member ? osdep_popen(qvtar, key, library, member, static_cast<char*>(nullptr))
                            : osdep_popen(qvtar, key, library, static_cast<char*>(nullptr));
    // Null is kept for a librarian that did not start, and then the status is left untouched. One
    // that ran silently yields an empty string, so callers must test for null before they look at
    // the status.
    if (!captured) return nullptr;
    const char* text = fpString(captured, false);
    *status = osdep_pclose(captured);
    return text ? text : "";
}

// Steps 6 and 7 of the library check, in the p-code file's directory.
void extract_and_compare(TestCase* test, const char* device, const char* qvtar, const char* library, const char* pcode,
                         const char* kept, const char* created) {
    const char* failed = cache_sprintf("failed library extraction for %s", device);
    QV_TRACEF("Extracting parq file from library");
    int status = 0;
    const char* text = run_librarian(qvtar, "-x", library, nullptr, &status);
    if (!text) {
        QV_TRACEF("Could not extract from library");
        return tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed to extract from library for %s", device),
                                  "could not execute librarian");
    }
    if (status != 0) return tsuite_addTestFail(test, FAIL_TYPE, failed, created);
    QV_TRACEF("Comparing original parq file with extracted file");
    // The original was renamed to the kept name beforehand, so a file found under the p-code name
    // can only have come out of the library. Its existence is tested first, so a missing file
    // counts as a difference and is never hashed.
    if (!osdep_exists(pcode) || std::strcmp(sha256_pathHex(pcode), sha256_pathHex(kept)) != 0) {
        QV_TRACEF("file differ");
        return tsuite_addTestFail(test, FAIL_TYPE, failed, created);
    }
    QV_TRACEF("parq files match");
    // The three files are removed only after a match; each earlier return leaves them in the work
    // directory.
    unlink(pcode);
    unlink(kept);
    unlink(library);
}

}  // namespace

const char* stbuild_sampleDevice(unsigned index) {
    // The index is unsigned, so this one comparison covers every bad value: 4 gives the last
    // device and 5 gives null.
    return index < sizeof SAMPLE_DEVICES / sizeof *SAMPLE_DEVICES ? SAMPLE_DEVICES[index] : nullptr;
}

const char* stbuild_asmTestFile() { return g_stbuild.asmFile; }
const char* stbuild_cTestFile() { return g_stbuild.cFile; }
// Only the remembered paths are dropped; the files stay on disk. The next build writes new ones.
void stbuild_reset() { g_stbuild = {nullptr, nullptr}; }

// The list, its tests, the specs and the specs' vectors are all released, and a null list is
// accepted. Each test's argument is read before the test itself is freed. Do not pass lists whose
// arguments are something other than a BuildTestSpec or null.
void stbuild_freeTests(Vector* tests) {
    for (uint32_t i = 0; tests && i < vec_size(tests); ++i) {
        auto* test = static_cast<TestCase*>(vec_elementAt(tests, i));
        if (auto* spec = static_cast<BuildTestSpec*>(test->argument)) {
            if (spec->vector) vec_destroy(spec->vector);
            std::free(spec);
        }
        tsuite_freeTest(test);
    }
    if (tests) vec_destroy(tests);
}

bool skipChip(const char* device) {
    if (!device) return false;
    for (const char* skipped : SKIPPED_CHIPS)
        if (strcasecmp(device, skipped) == 0) return true;
    return false;
}

const char* data_to_file(const char* directory, const char* suffix, const char* data, uint32_t length) {
    if (!directory) {
        QV_TRACEF("no path given");
        return nullptr;
    }
    char* temp = osdep_tempFileSuffix(suffix);
    if (!temp) alert_fatal(2082 /* "can't create temporary file" */);
    // Only the last part of the temporary name is used, placed in the wanted directory, so the
    // file lands there and not in the system's temporary directory.
    const char* path = cache_pathJoin(directory, osdep_basename(temp));
    QV_TRACEF("creating temp file using extension \"%s\"; got \"%s\"", suffix ? suffix : "", path);
    std::free(temp);
    // The x mode makes fopen fail when the path already exists, so another file of the same name
    // is never overwritten.
    FILE* fp = std::fopen(path, "wx");
    if (!fp) {
        QV_TRACEF("Could not open temp file \"%s\" for writing", path);
        return nullptr;
    }
    // The close is checked as well as the write, because buffered data may reach the disk only
    // then and a full disk would show up there. A file that may be incomplete is deleted, so a
    // returned path always stands for the whole data.
    bool ok = std::fwrite(data, 1, length, fp) == length;
    if (std::fclose(fp) != 0 || !ok) {
        QV_TRACEF("Could not close temp file \"%s\"", path);
        unlink(path);
        return nullptr;
    }
    QV_TRACEF("successfully wrote data to tmpfile \"%s\"", path);
    return path;
}

Vector* vecCommand(const char* first, ...) {
    Vector* argv = vec_new();
    va_list ap;
    va_start(ap, first);
    // The words are read until the first null, so the caller must end the list with a null of
    // pointer type. A null first argument gives a vector with just the ending null.
    for (const char* arg = first; arg; arg = va_arg(ap, const char*)) {
        QV_TRACEF("Adding command: \"%s\"", arg);
        vec_add(argv, cache_string(arg));
    }
    va_end(ap);
    vec_add(argv, nullptr);
    return argv;
}

const char* vecString(const Vector* vector) {
    if (!vector) {
        QV_TRACEF("NULL command");
        return cache_string("");
    }
    std::string text;
    // Stops at the ending null of an argument vector: -v, -c, null becomes "-v -c " with the last
    // blank kept. Nothing is quoted, so the text is for reports and not for running.
    for (uint32_t i = 0; i < vec_size(vector); ++i) {
        auto* word = static_cast<const char*>(vec_elementAt(vector, i));
        if (!word) break;
        text += word;
        text += ' ';
    }
    QV_TRACEF("returning string: \"%s\"", text.c_str());
    return cache_string(text.c_str());
}

// Reads from the current position to the end and leaves the stream open for its owner to close;
// run_build still needs it for the exit status. The result passes through a C string, so a NUL
// byte in the data ends the text there.
const char* fpString(FILE* stream, bool numbered) {
    if (!stream) {
        QV_TRACEF("No file pointer given");
        return nullptr;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) text.append(buf, n);
    if (!numbered) return cache_string(text.c_str());
    std::string out;
    unsigned line = 1;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The newline stays with its line, and a last line without one is still counted. The text
        // "a\nb" becomes "1: a\n2: b", and an empty text stays empty because the loop never
        // starts.
        end = end == std::string::npos ? text.size() : end + 1;
        out += std::to_string(line++) + ": " + text.substr(start, end - start);
        start = end;
    }
    return cache_string(out.c_str());
}

const char* fileString(const char* path, bool numbered) {
    FILE* fp = path ? std::fopen(path, "rb") : nullptr;
    if (!fp) {
        QV_TRACEF("Could not open file \"%s\" for reading", path ? path : "");
        return nullptr;
    }
    const char* text = fpString(fp, numbered);
    if (std::fclose(fp) != 0) {
        QV_TRACEF("Could not close file \"%s\"", path);
        return nullptr;
    }
    return text;
}

// ---- test functions ------------------------------------------------------

void devicesupport(TestCase* test) {
    Vector* list = getDeviceList(DEVLIST_ALL);
    // A list that cannot be had and a list without entries are reported as separate failures. Only
    // the second one has a vector to destroy.
    if (!list) return tsuite_addTestFail(test, FAIL_TYPE, "failed device list", "Could not process deviceSupport.xml");
    if (vec_size(list) == 0)
        tsuite_addTestFail(test, FAIL_TYPE, "failed device list", "Could not find any supported devices");
    vec_destroy(list);
}

void ANYZORassemble(TestCase* test) { run_build(test, Build::Assemble); }
void ANYZORcompile(TestCase* test) { run_build(test, Build::Compile); }
void VEXAcompile(TestCase* test) { run_build(test, Build::Vexa); }

// Judges a preprocessor run. The result counts the macros found plus the include directories that
// exist: both macros and three directories give 5. Each miss adds its own failure and the
// remaining checks go on, except that without the search list there are no directories to check.
int check_macrox(TestCase* test, const char* base, const char* output) {
    auto* spec = static_cast<BuildTestSpec*>(test->argument);
    std::string text = output ? output : "";
    // The preprocessed text may have gone to the captured output, to the base itself or to the
    // base with .i, so whatever is there is joined and searched as one text.
    for (const char* file : {base, cache_concat(base, ".i")})
        if (osdep_exists(file) && !osdep_isDir(file))
            if (const char* more = fileString(file, false)) text += more;
    const char* device = spec->device;
    int passed = 0;
    for (const char* macro : {"__QVT__", "__QV"}) {
        QV_TRACEF("Searching output for macro \"%s\"", macro);
        if (text.find(cache_concat("#define ", macro)) == std::string::npos) {
            QV_TRACEF("Could not find macro in output");
            tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed predefined macros for %s", device),
                               cache_sprintf("%s not defined\n%s", macro, text.c_str()));
        } else {
            QV_TRACEF("Macro found in output");
            ++passed;
        }
    }
    QV_TRACEF("Searching output for include search paths");
    const std::string marker = "#include <...> search starts here:";
    size_t at = text.find(marker);
    if (at == std::string::npos) {
        QV_TRACEF("Include search paths not found");
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed include search path for %s", device),
                           cache_sprintf("no include search path found\n%s", text.c_str()));
        return passed;
    }
    // The pointer runs through the buffer of text, which must not be changed from here on.
    // Skipping white space removes the line end after the marker and the indent of the first path;
    // the same step at the end of the loop does so for each following line.
    const char* p = text.c_str() + at + marker.size();
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    while (*p) {
        const char* end = p + std::strcspn(p, "\r\n");
        std::string line(p, end);
        // The closing line of the list is recognised before the directory test, otherwise it would
        // be reported as a missing directory.
        if (line.find("End of search list") != std::string::npos) break;
        QV_TRACEF("Checking that include search path \"%s\" exists", line.c_str());
        if (osdep_isDir(line.c_str())) {
            QV_TRACEF("Include search path exists");
            ++passed;
        } else {
            QV_TRACEF("Include search path does not exists");
            tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed include search path for %s", device),
                               cache_sprintf("include search path does not exists: %s", line.c_str()));
        }
        p = end;
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
    return passed;
}

// Puts the compiled p-code file into a new library, moves the original aside, extracts it again
// and compares the two. Returns 1 on success and 0 otherwise.
int check_lib(TestCase* test, const char* base, const char* output) {
    auto* spec = static_cast<BuildTestSpec*>(test->argument);
    const char* device = spec->device;
    const char* pcode = cache_concat(base, ".parq");
    QV_TRACEF("Checking is parq file \"%s\" exists", pcode);
    // No failure is added for a missing p-code file. When the compiler itself failed, run_build
    // reports that from its exit status.
    if (!osdep_exists(pcode)) return 0;
    QV_TRACEF("parq file exists");
    const char* qvtar = qvtar_path();
    if (!qvtar || !osdep_exists(qvtar)) {
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("%s library test", device), "Could not find qvt-ar");
        return 0;
    }
    char* temp = osdep_tempFileSuffix(".a");
    if (!temp) alert_fatal(2082 /* "can't create temporary file" */);
    // The temporary file is wanted only for its unique name. Both that file and any namesake in
    // the target directory are removed, so the librarian starts a new library instead of adding to
    // an existing file.
    unlink(temp);
    const char* directory = cache_dirname(pcode);
    const char* library = cache_pathJoin(directory, osdep_basename(temp));
    std::free(temp);
    unlink(library);

    // The library is made from inside the p-code file's directory with the
    // file's own name: the librarian stores a module under the name it was
    // added by, and extracts nothing whose name leads out of the directory
    // it works in, so an absolute name would never come back out.
    char* previous = getcwd(nullptr, 0);
    struct Back {
        char* dir;
        ~Back() {
            if (dir && chdir(dir) != 0) QV_TRACEF("could not change back to \"%s\"", dir);
            std::free(dir);
        }
    } back{previous};
    if (chdir(directory) != 0) {
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed to create library for %s", device),
                           "could not execute librarian");
        return 0;
    }
    const char* member = osdep_basename(pcode);
    QV_TRACEF("Creating library file \"%s\" with parq file \"%s\"", library, pcode);
    // This vector serves only the report. The librarian is started below with the same words
    // passed one by one, so the two have to be kept in step.
    Vector* command = vecCommand(qvtar, "-r", library, member, static_cast<char*>(nullptr));
    tsuite_addTestDetail(test, cache_sprintf("\ncommand line: %s\n", vecString(command)));
    vec_destroy(command);
    int status = 0;
    const char* created = run_librarian(qvtar, "-r", library, member, &status);
    if (!created) {
        QV_TRACEF("Could not create library");
        tsuite_addTestFail(test, FAIL_TYPE, cache_sprintf("failed to create library for %s", device),
                           "could not execute librarian");
        return 0;
    }
    const char* failed = cache_sprintf("failed library creation for %s", device);
    // A zero exit status alone is not enough: the file written must also be recognised as a
    // library.
    if (status != 0 || fileid_is_library(library) != 2) {
        QV_TRACEF("Invalid/bad library created");
        tsuite_addTestFail(test, FAIL_TYPE, failed, created);
        return 0;
    }
    QV_TRACEF("Valid library was created");
    // For a base ending in abc, abc.parq becomes abc_orig.parq. The second test makes sure the old
    // name is really free, since a leftover there would pass for the extracted file.
    const char* kept = cache_sprintf("%s_orig.parq", base);
    if (std::rename(pcode, kept) != 0 || osdep_exists(pcode)) {
        QV_TRACEF("Could not rename original parq file \"%s\" to \"%s\"", pcode, kept);
        tsuite_addTestFail(test, FAIL_TYPE, failed, created);
        return 0;
    }
    extract_and_compare(test, device, qvtar, library, pcode, kept, created);
    (void)output;
    // The extraction step returns nothing, so its outcome is read from the failure recorded on the
    // test.
    return test->failureType ? 0 : 1;
}

// ---- test lists -----------------------------------------------------------

Vector* stBuildDeviceSupport_tests() {
    Vector* tests = vec_new();
    vec_add(tests, tsuite_newtest(GROUP, "deviceSupport.xml file exists and can be read", devicesupport, nullptr));
    return tests;
}

// The standard given here has no effect, because command_line adds -std only for Compile builds.
Vector* stBuildAssemble_tests() { return zor_tests("assemble for device %s", ANYZORassemble, STBUILD_C99); }
Vector* stBuildC90_tests() { return zor_tests("C90 compile for device %s", ANYZORcompile, STBUILD_C90); }
Vector* stBuildC99_tests() { return zor_tests("C99 compile for device %s", ANYZORcompile, STBUILD_C99); }

// Each row needs its own vecCommand, since the spec takes the vector over. The words are appended
// to the normal command line, turning the compile into a preprocessor run that lists the macros
// and the include search paths. Devices C and D have a row for each C standard.
Vector* stBuildMACROX_tests() {
    struct Row {
        unsigned device;
        uint32_t kind;
        uint32_t standard;
        const char* name;
        TestFunction function;
    };
    static constexpr Row ROWS[] = {
        {SAMPLE_A, DEVICE_ZOR, STBUILD_C99, "Check macros & search paths for %s", ANYZORcompile},
        {SAMPLE_B, DEVICE_ZOR, STBUILD_C99, "Check macros & search paths for %s", ANYZORcompile},
        {SAMPLE_C, DEVICE_ZOR, STBUILD_C99, "Check macros & C99 search paths for %s", ANYZORcompile},
        {SAMPLE_C, DEVICE_ZOR, STBUILD_C90, "Check macros & C90 search paths for %s", ANYZORcompile},
        {SAMPLE_D, DEVICE_ZOR, STBUILD_C99, "Check macros & C99 search paths for %s", ANYZORcompile},
        {SAMPLE_D, DEVICE_ZOR, STBUILD_C90, "Check macros & C90 search paths for %s", ANYZORcompile},
        {SAMPLE_E, DEVICE_VEXA, STBUILD_C99, "Check macros & search paths for %s", VEXAcompile},
    };
    Vector* tests = vec_new();
    for (const Row& row : ROWS) {
        const char* device = SAMPLE_DEVICES[row.device];
        add_test(tests, cache_sprintf(row.name, device), row.function,
                 new_spec(row.kind, device, row.standard, STBUILD_APPEND,
                          vecCommand("-dM", "-Wp,-v", "-E", static_cast<char*>(nullptr)), check_macrox));
    }
    return tests;
}

Vector* stBuildLib_tests() {
    Vector* tests = vec_new();
    // The added -c stops the build after the p-code file, which check_lib then looks for under the
    // output base with .parq.
    for (unsigned device : {SAMPLE_A, SAMPLE_B, SAMPLE_C, SAMPLE_D})
        add_test(tests,
                 cache_sprintf("Ensure objects can be added to/removed from libraries for %s", SAMPLE_DEVICES[device]),
                 ANYZORcompile,
                 new_spec(DEVICE_ZOR, SAMPLE_DEVICES[device], STBUILD_C99, STBUILD_APPEND,
                          vecCommand("-c", static_cast<char*>(nullptr)), check_lib));
    return tests;
}

Vector* stBuildVEXA_tests() {
    Vector* tests = vec_new();
    Vector* devices = devices_of(DEVICE_VEXA);
    for (uint32_t i = 0; i < vec_size(devices); ++i) {
        auto* device = static_cast<const char*>(vec_elementAt(devices, i));
        add_test(tests, cache_sprintf("compile for device %s", device), VEXAcompile,
                 new_spec(DEVICE_VEXA, device, STBUILD_C99, STBUILD_BUILD, nullptr, nullptr));
    }
    vec_destroy(devices);
    return tests;
}

Vector* stBuild_tests() {
    Vector* tests = vec_new();
    // The order here is the order of the tests in the combined list, starting with the device list
    // that the per-device lists are built from.
    for (Vector* (*list)() : {stBuildDeviceSupport_tests, stBuildAssemble_tests, stBuildC90_tests, stBuildC99_tests,
                              stBuildMACROX_tests, stBuildLib_tests, stBuildVEXA_tests}) {
        Vector* part = list();
        vec_addAll(tests, part);
        // Only the partial vector is destroyed. Its tests now belong to the combined list, and
        // stbuild_freeTests on that list releases them.
        vec_destroy(part);
    }
    return tests;
}
