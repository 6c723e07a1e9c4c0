// Argument text and @ files: the words of a text, and an @ file (which may
// name further @ files) expanded by the command-line reader.
#include "cmdline_argv.h"
#include "fuzz_support.h"
#include "getargs.h"
#include "vector.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        std::string text(reinterpret_cast<const char*>(data), size);
        getargs(text.c_str(), "prog");
        std::string path = fuzz_writeFile("args.txt", data, size);
        std::string at = "@" + path;
        char prog[] = "prog";
        char* argv[] = {prog, at.data(), nullptr};
        Vector* words = cmdline_argsFromArgv(2, argv, nullptr);
        if (words)
            vec_destroy(words);
    });
    return 0;
}
