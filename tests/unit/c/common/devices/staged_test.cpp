// The installation's device data: every staged device loads without a
// message, its description agrees with the maximised memory model, and its
// configuration data loads and lies in the device's configuration memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cfgdata.h"
#include "chipinfo.h"
#include "strcache.h"
#include "support.h"

namespace {

// Checks the staged device data by running the loader in child runs: a check that fails prints a
// short text, and the parent compares the captured output and exit status with what it expects.
// Listed gathers what the loader's callback is given, the names in loading order and the
// architectures sorted and without repeats. use_staged_data has to run before any lookup, since it
// points the path registry at the staged tree.
struct Listed {
    std::vector<std::string> names;
    std::set<std::string> arches;
};

int collect(void* user, ChipInfo* chip) {
    auto* l = static_cast<Listed*>(user);
    l->names.push_back(chip->c_name);
    l->arches.insert(chip->c_arch->name);
    return 0;
}

std::vector<std::string> staged_names() {
    Listed l;
    use_staged_data();
    chipinfo_loadAll((staged_dat() + "/ini").c_str(), &l, collect);
    return l.names;
}

TEST(StagedDevices, EveryArchitectureIsCoveredAndListedInFileOrder) {
    use_staged_data();
    Listed l;
    ChildRun run = isolated([&] {
        chipinfo_loadAll((staged_dat() + "/ini").c_str(), &l, collect);
        // The lists leave the child as one printed line, because its output and status are what
        // the test compares afterwards.
        std::string all;
        for (auto& n : l.names) all += n + " ";
        for (auto& a : l.arches) all += a + ",";
        std::printf("%s\n", all.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "10W102 12W310 12W416 12W621 12W640 16W1330 16W18320 16W724 18W2410 18W4622 18W5640 18W5680 18W87J5 "
              "ZOR12,ZOR12E,ZOR12IE,ZOR14,ZOR14E,ZOR14EX,ZOR18,ZOR18V,ZOR18X,ZOR18XV,\n");
}

TEST(StagedDevices, EachLoadsAndMaximisesWithoutAMessage) {
    use_staged_data();
    std::vector<std::string> names = staged_names();
    EXPECT_EQ(names.size(), 13u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ChildRun run = isolated([&] {
            const char* path = chip_iniPath(cache_toLower(name.c_str()));
            if (!path) {
                std::printf("no ini path\n");
                return;
            }
            ChipInfo* chip = chipinfo_readChip(nullptr, name.c_str());
            const ChipDevice& d = chip->c_chip;
            if (chip_is18(chip)) {
                // The listed sizes are those the address bits give.
                uint32_t romtop = d.romtop;
                // Widened to 64 bits so that a romtop of FFFFFFFF cannot wrap to 0. With pcbits 20
                // the expected top is 2^21 - 1, or 1FFFFF.
                if (uint64_t(romtop) + 1 != (uint64_t(1) << (d.pcbits + 1))) std::printf("romtop %X\n", romtop);
                if (d.cfgmem.lo >= d.cfgmem.hi) std::printf("no CFGMEM\n");
            } else {
                // No extra doubling on this branch: 13 address bits give a size of 8192, and 2
                // bank select bits give 4 banks.
                if (d.zor1x.romsize != (uint64_t(1) << d.pcbits)) std::printf("romsize\n");
                if (d.zor1x.banks != (1u << d.zor1x.bankselbits)) std::printf("banks\n");
                if (!d.zor1x.config.hi) std::printf("no CONFIG\n");
            }
            if (chip_hasEeprom(chip) && chip_eepromSize(chip) != (1u << d.eeadrbits)) std::printf("eeprom size\n");
            if (chipinfo_isArch(chip, 0x200) && (!d.zor1x.intsrcs || chip_ivtBaseDefault(chip) != 8))
                std::printf("interrupt table\n");
            if (!chip->c_make || std::string(chip->c_make) != "KORVEL") std::printf("make\n");
            chip_setupMemory(chip);
            // Configuration data: every register lies in configuration or ID memory.
            cfg_free(cache_sprintf("%s/cfgdata/%s.cfgdata", staged_dat().c_str(), cache_toLower(name.c_str())));
            // Takes no argument, so the path has to be handed over by the call above first.
            cfg_load();
            if (cfg_num_regs() == 0) std::printf("no registers\n");
            while (ConfigRegister* r = cfg_nextRegister())
                if (!chip_inConfigMem(chip, uint32_t(r->cr_address)) && !chip_inIdLoc(chip, uint32_t(r->cr_address)))
                    std::printf("register %lX outside\n", static_cast<unsigned long>(r->cr_address));
            // Comes last because d is a reference into chip and the register checks still use
            // chip.
            chipinfo_free(chip);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
