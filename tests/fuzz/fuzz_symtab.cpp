// Linker symbol files, with every table query over what was read.
#include "fuzz_readers_support.h"
#include "reports.h"

// Loads the input into the table that the symt_ calls share, then queries it by name:
// symt_iterate(0) restarts the walk and symt_iterate(1) steps until null. The opening reset
// matters because a FuzzEnd skips the closing one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        const std::string path = fuzz_writeFile("prog.sym", data, size);
        symt_reset();
        read_symbol_file(path.c_str());
        symt_iterate(0);
        while (const char* name = symt_iterate(1)) {
            symt_value(name);
            symt_has_psect(name);
        }
        Vector* f = symt_functions();
        for (uint32_t i = 0; i < vec_size(f); i++)
            symt_psect_size(static_cast<SymtFunction*>(vec_elementAt(f, i))->psect);
        symt_reset();
    });
    return 0;
}
