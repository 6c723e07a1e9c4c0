// Installation manifests: the list reader, and the verifier over the
// scratch directory for manifests that only name files below it.
#include "fuzz_support.h"
#include "manifest.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        std::string path = fuzz_writeFile("manifest", data, size);
        shahash_freeList(shahash_readList(path.c_str(), nullptr));
        // a manifest naming files elsewhere would hash whatever the machine
        // holds there: only relative names inside the scratch are verified
        std::string text(reinterpret_cast<const char*>(data), size);
        if (text.find("*/") == std::string::npos && text.find(" /") == std::string::npos &&
            text.find("..") == std::string::npos && std::memchr(data, '\0', size) == nullptr)
            shahash_verifyListFile(fuzz_scratch().c_str(), path.c_str());
    });
    return 0;
}
