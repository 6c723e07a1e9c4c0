// Library files through the librarian's reader: header and directory, then
// each module body the directory points at through the symbol scan its kind
// calls for (object modules, or shrouded p-code modules).
#include "fuzz_support.h"
#include "libfmt.h"
#include "symscan.h"

#include <vector>

namespace {

// The body of one entry copied out of the input, unshrouded for p-code.
std::vector<uint8_t> entryBody(const uint8_t* data, size_t size, const Library& lib, const LibEntry& e,
                               bool pcode)
{
    uint64_t start = lib.bodyStart + e.offset;
    if (start > size || e.size > size - start)
        return {};
    std::vector<uint8_t> body(data + start, data + start + e.size);
    if (pcode) {
        ShroudStream s;
        libfmt_shroud(s, body.data(), body.size());
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        FILE* in = fuzz_memStream(data, size);
        Library lib;
        std::string reason;
        bool ok = libfmt_read(in, &lib, &reason);
        std::fclose(in);
        if (!ok)
            return;
        // Both kinds of scan over every body: the librarian picks one from
        // the first module, a damaged library may hold either.
        ScanRunState run;
        for (const LibEntry& e : lib.entries) {
            for (bool pcode : {false, true}) {
                std::vector<uint8_t> body = entryBody(data, size, lib, e, pcode);
                FILE* b = fuzz_memStream(body.data(), body.size());
                ScanResult r;
                if (pcode)
                    symscan_pcode(b, &r);
                else
                    symscan_object(b, run, &r);
                std::fclose(b);
                symscan_definesSomething(r.symbols);
            }
        }
        // What the librarian writes back must read again as the same directory.
        std::vector<uint8_t> out;
        uint64_t dir = 0;
        for (const LibEntry& e : lib.entries)
            dir += libfmt_entrySize(e);
        if (dir > LIB_MAX_DIRECTORY || lib.entries.size() > LIB_MAX_MODULES)
            return;
        libfmt_putHeader(out, uint16_t(dir), uint16_t(lib.entries.size()));
        for (const LibEntry& e : lib.entries)
            libfmt_putEntry(out, e);
        FILE* again = fuzz_memStream(out.data(), out.size());
        Library back;
        bool reread = libfmt_read(again, &back, &reason);
        std::fclose(again);
        if (!reread || back.entries.size() != lib.entries.size())
            std::abort();
    });
    return 0;
}
