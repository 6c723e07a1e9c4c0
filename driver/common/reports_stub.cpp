// Placeholder bodies of the report and reader interface, so the pipeline
// links before the readers exist: nothing is read and nothing is printed.
#include "reports.h"

#include <cstdio>

void read_map_file(FILE*, MemorySpace*) {}
void write_usage_maps(MemorySpace*, uint32_t) {}
void function_data_report(FILE* map, const char*) {
    if (map) fclose(map);
}
void symt_reset() {}
// Reads nothing, but says whether the file is there, as the reader does.
int read_symbol_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}
uint64_t symt_value(const char*) { return 0; }
uint64_t symt_psect_size(const char*) { return 0; }
int symt_has_symbol(const char*) { return 0; }
Vector* symt_functions() { return nullptr; }
const char* symt_iterate(int) { return nullptr; }
void symt_set_filter(symt_filter_fn) {}
int stack_guidance_report(FILE*, Metadata*) { return 0; }
int stack_estimates_report(FILE*, Metadata*) { return 0; }
LinkerCommandFile* lkr_open(const char*) { return nullptr; }
int cmf_open(const char*) { return 1; }
void cmf_free() {}
int usb_write_descriptors(const char*, const char*) { return 0; }
