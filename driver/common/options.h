// The option handlers of the legacy drivers: the generic handler that
// dispatches on the row's id, the handlers of --setup, --help, --msgdisable
// and --rom/--ram, the hook rows' set-up steps, and the device listings.
#pragma once
#include <cstdint>

#include "obopt.h"

void option_handler(option_desc* row, const char* arg);
void setup_option(option_desc* row, const char* arg);
void help_option(option_desc* row, const char* arg);
void msgdisable_option(option_desc* row, const char* arg);
void memory_option(option_desc* row, const char* arg);

// Hook rows.
void sigint_hook(option_desc* row);
void warning_level_hook(option_desc* row);
void chip_check_hook(option_desc* row);
void memory_model_hook(option_desc* row);
void error_limit_hook(option_desc* row);
void banner_hook(option_desc* row);

// The --checksum parser (exposed for tests): stores the request in the
// driver state and reserves its destination.
void checksum_option(const char* spec);
// How the driver set-up runs from the first hook row (set by main; may be
// null in tests).
typedef void (*driver_setup_fn)();
void options_setDriverSetup(driver_setup_fn fn);
