// Basic types and their sizes: the size table with its defaults, the -Z
// list that replaces them, and the size of a basic code.
#include "type.h"

#include <cctype>
#include <cstdlib>

#include "alert.h"
#include "settings.h"

SizeRow size_table[SIZE_ROWS];
unsigned default_pointer_size;

namespace {
constexpr SizeRow default_sizes[SIZE_ROWS] = {
    {4, 1, 127},         {6, 2, 32767},   {8, 2, 32767}, {10, 3, 8388607},
    {12, 4, 2147483647}, {14, 8, INT64_MAX}, {16, 2, 32767}, {18, 4, 0},
    {20, 8, 0},          {3, 1, 1},
};
struct Init {
    Init() { type_reset_sizes(); }
} init_once;

int row_of(uint32_t code) {
    code &= ~1u;
    for (int i = 0; i < SIZE_ROWS; i++)
        if (size_table[i].code == code) return i;
    return -1;
}
}  // namespace

void type_reset_sizes() {
    for (int i = 0; i < SIZE_ROWS; i++) size_table[i] = default_sizes[i];
    default_pointer_size = 0;
}

void parse_size_list(const char* text) {
    const char* p = text;
    for (int row = 0; row < SIZE_ROWS; row++) {
        if (row == 3 && !parq_set.int24) continue;
        // One entry: digits up to a ',' (a missing entry is an empty one).
        unsigned long s = 0;
        bool digits = false;
        while (isdigit((unsigned char)*p)) {
            if (s < 1000) s = s * 10 + (unsigned long)(*p - '0');
            p++;
            digits = true;
        }
        if (!digits || s == 0 || s > 8) {
            // The row keeps its size; a size beyond 8 bytes cannot be held.
            alert_raise(210);
        } else {
            size_table[row].size = (uint8_t)s;
            size_table[row].largest = (int64_t)((((uint64_t)1) << (8 * s - 1)) - 1);
        }
        if (*p == ',') {
            p++;
        } else if (*p == 'p' || *p == 'P') {
            // keep the remaining rows unchanged: the pointer size follows
            for (row++; row < SIZE_ROWS; row++)
                if (row != 3 || parq_set.int24) alert_raise(210);
            break;
        } else if (*p == 0) {
            // rows after the end of the list have no entry
            for (row++; row < SIZE_ROWS; row++)
                if (row != 3 || parq_set.int24) alert_raise(210);
            break;
        } else {
            break;
        }
    }
    if (*p == 'p' || *p == 'P') default_pointer_size = (unsigned)strtoul(p + 1, nullptr, 10);
}

unsigned tysize(uint32_t code) {
    switch (code) {
    case TBIT:
        alert_raise(211);
        return 0;
    case T_BOOL:
        return parq_set.bool_type ? size_table[9].size : 0;
    case TENUM:
        return size_table[2].size;
    case TLLONG:
    case TLLONG + 1:
        return parq_set.long_long ? 2u * size_table[4].size : size_table[4].size;
    case TPTRSIZE:
        return default_pointer_size ? default_pointer_size : size_table[6].size;
    case TFLOAT:
    case TDOUBLE:
        return size_table[row_of(code)].size;
    default:
        if (code >= TCHAR && code <= TINDEX + 1) return size_table[row_of(code)].size;
        return 0;
    }
}

int64_t type_largest(uint32_t code) {
    int r = row_of(code);
    return r < 0 ? 0 : size_table[r].largest;
}
