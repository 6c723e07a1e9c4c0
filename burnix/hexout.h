// burnix's image writers: the record loop that cuts the image into records,
// Intel HEX, Motorola S-records, Tektronix hex, extended TEKHEX and binary.
#pragma once
#include <cstdio>
#include <string>

struct BxContext;

// Writes the whole image to `out` (named `outName` in messages) in the
// selected format; `inName` is the object file (the S0 record names it).
void write_image(BxContext& bx, FILE* out, const std::string& outName, const std::string& inName);

// The extended TEKHEX line of a record text and type digit (fatal 416 for a
// character outside the alphabet).
std::string tekhex_checksum(const std::string& text, char type);
