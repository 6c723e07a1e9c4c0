// Device INI files: every section read as a device, through the callback
// that all-devices reading uses.
#include "chipinfo.h"
#include "fuzz_support.h"

namespace {
int everyDevice(void*, ChipInfo*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        std::string path = fuzz_writeFile("device.ini", data, size);
        chipinfo_free(chipinfo_readIni(path.c_str(), "", nullptr, everyDevice));
    });
    return 0;
}
