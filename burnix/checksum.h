// burnix checksums: the -C list of address ranges to sum, read at start-up,
// and the sums stored into the image before it is written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "objrec.h"

struct ImageState;

struct ChecksumSpec {
    uint32_t start, end, dest, destEnd, initial;
};

// Parses a checksum list text; false (fatal 427 raised by the caller) on a
// specification of fewer than three numbers or an unclosed comment.
bool checksum_parse(FILE* in, std::vector<ChecksumSpec>& out);
// Reads the list from the -C file or standard input (fatal 141, 427).
void checksum_read(std::vector<ChecksumSpec>& specs, const char* file);
// Sums and stores every specification in order (message 940 each; 430).
void checksum_apply(const std::vector<ChecksumSpec>& specs, ImageState& img, const ObjOrder& order);
