// vexa-pa's diagnostic output (-v and -d): the switch and the form every
// module prints through, so that no algorithm tests the switch or writes to
// a stream itself. The run's Context holds the one that the command line
// set; the modules that print are handed it (or the Context).
#pragma once

#include <iostream>

namespace pa {

class Verbose {
public:
  Verbose() = default;
  explicit Verbose(bool on) : on_(on) {}

  bool enabled() const { return on_; }

  // Writes the parts to standard output, flushed, when diagnostics are on.
  template <class... Parts> void operator()(const Parts &...parts) const {
    if (!on_)
      return;
    (std::cout << ... << parts);
    std::cout.flush();
  }

private:
  bool on_ = false;
};

} // namespace pa
