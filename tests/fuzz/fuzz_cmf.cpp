// Linker CMF files, then the function ranges of every symbol (the split
// chains included) and the unused classes.
#include "fuzz_readers_support.h"
#include "reports.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        const std::string path = fuzz_writeFile("prog.cmf", data, size);
        symt_reset();
        cmf_open(path.c_str());
        // Labels to ask about: every word of the input that is a symbol.
        std::string text(reinterpret_cast<const char*>(data), size);
        for (size_t i = 0; i < text.size();) {
            size_t e = text.find_first_of(" \n", i);
            if (e == std::string::npos) e = text.size();
            std::string w = text.substr(i, e - i);
            if (!w.empty() && cmf_symbol(w.c_str())) cmf_function_size(w.c_str());
            i = e + 1;
        }
        Vector* u = cmf_unused_classes();
        vec_destroy(u);
        cmf_free();
    });
    return 0;
}
