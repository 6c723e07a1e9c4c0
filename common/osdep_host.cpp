// Host queries: the running program's path, platform flags, the longest
// command line, processor count, host name and environment settings.
#include "osdep_host.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

char* osdep_programPath(void) {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return nullptr;
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return strdup(buf.c_str());
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

// The host's flag word, asked of the system once.
struct HostState {
    bool known = false;
    uint32_t flags = 0;
};
HostState host;

}  // namespace

uint32_t osdep_osFlags(void) {
    if (!host.known) {
        struct utsname u;
        host.flags = uname(&u) == 0 ? 0x80000u : 0x880000u;
        host.known = true;
    }
    return host.flags;
}

int osdep_maxCmdLine(void) {
    uint32_t f = osdep_osFlags();
    if (f & 0x10000u) return (f & 0x1000000u) ? 7191 : 2047;
    return 65535;
}

int osdep_cpuCount(int useEnv) {
    if (useEnv) {
        if (const char* e = getenv("bamboo_capability_Cores")) {
            errno = 0;
            char* end = nullptr;
            long v = strtol(e, &end, 10);
            if (end != e && v != 0) return v < 0 ? 1 : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
        }
    }
    // The processors this process may run on, as nproc counts them: in a
    // container or under taskset that is fewer than the machine has, and
    // copies beyond it would only wait for one another.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

char* osdep_hostname(void) {
    char buf[HOST_NAME_MAX + 1];
    if (gethostname(buf, sizeof buf) != 0) return strdup("localhost");
    buf[sizeof buf - 1] = '\0';
    return strdup(buf);
}

int osdep_setenv(const char* name, const char* value) {
    if (!name) return 0;
    std::string s = std::string(name) + "=" + (value ? value : "");
    // putenv keeps the string itself: it is never freed.
    char* kept = strdup(s.c_str());
    if (!kept) return -1;
    return putenv(kept);
}
