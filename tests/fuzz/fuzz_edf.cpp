// Message files given by --edf=: parsed and loaded over the built-in
// catalogue, and a few messages with conversions printed through it.
#include "alert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        std::string path = fuzz_writeFile("msgs.txt", data, size);
        // the catalogue a load replaces stays in memory (its texts are
        // interned for the life of the program), so one load per input
        alert_loadMessageFile(path.c_str());
        // a text whose conversions differ must never be used with these
        // arguments
        alert_raiseNoLine(111 /* "redefining preprocessor macro \"%s\" (%s: %d)" */, "m", "f.c", 1);
    });
    return 0;
}
