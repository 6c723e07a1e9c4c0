// What the library expects of every program linking it.
#include <cstdlib>

const char* component_name = "fetest";
void cleanup(int status) { std::exit(status); }
