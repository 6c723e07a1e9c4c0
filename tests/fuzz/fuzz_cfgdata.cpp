// Configuration data (.cfgdata): read, then every register and setting
// walked the way a configuration pragma looks them up.
#include "cfgdata.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        FILE* in = fuzz_memStream(data, size);
        cfg_free("fuzz.cfgdata");
        try {
            cfg_readData(in);
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        for (uint32_t i = 0; i < cfg_num_regs(); i++) {
            ConfigRegister* r = cfg_nextRegister();
            if (!r)
                break;
            Vector* settings = cfg_register_settings(r);
            for (uint32_t k = 0; settings && k < vec_size(settings); k++) {
                auto* s = static_cast<ConfigSetting*>(vec_elementAt(settings, k));
                cfg_findSetting(cfg_get_setting_name(s));
            }
        }
        cfg_free(nullptr);
    });
    return 0;
}
