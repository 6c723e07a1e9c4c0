// ELF objects and archives through a whole standalone outliner run: the
// copies, every PA run's reading, outlining and rewriting, each failure
// reported as the program's top-level handlers report it.
#include "pa/Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The outliner's files are made in the current directory: a private one.
std::string g_dir;

void writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void removeDir()
{
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/qvfuzz_paXXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        std::abort();
    g_dir = tmpl;
    std::atexit(removeDir);
    // what the runs print is of no interest here
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
        dup2(null, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // the first byte chooses how the input is named: an object or an archive
    // by its name (the content decides what it is), the rest is the file
    bool asArchive = size > 0 && (data[0] & 1);
    const std::string name = asArchive ? "in.a" : "in.o";
    writeInput(name, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    pa::Context ctx;
    ctx.options.standalone = true;
    ctx.options.positional = {name};
    std::ostringstream warnings;
    pa::evaluateSettings(ctx, nullptr, warnings);
    ctx.config = std::make_unique<pa::PAConfig>();
    ctx.config->commandWords = ctx.options.positional;
    std::ostringstream report;
    try {
        pa::runStandalone(ctx, ctx.options.positional, {});
    } catch (...) {
        pa::reportFailure(std::current_exception(), report);
    }
    unlink(name.c_str());
    return 0;
}
