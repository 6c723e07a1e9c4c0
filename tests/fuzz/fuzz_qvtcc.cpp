// qvt-cc's command line through its option engine: the words (one per line
// of the input) translated for the device kind the first byte picks, with
// the input handler of a real run. Options whose job is to start another
// program or to print a listing and end the run (help, device lists, self
// tests) are left out: they are not the reading of the options.
#include "fuzz_support.h"
#include "options.h"
#include "qvtcc.h"
#include "strcache.h"
#include "vector.h"

#include <cstring>
#include <string>

namespace {

bool starts_another_job(const std::string& w)
{
    for (const char* s : {"help", "print-devices", "self", "-v", "--version", "-###", "-dump"})
        if (w.find(s) != std::string::npos)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned kinds[] = {DEVICE_ZOR, DEVICE_ZOR18, DEVICE_VEXA, DEVICE_NONE};
    fuzz_one([&] {
        unsigned kind = kinds[data[0] % 4];
        Vector* args = vec_new();
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string w = text.substr(at, end - at);
            if (w.find('\0') == std::string::npos && !starts_another_job(w))
                vec_add(args, cache_string(w.c_str()));
            at = end + 1;
        }
        options_reset();
        options_initialize(OPT_QVTCC, true, nullptr);
        Vector* out = options_handler(args, kind, nullptr, (data[0] & 4) != 0, inputHandler);
        vec_destroy(out);
        vec_destroy(args);
    });
    return 0;
}
