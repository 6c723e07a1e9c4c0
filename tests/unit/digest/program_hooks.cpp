// The callbacks every program of the system supplies to the message engine.
#include <cstdlib>

#include "alert.h"

const char* component_name = "digest-test";
void cleanup(int status) { std::exit(status); }
