// What the unit tests share: running a body or a program in a child with its
// output captured, a private scratch directory, reading and writing whole
// files, and the paths of the source, build and staged trees. It uses no
// module of the system, so that it stays independent of the code under test.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    int status;       // exit status; 128 + signal when killed, -1 when it could not start
    std::string out;  // standard output (with standard error when merged)
    std::string err;  // standard error when kept apart
};

// Runs `body` in a forked child with standard output and standard error
// gathered in order into `out`; the child ends with status 0 after the body
// unless the body ends it first (a fatal message through cleanup, say), so
// the parent's message engine and files are never touched.
ChildRun isolated(const std::function<void()>& body);

struct RunOptions {
    std::string cwd;               // directory to run in; empty: the current one
    std::vector<std::string> env;  // NAME=VALUE entries added to the environment
    bool merge = false;            // standard error into `out`, in order
    std::string input;             // standard input; empty: /dev/null
};

// Options with standard error merged into `out`.
inline RunOptions merged_output() {
    RunOptions o;
    o.merge = true;
    return o;
}

// Runs a program with fork and execve (no shell, no search of PATH):
// argument 0 is the path itself.
ChildRun run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& opt = {});

// A private directory, made at construction and removed with what it holds
// when the object goes (only by the process that made it: a forked child
// that exits leaves it to the parent).
class ScratchDir {
public:
    explicit ScratchDir(const char* tag = "qvtest");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string at(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    int owner_;
};

// The test program's own scratch directory, made on first use and removed at
// exit; children write into it too.
const std::string& scratch_dir();
// Writes `text` to `name` below the scratch directory, making the folders on
// the way; returns the file's path.
std::string write_temp(const std::string& name, const std::string& text);
// Writes a whole file; false when it cannot be written.
bool write_file(const std::string& path, const std::string& text);
// The whole file, bytes as they are; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The text split at line feeds (a last line without one counts).
std::vector<std::string> text_lines(const std::string& text);

// The trees of the build, from the test program's compile definitions.
std::string source_path(const std::string& rel);  // below the source tree
std::string binary_path(const std::string& rel);  // below the build tree
std::string staged_path(const std::string& rel);  // below the staged installation
