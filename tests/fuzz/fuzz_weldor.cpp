// Objects and libraries through the linker stand-in: a whole link (load,
// place, resolve, relocate, write the absolute object, map, symbol and CMF
// files). The first byte names the input: even an object, odd a library.
#include "fuzz_support.h"
#include "wl_link.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_one([&] {
        const std::string dir = fuzz_scratch();
        const std::string input = fuzz_writeFile((data[0] & 1) ? "in.lib" : "in.obj", data + 1, size - 1);
        WlLink l;
        wl_parseOptions(l, {"-ACODE=0h-0FFFFh", "-ADATA=0h-0FFFh", "-o" + dir + "/l.obj", "-M" + dir + "/l.map",
                            "-h+" + dir + "/l.sym", "--cmf=" + dir + "/l.cmf", input});
        void (*const steps[])(WlLink&) = {wl_load, wl_place, wl_resolve, wl_relocate, wl_writeOutputs};
        for (auto step : steps) {
            step(l);
            if (!l.errors.empty())
                break;
        }
        if (!l.errors.empty())
            wl_removeOutputs(l);
    });
    return 0;
}
