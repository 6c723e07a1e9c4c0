// What the library expects of every program linking it.
#include <cstdio>
#include <cstdlib>

const char* component_name = "qvt-cc";
void cleanup(int status) {
    std::fflush(stdout);
    std::exit(status);
}
