// vexa-pa's diagnostic output (-v and -d): the one switch that every module
// reads, and the form they print through, so that no algorithm tests the
// switch or writes to a stream itself.
#pragma once

#include <iostream>

namespace pa {

// Set once by the Application from -v and -d (Application.cpp).
extern bool verboseEnabled;

// Writes the parts to standard output, flushed, when diagnostics are on.
template <class... Parts> void verbose(const Parts &...parts) {
  if (!verboseEnabled)
    return;
  (std::cout << ... << parts);
  std::cout.flush();
}

} // namespace pa
