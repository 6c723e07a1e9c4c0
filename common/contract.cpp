// Always-on contract checks: report the failed condition with its place and
// abort, so that a debugger or a death test sees the misuse where it happened.
#include "contract.h"

#include <cstdio>
#include <cstdlib>

void contract_fail(const char* condition, const char* function, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s: assertion \"%s\" failed\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}
