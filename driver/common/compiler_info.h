// The compiler information registry: every builtin function name and every
// predefined macro the driver hands to its passes, kept so that --info can
// list them (for IDEs, or as a predefined.conf file) without compiling.
#pragma once
#include <cstdint>

// --info keyword bits.
enum : uint64_t {
    INFO_BUILTINS = 0x1, INFO_DEFINES = 0x2, INFO_DEFVALS = 0x4, INFO_DEVICES = 0x8,
    INFO_HEADERS = 0x10, INFO_CONF = 0x20,
};

void compiler_info_addBuiltin(const char* name);
void compiler_info_addMacro(const char* name, const char* value);
// Writes what the --info word selects to the --infofile file or standard output.
void compiler_info_write();
// vec_sort comparator over slots holding names: leading underscores skipped
// first, then the whole names by bytes; never reports two names equal.
int name_compareSkipUnderscores(const void* a, const void* b);
void compiler_info_reset();
