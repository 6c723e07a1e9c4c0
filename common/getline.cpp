// Line readers over stdio streams. Read errors count as end of file.
#include "getline.h"

#include "alloc.h"

#include <cstring>
#include <string>

namespace {

// The line readers' mutable state.
struct GetlineState {
    std::string line;  // the line being gathered; reused so its storage grows once
};

GetlineState g_getline;

}  // namespace

void getline_reset() { g_getline = GetlineState{}; }

char* getline_grow(FILE* stream, std::size_t* length, std::size_t* size) {
    // The caller's buffer has the size that reading in 150-byte steps of 149
    // characters would give; the line itself is gathered in one growing
    // string, so a long line costs linear time.
    constexpr std::size_t step = 150;
    std::string& line = g_getline.line;
    line.clear();
    int c;
    while ((c = getc_unlocked(stream)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return nullptr;
    std::size_t n = line.size();
    std::size_t steps = (n + step - 2) / (step - 1);
    std::size_t bytes = steps * step;
    char* buf = static_cast<char*>(checked_calloc(bytes));
    std::memcpy(buf, line.data(), n);
    if (length) *length = n;
    if (size) *size = bytes;
    return buf;
}

char* getline_read(FILE* stream) { return getline_grow(stream, nullptr, nullptr); }

char* getline_readLen(FILE* stream, std::size_t* length) { return getline_grow(stream, length, nullptr); }

char* readline_dup(char** out, FILE* stream) {
    const char* line = cache_readLine(stream);
    if (!line) return nullptr;
    char* copy = checked_strdup(line);
    if (out) *out = copy;
    return copy;
}
