// P-code files through the tests' reader and checker: parsed, checked, and
// when accepted printed back in both forms.
#include "fuzz_support.h"
#include "pcode_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        pcode::Result r = pcode::read(std::string(reinterpret_cast<const char*>(data), size));
        if (r.ok) {
            pcode::print(r.file);
            pcode::canonical(r.file);
        }
    });
    return 0;
}
