// The device tests' own helpers: where the staged data and the fixtures are.
#include "support.h"

#include "reg.h"

std::string staged_dat() { return staged_path("zor/dat"); }
void use_staged_data() { reg_set_path(REG_DAT, staged_path("zor").c_str()); }
std::string fixture(const std::string& name) { return source_path("tests/fixtures/devices/" + name); }
