// Linker map files read into a small memory model, then every summary
// report printed from it.
#include "fuzz_readers_support.h"
#include "memclass.h"
#include "memory_model.h"
#include "reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        MemorySpace* spaces = nullptr;
        model_addClass(model_addSpace(&spaces, "CODE", "Program space", MEM_UNIT_WORD), "CODE", MEM_UNIT_WORD, 0,
                       0xFFFF);
        FILE* map = fuzz_memStream(data, size);
        read_map_file(map, spaces);
        fclose(map);
        psect_usage_map(fuzz_devNull(), spaces);
        memory_class_usage(fuzz_devNull(), spaces);
        memory_overall_summary(fuzz_devNull(), spaces);
        model_freeSpaces(&spaces);
    });
    return 0;
}
