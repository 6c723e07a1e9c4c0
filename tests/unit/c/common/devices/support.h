// Helpers of the device-database tests: the staged installation's data
// directory and the device fixtures, beside the shared test support (child
// runs with their own message engine, scratch files).
#pragma once

#include <string>

#include "testsupport.h"

// Points the path registry at the staged installation's data.
void use_staged_data();
std::string staged_dat();
std::string fixture(const std::string& name);
