// The 18-family memory model of the tests, apart from the generic helpers so
// that programs without the 18-family modules can link those.
#include "memory_model.h"
#include "zor18_memory.h"

Zor18Model model_zor18(const ChipInfo* chip) {
    Zor18Model m{};
    m.code = model_addSpace(&m.spaces, "code", nullptr, MEM_UNIT_BYTE);
    m.data = model_addSpace(&m.spaces, "data", nullptr, MEM_UNIT_BYTE, 1);
    zor18_build_memory_model(chip, &m.spaces, m.code, m.data, 0);
    return m;
}
