// Object descriptions: a small line-per-record text form that compiles to
// object file bytes, for tests and fixtures. Each line is one record; list
// records take several entries separated by ";". Hostile files are made with
// the raw forms (explicit length, raw bytes).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Compiles a description. On failure returns false and sets `error` to
// "line N: reason".
bool objdesc_compile(std::string_view text, std::vector<uint8_t>& out, std::string& error);
