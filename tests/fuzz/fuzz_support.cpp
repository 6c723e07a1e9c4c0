// The program hooks and scratch space of the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

// The common library's exit routine: a fatal message, or the "too many
// errors" line, ends this input by unwinding to fuzz_one.
void cleanup(int status) { throw FuzzEnd{status}; }
const char* component_name = "fuzz";

namespace {

// The state of the harness, one record for the process.
struct FuzzState {
    std::string scratch;          // private directory for files of an input
    FILE* devNull = nullptr;      // where readers' output goes
    std::vector<bool> openBefore; // descriptors open when the input began
};
FuzzState g_fuzz;

constexpr int kFdSweep = 256;  // descriptors checked after each input

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_fuzz.scratch, ignored);
}

}  // namespace

const std::string& fuzz_scratch()
{
    if (g_fuzz.scratch.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvfuzzXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            std::abort();
        g_fuzz.scratch = buf.data();
        std::atexit(removeScratch);
    }
    return g_fuzz.scratch;
}

std::string fuzz_writeFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = fuzz_scratch() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    close(fd);
    return path;
}

FILE* fuzz_memStream(const uint8_t* data, size_t size)
{
    // fmemopen cannot take an empty buffer everywhere: an empty input is an
    // empty temporary file instead.
    if (size == 0)
        return std::fopen(fuzz_writeFile("empty", data, 0).c_str(), "rb");
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        std::abort();
    return f;
}

FILE* fuzz_devNull()
{
    if (!g_fuzz.devNull)
        g_fuzz.devNull = std::fopen("/dev/null", "w");
    return g_fuzz.devNull;
}

void fuzz_beginInput()
{
    g_fuzz.openBefore.assign(kFdSweep, false);
    for (int fd = 0; fd < kFdSweep; fd++)
        g_fuzz.openBefore[size_t(fd)] = fcntl(fd, F_GETFD) != -1;
}

void fuzz_endInput()
{
    for (int fd = 3; fd < kFdSweep; fd++)
        if (!g_fuzz.openBefore[size_t(fd)] && fcntl(fd, F_GETFD) != -1)
            close(fd);
}
