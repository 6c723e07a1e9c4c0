// Runs a test body in a child process with the message engine fresh, its
// standard output and error gathered, and its exit status.
#pragma once

#include <functional>
#include <string>

struct ChildRun {
    int status;       // exit status; 128 + signal when killed
    std::string out;  // standard output and standard error, in order
};

ChildRun isolated(const std::function<void()>& body);

// When true, the test program's cleanup returns instead of ending the
// process (as the parser's does), so the engine ends it.
extern bool g_cleanupReturns;

// Writes `text` to a new file below a private directory; returns its path.
std::string write_temp(const std::string& name, const std::string& text);
