// Non-recursive quicksort with a middle pivot and a binary search. The
// partitioning is the classic two-index exchange; the larger part of each
// split waits on a stack while the smaller is sorted, so the stack never
// holds more than log2(count) ranges.
#include "osdep_sort.h"

#include "alloc.h"
#include "contract.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void swap_bytes(unsigned char* a, unsigned char* b, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

struct Range {
    std::ptrdiff_t lo, hi;
};

}  // namespace

void osdep_qsort(void* base, std::size_t count, std::size_t size, osdep_compare_fn compare) {
    if (count < 2) return;
    if (!base) contract_fail("base != NULL", "osdep_qsort", __FILE__, __LINE__);

    unsigned char local[800];
    unsigned char* pivot = local;
    unsigned char* heap = nullptr;
    if (size >= sizeof local) pivot = heap = static_cast<unsigned char*>(checked_calloc(size + 1));

    unsigned char* a = static_cast<unsigned char*>(base);
    auto at = [a, size](std::ptrdiff_t i) { return a + static_cast<std::size_t>(i) * size; };

    // Every pushed range is the larger part of a split whose smaller part is
    // sorted first, so each stacked range is at least twice the size of the
    // next one above it: 64 entries cover any array an address space holds.
    Range stack[64];
    int depth = 0;
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(count) - 1;
    for (;;) {
        std::memcpy(pivot, at(lo + (hi - lo) / 2), size);
        std::ptrdiff_t i = lo, j = hi;
        do {
            while (compare(at(i), pivot) < 0) ++i;
            while (compare(pivot, at(j)) < 0) --j;
            if (i <= j) {
                if (i != j) swap_bytes(at(i), at(j), size);
                ++i;
                --j;
            }
        } while (i <= j);

        // Parts lo..j and i..hi; the larger waits, the smaller goes on.
        Range left{lo, j}, right{i, hi};
        bool leftLarger = (j - lo) > (hi - i);
        Range larger = leftLarger ? left : right;
        Range smaller = leftLarger ? right : left;
        if (larger.hi - larger.lo >= 1) {
            QV_REQUIRE(depth < 64);
            stack[depth++] = larger;
        }
        if (smaller.hi - smaller.lo >= 1) {
            lo = smaller.lo;
            hi = smaller.hi;
            continue;
        }
        if (depth == 0) break;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
    std::free(heap);
}

void* osdep_bsearch(const void* key, const void* base, std::size_t count, std::size_t size, osdep_compare_fn compare) {
    if (count == 0) return nullptr;
    const unsigned char* a = static_cast<const unsigned char*>(base);
    std::size_t lo = 0, hi = count;  // half-open: the same probes as lo..count-1 inclusive
    while (lo < hi) {
        std::size_t mid = lo + (hi - 1 - lo) / 2;
        const void* e = a + mid * size;
        int c = compare(key, e);
        if (c == 0) return const_cast<void*>(e);
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}
