// Linker map files read into a small memory model, then every summary
// report printed from it.
#include "fuzz_readers_support.h"
#include "memclass.h"
#include "reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        fuzz_readersBegin();
        MemorySpace* spaces = nullptr;
        MemorySpace rec{};
        rec.ms_name = "CODE";
        rec.ms_description = "Program space";
        rec.ms_unit = MEM_UNIT_WORD;
        MemorySpace* code = add_memory_space(&spaces, &rec);
        add_class_range(add_class(code, "CODE", MEM_UNIT_WORD, 0, 0, 0), MC_RANGES, 0, 0xFFFF, 0);
        FILE* map = fuzz_memStream(data, size);
        read_map_file(map, spaces);
        fclose(map);
        psect_usage_map(fuzz_devNull(), spaces);
        memory_class_usage(fuzz_devNull(), spaces);
        memory_overall_summary(fuzz_devNull(), spaces);
        while (spaces) {
            MemorySpace* s = spaces;
            free_space_classes(s);
            remove_memory_space(&spaces, s);
        }
    });
    return 0;
}
