// sanctor: its options, the manifest generation, the check split into
// ranges of lines run by copies of this program, and the range check that
// each copy (or a single-task run) performs.
#include "sanctor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "cmdline_argv.h"
#include "manifest.h"
#include "osdep.h"
#include "osdep_out.h"
#include "qvdebug.h"
#include "optable.h"
#include "shahash.h"
#include "strcache.h"
#include "vector.h"

namespace {

// What the command line asked for.
struct SanctorArgs {
    const char* manifest = nullptr;                        // --manifest=, absolute
    const char* instdir = nullptr;                         // --instdir=, absolute
    int verbosity = 1;                                     // raised by -v; --check= and --digest= set 0
    int tasks = -1;                                        // --tasks=; -1: worked out from the processors
    bool generate = false;                                 // -g
    bool check = false;                                    // -c
    bool rangeCheck = false;                               // --check= given: a copy over one range
    SanctorRange range = {-1, uint32_t(-1), uint32_t(-1)};  // --check='s range
    // A copy of a generating run: the range of the file list it digests, the
    // list (NUL-ended paths) and the file its digests go to, one line each.
    bool digest = false;                                         // --digest= given
    SanctorRange digestRange = {-1, uint32_t(-1), uint32_t(-1)};  // --digest='s range
    const char* list = nullptr;                                  // --list=
    const char* digestOut = nullptr;                             // --out=
};
SanctorArgs g_args;

// Runs with the installation directory as the current directory and goes
// back to the previous one when done.
class InstallDir {
public:
    explicit InstallDir(const char* dir) {
        previous_ = osdep_getcwd();
        if (!previous_ || ::chdir(dir) != 0) {
            QV_TRACEF("Could not change to directory: \"%s\"", dir);
            return;
        }
        QV_TRACEF("Working directory changed to \"%s\"", dir);
        entered_ = true;
    }
    ~InstallDir() {
        back();
        std::free(previous_);
    }
    bool entered() const { return entered_; }
    // False when the previous directory cannot be entered again.
    bool back() {
        if (!entered_) return true;
        entered_ = false;
        if (::chdir(previous_) != 0) {
            QV_TRACEF("Could not change to directory: \"%s\"", previous_);
            return false;
        }
        QV_TRACEF("Working directory changed to \"%s\"", previous_);
        return true;
    }
    InstallDir(const InstallDir&) = delete;
    InstallDir& operator=(const InstallDir&) = delete;

private:
    char* previous_ = nullptr;
    bool entered_ = false;
};

bool instdir_exists(const char* dir) {
    if (dir && osdep_isDir(dir)) return true;
    QV_TRACEF("Given installation path \"%s\" does not exist", dir ? dir : "");
    return false;
}

const char* manifest_path(const char* manifest, const char* instdir) {
    return manifest ? manifest : cache_pathJoin(instdir, "manifest");
}

// The manifest for reading (binary: its byte offsets split the work), or
// null after the trace line.
FILE* open_manifest(const char* manifest) {
    FILE* f = std::fopen(manifest, "rb");
    if (!f) QV_TRACEF("Could not open manifest file \"%s\"", manifest);
    return f;
}

const char* absolute(const char* path) { return cache_take(osdep_absPath(path), path); }

// "--check=offset,first,last"; false without two commas.
bool parse_range(const char* text, SanctorRange* range) {
    const char* c1 = std::strchr(text, ',');
    const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    if (!c2) return false;
    range->offset = std::strtoll(text, nullptr, 10);
    range->first = uint32_t(std::strtoul(c1 + 1, nullptr, 10));
    range->last = uint32_t(std::strtoul(c2 + 1, nullptr, 10));
    return true;
}

void opt_generate(SanctorArgs& a, OptWord&) {
    a.generate = true;
    QV_TRACEF("Got generate option");
}
void opt_check(SanctorArgs& a, OptWord&) {
    a.check = true;
    QV_TRACEF("Got check option");
}
void opt_verbose(SanctorArgs& a, OptWord&) {
    ++a.verbosity;
    QV_TRACEF("Got verbose option");
}
void opt_help(SanctorArgs&, OptWord&) {
    sanctor_usage();
    cleanup(0);
}
void opt_manifest(SanctorArgs& a, OptWord& w) {
    a.manifest = absolute(w.value);
    QV_TRACEF("Manifest file set to \"%s\"", a.manifest);
}
void opt_instdir(SanctorArgs& a, OptWord& w) {
    a.instdir = absolute(w.value);
    QV_TRACEF("Install directory set to \"%s\"", a.instdir);
}
void opt_tasks(SanctorArgs& a, OptWord& w) {
    a.tasks = int(std::strtol(w.value, nullptr, 10));
    QV_TRACEF("Got task limit option for %d tasks", a.tasks);
}
void opt_digest(SanctorArgs& a, OptWord& w) {
    if (!parse_range(w.value, &a.digestRange)) {
        std::fprintf(stderr, "Invalid syntax for option: --digest\n");
        cleanup(1);
    }
    a.digest = true;
    a.verbosity = 0;
}
void opt_list(SanctorArgs& a, OptWord& w) { a.list = cache_string(w.value); }
void opt_digest_out(SanctorArgs& a, OptWord& w) { a.digestOut = cache_string(w.value); }
void opt_range(SanctorArgs& a, OptWord& w) {
    if (!parse_range(w.value, &a.range)) {
        QV_TRACEF("Invalid syntax for --check option");
        std::fprintf(stderr, "Invalid syntax for option: --check\n");
        cleanup(1);
    }
    a.rangeCheck = true;
    a.verbosity = 0;
    QV_TRACEF("Got range check option; Start position: %" PRId64 ", start line: %u, end line: %u", a.range.offset,
              a.range.first, a.range.last);
}

// Every spelling exactly as written; any other word is passed over.
constexpr OptRow<SanctorArgs> kRows[] = {
    {"-g", OPTK_EXACT, 0, opt_generate},          {"-c", OPTK_EXACT, 0, opt_check},
    {"-v", OPTK_EXACT, 0, opt_verbose},           {"-h", OPTK_EXACT, 0, opt_help},
    {"--help", OPTK_EXACT, 0, opt_help},          {"--manifest=", OPTK_PREFIX, 0, opt_manifest},
    {"--instdir=", OPTK_PREFIX, 0, opt_instdir},  {"--tasks=", OPTK_PREFIX, 0, opt_tasks},
    {"--digest=", OPTK_PREFIX, 0, opt_digest},    {"--list=", OPTK_PREFIX, 0, opt_list},
    {"--out=", OPTK_PREFIX, 0, opt_digest_out},   {"--check=", OPTK_PREFIX, 0, opt_range},
};

void parse_options(Vector* args) {
    for (uint32_t i = 0; i < vec_size(args); ++i)
        optable_take(g_args, kRows, static_cast<const char*>(vec_elementAt(args, i)));
}

[[noreturn]] void usage_error(const char* trace, const char* message) {
    QV_TRACEF("%s", trace);
    sanctor_usage();
    std::fflush(stdout);
    std::fputs(message, stderr);
    cleanup(1);
    std::exit(1);
}

// The trace file of a copy: next to this run's own trace file.
const char* copy_trace_path(const SanctorRange& r) {
    const char* name = cache_sprintf("sanctor_%u-%u.out", r.first, r.last);
    const char* own = qvdebug_outPath();
    const char* dir = own ? cache_dirname(own) : nullptr;
    return dir && *dir && std::strcmp(dir, ".") != 0 ? cache_pathJoin(dir, name) : name;
}

// Starts one copy with the words after its program path, and the trace
// setting of the range when this run is traced: its process id, or -1 when
// no process could be made.
pid_t start_copy(const char* self, std::vector<std::string> words, const SanctorRange& r) {
    words.insert(words.begin(), self);
    if (cmdline_flags()) words.push_back(cache_sprintf("--qvdebug=on,out:%s", copy_trace_path(r)));
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(self, argv.data());
        // Not this process's clean-up to run: the temporary files and the
        // trace belong to the parent.
        ::_exit(1);
    }
    return pid;
}

// The words of one copy, given its range.
using CopyWords = std::vector<std::string> (*)(const SanctorRange& r, size_t index);

// Starts one copy per range, in order, then waits for every one of them:
// true when all ran and exited with 0. The same workers serve the check
// and the generation.
bool run_copies(const std::vector<SanctorRange>& ranges, CopyWords words) {
    char* self = osdep_programPath();
    if (!self) return false;
    std::vector<pid_t> children;
    bool ok = true;
    for (size_t i = 0; i < ranges.size(); ++i) {
        pid_t pid = start_copy(self, words(ranges[i], i), ranges[i]);
        if (pid < 0) {
            // The lines of this range go undone: the run has failed.
            ok = false;
            break;
        }
        QV_TRACEF("Starting process %d", int(pid));
        children.push_back(pid);
    }
    std::free(self);
    for (pid_t pid : children) {
        QV_TRACEF("Waiting for process %d to finish", int(pid));
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got != pid || status != 0) {
            QV_TRACEF("Process %d did not successfully finish its range", int(pid));
            ok = false;
        } else {
            QV_TRACEF("Process %d successfully finished its range", int(pid));
        }
    }
    return ok;
}

// The task count for n lines or files, traced.
uint32_t task_count(uint32_t n) {
    int cpus = osdep_cpuCount(1);
    if (g_args.tasks >= 1)
        QV_TRACEF("Number of cores set by --tasks to %d", g_args.tasks);
    else
        QV_TRACEF("Number of cores detected is: %d", cpus);
    uint32_t tasks = sanctor_taskCount(n, g_args.tasks, cpus);
    QV_TRACEF("Adjusted number of cores is: %u", tasks);
    return tasks;
}

// ---- generation by copies ------------------------------------------------
// The parent lists the files in walk order into a file of NUL-ended paths;
// each copy digests one range of it into a file of its own, one hex line
// per path; the parent then writes the manifest lines in walk order.

struct DigestJob {
    const char* dir;   // private temporary directory of the run
    const char* list;  // the paths, NUL-ended
};
DigestJob g_job;

std::vector<std::string> digest_words(const SanctorRange& r, size_t index) {
    return {cache_sprintf("--instdir=%s", g_args.instdir), cache_sprintf("--list=%s", g_job.list),
            cache_sprintf("--out=%s/digests-%zu", g_job.dir, index),
            cache_sprintf("--digest=%" PRId64 ",%u,%u", r.offset, r.first, r.last)};
}

// Writes the paths NUL-ended; their start offsets (and the end) go to
// `offsets`. False when the list cannot be written.
bool write_path_list(Vector* opened, const char* path, std::vector<int64_t>& offsets) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    offsets.assign(1, 0);
    bool ok = true;
    for (uint32_t i = 0; i < vec_size(opened); ++i) {
        const char* p = static_cast<const char*>(vec_elementAt(opened, i));
        size_t n = std::strlen(p) + 1;
        ok = ok && std::fwrite(p, 1, n, f) == n;
        offsets.push_back(offsets.back() + int64_t(n));
    }
    return std::fclose(f) == 0 && ok;
}

// Reads copy k's digests into the entries of its range; false when the
// file does not hold one digest per path of the range.
bool take_digests(Vector* entries, const SanctorRange& r, size_t k) {
    FILE* f = std::fopen(cache_sprintf("%s/digests-%zu", g_job.dir, k), "r");
    if (!f) return false;
    uint32_t n = vec_size(entries), at = r.first;
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t len;
    bool ok = true;
    while (ok && (len = ::getline(&line, &cap, f)) >= 0) {
        ok = at <= r.last && at < n && len == 65 && line[64] == '\n';
        if (ok) static_cast<ShaListEntry*>(vec_elementAt(entries, at++))->hex = cache_substring(line, 64);
    }
    std::free(line);
    std::fclose(f);
    return ok && at == std::min(r.last + 1, n);
}

bool digest_by_copies(Vector* entries, Vector* opened, uint32_t tasks) {
    char* dir = osdep_tempDir();
    if (!dir) return false;
    g_job.dir = cache_string(dir);
    g_job.list = cache_pathJoin(dir, "files");
    std::free(dir);
    std::vector<int64_t> offsets;
    if (!write_path_list(opened, g_job.list, offsets)) return false;
    std::vector<SanctorRange> ranges = sanctor_ranges(offsets, tasks);
    bool ok = run_copies(ranges, digest_words);
    for (size_t k = 0; ok && k < ranges.size(); ++k) ok = take_digests(entries, ranges[k], k);
    return ok;
}

void digest_here(Vector* entries, Vector* opened) {
    for (uint32_t i = 0; i < vec_size(entries); ++i)
        static_cast<ShaListEntry*>(vec_elementAt(entries, i))->hex =
            sha256_pathHex(static_cast<const char*>(vec_elementAt(opened, i)));
}

// One copy's work: the digests of its range of the list, in order.
int digest_range(const char* list, const char* instdir, const SanctorRange& r, const char* out) {
    if (!list || !out || !instdir_exists(instdir)) return 0;
    InstallDir in(instdir);
    if (!in.entered()) return 0;
    FILE* f = std::fopen(list, "rb");
    if (!f) return 0;
    if (r.offset >= 1 && std::fseek(f, long(r.offset), SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    FILE* o = std::fopen(out, "w");
    bool ok = o != nullptr;
    char* path = nullptr;
    std::size_t cap = 0;
    for (uint64_t count = r.offset >= 1 ? r.first : 0; ok && count <= r.last; ++count) {
        if (::getdelim(&path, &cap, '\0', f) < 0) break;
        if (count >= r.first) ok = std::fprintf(o, "%s\n", sha256_pathHex(path)) > 0;
    }
    std::free(path);
    std::fclose(f);
    if (o && std::fclose(o) != 0) ok = false;
    return ok && in.back() ? 1 : 0;
}

// The manifest and directory the check's copies are given.
struct CheckJob {
    const char* manifest;
    const char* instdir;
};
CheckJob g_checkJob;

std::vector<std::string> check_words(const SanctorRange& r, size_t) {
    return {cache_sprintf("--manifest=%s", g_checkJob.manifest), cache_sprintf("--instdir=%s", g_checkJob.instdir),
            cache_sprintf("--check=%" PRId64 ",%u,%u", r.offset, r.first, r.last)};
}

}  // namespace

const char* sanctor_version() { return cache_sprintf("%d.%02d", 2, 32); }

void sanctor_usage() {
    static constexpr const char* rows[][2] = {
        {"-g", "Generate a manifest containing hashes of files found under the directory specified by --instdir"},
        {"-c", "Check a manifest containing hashes of files found under the directory specified by --instdir"},
        {"-v", "Turn on verbose (default is on)"},
        {"-h", "Display this help text"},
        {"--manifest=<argument>", "The path to the manifest file"},
        {"--instdir=<argument>", "The top-level directory where under the files to be verified or hashed exist"},
        {"--tasks=<argument>",
         "Specify how many parallel tasks should be used. If not specified, it will be calculated automatically"},
        {"--help", "Display this help text"},
    };
    std::printf("Korvel Sanctor V%s\n\nOptions:\n", sanctor_version());
    for (const auto& r : rows) std::printf("  %-25s    %s\n", r[0], r[1]);
    std::printf("\n\nExample usage:\n");
    std::printf("  To generate a new manifest file named \"foo\" for the files under the directory \"bar\", use;\n");
    std::printf("    sanctor -v -g --manifest=foo --instdir=bar\n\n");
    std::printf("  To check hashes in manifest file \"foo\" against the files under the directory \"bar\", use;\n");
    std::printf("    sanctor -v -c --manifest=foo --instdir=bar\n\n");
}

uint32_t sanctor_taskCount(uint32_t lines, int tasksOption, int cpus) {
    uint32_t t;
    if (tasksOption >= 1) {
        t = uint32_t(tasksOption);
    } else {
        uint32_t c = cpus < 1 ? 1u : uint32_t(cpus);
        t = c <= 1 ? c : 4 * c;
        // Every copy gets more than 100 lines where the manifest allows it;
        // a manifest with no more lines than copies is checked whole.
        while (t >= 2 && lines / t <= 100) --t;
    }
    // Each copy needs a line of its own; the first copy takes one more.
    if (t >= lines) t = lines > 1 ? lines - 1 : 1;
    return t;
}

std::vector<SanctorRange> sanctor_ranges(const std::vector<int64_t>& offsets, uint32_t tasks) {
    std::vector<SanctorRange> out;
    uint32_t n = offsets.empty() ? 0 : uint32_t(offsets.size() - 1);
    if (tasks <= 1 || tasks >= n) {
        out.push_back({0, 0, n});
        return out;
    }
    uint32_t per = n / tasks;
    uint32_t last = per;
    out.push_back({0, 0, per});
    for (uint32_t i = 1; i < tasks; ++i) {
        uint32_t first = last + 1;
        last = (i == tasks - 1) ? n : last + per;
        out.push_back({offsets[first], first, last});
    }
    return out;
}

namespace {
// Whether the file at path holds a manifest (or nothing): its first line is
// a digest line, 64 hex digits, a blank and '*'.
bool holds_manifest(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return true;
    char line[70] = {};
    const bool empty = !std::fgets(line, sizeof line, f);
    std::fclose(f);
    if (empty) return true;
    size_t n = 0;
    while (n < 64 && std::isxdigit(static_cast<unsigned char>(line[n]))) n++;
    return n == 64 && line[64] == ' ' && line[65] == '*';
}

// A manifest written over a file of the installation would destroy the file
// it leaves out of the list: refused unless that file is an earlier manifest.
void refuse_manifest_over_installation_file(const char* manifest, const char* instdir) {
    char* dir = realpath(instdir, nullptr);
    char* file = realpath(manifest, nullptr);
    const bool inside = dir && file && std::strncmp(file, dir, std::strlen(dir)) == 0 && file[std::strlen(dir)] == '/';
    std::free(dir);
    std::free(file);
    if (inside && osdep_isRegularOrNew(manifest) && !holds_manifest(manifest))
        alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, manifest, manifest);
}
}  // namespace

int generate_manifest(const char* manifest, const char* instdir) {
    QV_ENTER("generate_manifest", nullptr);
    if (!instdir_exists(instdir)) return 0;
    manifest = manifest_path(manifest, instdir);
    refuse_manifest_over_installation_file(manifest, instdir);
    if (g_args.verbosity) std::printf("Generating manifest \"%s\" for installation \"%s\"\n", manifest, instdir);
    QV_TRACEF("Generate manifest \"%s\" for installation \"%s\"", manifest, instdir);
    InstallDir in(instdir);
    if (!in.entered()) return 0;
    // The files are listed first and digested by as many copies as a
    // check of as many lines would use.
    Vector* opened = vec_new();
    Vector* entries = shahash_listFiles(osdep_osFlags(), ".", manifest, opened);
    uint32_t tasks = task_count(vec_size(entries));
    bool digested = true;
    if (tasks == 1)
        digest_here(entries, opened);
    else
        digested = digest_by_copies(entries, opened, tasks);
    bool written = digested && shahash_writeEntries(entries, manifest);
    shahash_freeList(entries);
    vec_destroy(opened);
    if (!in.back()) return 0;
    if (!written) {
        QV_TRACEF("Could not generate manifest");
        return 0;
    }
    QV_TRACEF("Compiler integrity hash file saved to: %s\n", manifest);
    return 1;
}

int check_manifest_range(const char* manifest, const char* instdir, int64_t offset, uint32_t first, uint32_t last) {
    QV_ENTER("check_manifest_range", nullptr);
    if (!instdir_exists(instdir)) return 0;
    manifest = manifest_path(manifest, instdir);
    QV_TRACEF("Performing partial check of manifest \"%s\" for installation \"%s\"", manifest, instdir);
    InstallDir in(instdir);
    if (!in.entered()) return 0;
    FILE* f = open_manifest(manifest);
    if (!f) return 0;
    uint64_t count = 0;
    if (offset >= 1) {
        QV_TRACEF("Starting line is %u. Seek to manifest start position: %" PRId64, first, offset);
        if (std::fseek(f, long(offset), SEEK_SET) != 0) {
            std::fclose(f);
            return 0;
        }
        count = first;
    }
    QV_TRACEF("Reading manifest from line %u to line %u", first, last);
    std::vector<std::string> kept;
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t len;
    while (count <= last && (len = ::getline(&line, &cap, f)) >= 0) {
        if (count >= first) kept.emplace_back(line, std::size_t(len));
        ++count;
    }
    std::free(line);
    std::fclose(f);
    if (kept.empty()) {
        QV_TRACEF("ERROR: no data was read from the manifest");
        return 0;
    }
    for (const std::string& l : kept) {
        std::size_t blank = l.find(' ');
        if (blank == std::string::npos) {
            QV_TRACEF("Manifest data was malformed");
            return 0;
        }
        const char* hex = cache_string(l.substr(0, blank).c_str());
        const char* path = cache_trim(l.c_str() + blank + 1);
        if (*path == '*') ++path;
        if (!shahash_checkFile(hex, path)) {
            QV_TRACEF("File \"%s\" did not verify against manifest hash.", path);
            return 0;
        }
    }
    QV_TRACEF("All hashes in the range verified correctly");
    return in.back() ? 1 : 0;
}

int check_manifest(const char* manifest, const char* instdir) {
    QV_ENTER("check_manifest", nullptr);
    if (!instdir_exists(instdir)) return 0;
    manifest = manifest_path(manifest, instdir);
    if (g_args.verbosity) std::printf("Checking manifest \"%s\" for installation \"%s\"\n", manifest, instdir);
    std::vector<int64_t> offsets = {0};
    {
        InstallDir in(instdir);
        if (!in.entered()) return 0;
        FILE* f = open_manifest(manifest);
        if (!f) return 0;
        char* line = nullptr;
        std::size_t cap = 0;
        while (::getline(&line, &cap, f) >= 0) offsets.push_back(int64_t(std::ftell(f)));
        std::free(line);
        std::fclose(f);
        if (!in.back()) return 0;
    }
    uint32_t n = uint32_t(offsets.size() - 1);
    uint32_t tasks = task_count(n);
    if (tasks == 1) {
        QV_TRACEF("Only 1 core available, doing manifest directly...");
        return check_manifest_range(manifest, instdir, 0, 0, n);
    }
    QV_TRACEF("Each core will do %u hashes", n / tasks);
    g_checkJob = {manifest, instdir};
    bool ok = run_copies(sanctor_ranges(offsets, tasks), check_words);
    QV_TRACEF("Hash verification %s", ok ? "passed" : "failed");
    return ok ? 1 : 0;
}

void sanctor_main(int argc, char** argv) {
    signals_install();
    Vector* args = cmdline_argv(argc, argv);
    if (alert_failed()) cleanup(1);  // an argument file not read whole (917)
    QV_ENTER("main", nullptr);
    parse_options(args);
    if (g_args.digest) {
        int ok = digest_range(g_args.list, g_args.instdir, g_args.digestRange, g_args.digestOut);
        cleanup(ok ? 0 : 1);
    }
    if (!g_args.instdir)
        usage_error("Installation directory was not specified",
                    "Missing installation directory. Please specify the tool path with the option: --instdir=path\n");
    if (g_args.generate && g_args.check)
        usage_error("Both the generate and check options were given",
                    "Both the generate -g and check -c options were provided. Only one can be accepted\n");
    if (!g_args.generate && !g_args.check && !g_args.rangeCheck)
        usage_error("No generate/check/range check option was given",
                    "Missing generate -g or check -c options. One of them must be provided\n");
    if (g_args.generate) {
        if (!generate_manifest(g_args.manifest, g_args.instdir)) {
            QV_TRACEF("Could not create manifest");
            std::fprintf(stderr, "There was a problem generating the manifest file\n");
            cleanup(1);
        }
        QV_TRACEF("Manifest was successfully created");
        if (g_args.verbosity) std::printf("Manifest file successfully created\n");
        cleanup(0);
    }
    int status = 0;
    if (g_args.check) status = check_manifest(g_args.manifest, g_args.instdir) ? 0 : 1;
    if (g_args.rangeCheck)
        status = check_manifest_range(g_args.manifest, g_args.instdir, g_args.range.offset, g_args.range.first, g_args.range.last) ? 0 : 1;
    QV_TRACEF("Verification %s", status == 0 ? "passed" : "failed");
    if (g_args.verbosity) std::printf("Verification %s\n", status == 0 ? "passed" : "failed");
    cleanup(status);
    std::exit(status);
}
