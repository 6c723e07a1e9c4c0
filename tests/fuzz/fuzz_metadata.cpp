// Program metadata files: read, and when accepted dumped and written back.
#include "fuzz_support.h"
#include "metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        FILE* in = fuzz_memStream(data, size);
        Metadata* md = md_new();
        if (md_read(md, in)) {
            md_dump(md, fuzz_devNull());
            md_write(md, fuzz_devNull());
        }
        md_destroy(md);
        std::fclose(in);
    });
    return 0;
}
