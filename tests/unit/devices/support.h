// Helpers of the device-database tests: a child-process runner (each run has
// its own message engine, and fatal messages end the process), scratch files
// and the staged installation's data directory.
#pragma once

#include <functional>
#include <string>

struct ChildRun {
    int status;       // exit status; 128 + signal when killed
    std::string out;  // standard output and standard error, in order
};

ChildRun isolated(const std::function<void()>& body);
// Writes text to a new file in a private scratch directory; returns its path.
std::string write_temp(const std::string& name, const std::string& text);
std::string scratch_dir();
// Points the path registry at the staged installation's data.
void use_staged_data();
std::string staged_dat();
std::string fixture(const std::string& name);
