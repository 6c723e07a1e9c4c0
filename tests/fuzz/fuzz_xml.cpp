// XML documents (device lists and the like): read, written back, freed.
#include "fuzz_support.h"
#include "uxml2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        FILE* in = fuzz_memStream(data, size);
        XmlNode* root = uxml_read(in);
        std::fclose(in);
        if (root) {
            uxml_write(root, fuzz_devNull());
            uxml_freeTree(root);
        }
    });
    return 0;
}
