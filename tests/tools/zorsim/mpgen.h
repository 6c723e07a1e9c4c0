// The generator of multi-module programs for the two-page 16W724: modules
// that call each other's routines across pages, reach variables in every
// bank and in common memory, look values up in computed-jump tables, fill
// the first page and run over into the second. It writes the sources, the
// extra driver options (psect placements) and the values the program must
// end with, computed by running the program's own description (not its
// image), so that a check of the image does not lean on the build.
#pragma once
#include <cstdint>
#include <string>

// Writes m0.as .. mN.as, "options" (one zorc option a line) and "expect"
// (W, STATUS and every variable with its final value) into dir; false when
// a file cannot be written.
bool mpgen_write(uint32_t seed, const std::string& dir);
