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
        WeavelState w;
        w.source = fuzz_writeFile("in.i", data, srcSize);
        w.pcode = fuzz_writeFile("in.parq", pcode, pcodeSize);
        w.output = fuzz_scratch() + "/out.parq";
        process_source_file(w);
        process_parq_file(w, w.pcode, w.output);
        w.cfile = w.source;
        w.listing = fuzz_scratch() + "/out.lst";
        write_numbered_listing(w);
    });
    return 0;
}
