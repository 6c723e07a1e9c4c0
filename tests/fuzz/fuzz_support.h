// What every fuzz target shares: the program hooks of the common library
// (a fatal message ends the input, not the fuzzer), a private scratch
// directory, input written to a file for the readers that take a path, and
// the descriptors an input left open closed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Thrown by cleanup(): the program would have ended with `status` here.
struct FuzzEnd {
    int status;
};

// The scratch directory of this fuzzer process (made at the first call).
const std::string& fuzz_scratch();
// Writes the input to `name` in the scratch directory; returns its path.
std::string fuzz_writeFile(const char* name, const uint8_t* data, size_t size);
// A read-only stream over the input (never null; close it with fclose).
FILE* fuzz_memStream(const uint8_t* data, size_t size);
// A stream that swallows what the readers print.
FILE* fuzz_devNull();

// Runs `body` for one input: a fatal message (FuzzEnd) ends it quietly;
// descriptors the input opened and left open are closed afterwards.
template <class Body>
void fuzz_one(Body&& body);

void fuzz_beginInput();
void fuzz_endInput();

template <class Body>
void fuzz_one(Body&& body)
{
    fuzz_beginInput();
    try {
        body();
    } catch (const FuzzEnd&) {
    }
    fuzz_endInput();
}
