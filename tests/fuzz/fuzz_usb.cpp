// USB descriptions through the generator, the C file written beside them.
#include "fuzz_readers_support.h"
#include "reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        const std::string in = fuzz_writeFile("desc.usb", data, size);
        const std::string out = fuzz_scratch() + "/desc.c";
        usb_write_descriptors(in.c_str(), out.c_str());
        usb_reset();
    });
    return 0;
}
