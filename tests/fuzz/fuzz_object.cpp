// Object modules through dump's record loop: every record kind, its body
// readers and the complex relocation expressions they carry.
#include "dumprec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        FILE* in = fuzz_memStream(data, size);
        DumpState st;
        st.out = fuzz_devNull();
        st.ascii = size > 0 && (data[0] & 1);
        try {
            dumprec_module(st, in, "fuzz.obj");
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
    });
    return 0;
}
