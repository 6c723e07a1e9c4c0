// Checked allocation: wrappers over the C allocator that turn every failure
// into the fatal "out of memory" message of the message engine.
#include "alloc.h"

#include "alert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sends each failed or overflowing request to fatal message 296, so the string builders below use
// their blocks without a null test. The copying builders measure their texts, take a zero-filled
// block one byte longer and copy only the characters; the zero fill supplies the terminator.
void checked_outOfMemory() { alert_fatal(296 /* "out of memory" */); }

void* checked_calloc(std::size_t size) {
    void* p = std::calloc(size ? size : 1, 1);
    if (!p) checked_outOfMemory();
    return p;
}

void* checked_callocN(std::size_t count, std::size_t size) {
    // Dividing finds an overflow before the product can wrap to a small size; the zero test keeps
    // the division valid.
    if (size != 0 && count > SIZE_MAX / size) checked_outOfMemory();
    return checked_calloc(count * size);
}

char* checked_strdup(const char* text) {
    std::size_t n = std::strlen(text);
    char* p = static_cast<char*>(checked_calloc(n + 1));
    std::memcpy(p, text, n);
    return p;
}

char* checked_strjoin(const char* a, const char* b) {
    std::size_t na = std::strlen(a), nb = std::strlen(b);
    char* p = static_cast<char*>(checked_calloc(na + nb + 1));
    std::memcpy(p, a, na);
    std::memcpy(p + na, b, nb);
    return p;
}

char* checked_strjoinFree(char* a, const char* b) {
    // The join is complete before a is freed, so b may point into a.
    char* p = checked_strjoin(a, b);
    std::free(a);
    return p;
}

char* checked_vsprintf(const char* format, va_list ap) {
    constexpr std::size_t size = 4096;
    char* buf = static_cast<char*>(checked_calloc(size));
    int n = std::vsnprintf(buf, size, format, ap);
    if (n < 0)
        buf[0] = 0;
    else if (static_cast<std::size_t>(n) >= size)
        std::fputs("buffer overflow in vsnprintf", stderr);
    // The copy takes only the length used, so the 4096-byte work buffer is not kept.
    char* result = checked_strdup(buf);
    std::free(buf);
    return result;
}

char* checked_sprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char* r = checked_vsprintf(format, ap);
    va_end(ap);
    return r;
}
