// The callbacks every program of the system supplies to the message engine.
#include "alert.h"

#include <cstdlib>

const char* component_name = "sets";
void cleanup(int status) { std::exit(status); }
