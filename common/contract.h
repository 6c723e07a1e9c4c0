// Always-on checks of a module's calling contract: a caller that misuses a
// container or a sort (a null container, an iteration step with no iteration
// started) stops the program here, whatever the build type.
#pragma once

[[noreturn]] void contract_fail(const char* condition, const char* function, const char* file, int line);

#define QV_REQUIRE(cond) ((cond) ? (void)0 : contract_fail(#cond, __func__, __FILE__, __LINE__))
