// weavel's inputs: a preprocessed source (its line markers build the source
// map) and a p-code file (its line markers pull the stored lines in), then
// the same bytes numbered as a C file into a listing. A NUL byte splits the
// input into the source and the p-code.
#include "fuzz_support.h"
#include "weavel.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        size_t srcSize = cut ? size_t(cut - data) : size;
        const uint8_t* pcode = cut ? cut + 1 : data;
        size_t pcodeSize = cut ? size - srcSize - 1 : size;
        weavel_reset();
        weavel.source = fuzz_writeFile("in.i", data, srcSize);
        weavel.pcode = fuzz_writeFile("in.parq", pcode, pcodeSize);
        weavel.output = fuzz_scratch() + "/out.parq";
        process_source_file();
        process_parq_file(weavel.pcode, weavel.output);
        weavel.cfile = weavel.source;
        weavel.listing = fuzz_scratch() + "/out.lst";
        write_numbered_listing();
        weavel_reset();
    });
    return 0;
}
