// The code generator of the 10/12/14/16 families as the multi-call
// stand-in plays it.
#pragma once
#include <string>
#include <vector>

// Writes the files the command's words name (see cgzor.cpp); the words are
// the response file's.
void cgzor_write_outputs(const std::vector<std::string>& words);
