// Preprocessed linker scripts through the scanner and parser.
#include "fuzz_readers_support.h"
#include "lkrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        FILE* in = fuzz_memStream(data, size);
        LinkerCommandFile* lc = lkr_read(in, "fuzz.lkr");
        fclose(in);
        lkr_free(lc);
    });
    return 0;
}
