// What this test program supplies to the library: its component name and a
// cleanup that says it ran (the build embeds
// tests/fixtures/messages/test_msgs.txt as its catalogue).
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "isolate.h"
#include "osdep_temp.h"

const char* component_name = "msgtest";
bool g_cleanupReturns = false;

void cleanup(int status) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "[cleanup %d]\n", status);
    std::fflush(stdout);
    if (::write(2, buf, std::size_t(n)) < 0) {}
    if (g_cleanupReturns) return;
    osdep_cleanup();
    ::_exit(status);
}
