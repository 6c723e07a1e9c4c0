// Quicksort and binary search: the order the partitioning gives to equal
// keys (programs print sorted lists), deep and adversarial arrays, large
// elements, and the probe sequence of the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "osdep_sort.h"

namespace {

struct Tagged {
    int key;
    char tag;
};

int by_key(const void* a, const void* b) {
    int x = static_cast<const Tagged*>(a)->key, y = static_cast<const Tagged*>(b)->key;
    return x < y ? -1 : x > y;
}

int by_int(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y;
}

std::string render(const std::vector<Tagged>& v) {
    std::string s;
    for (const Tagged& t : v) {
        if (!s.empty()) s += ' ';
        s += std::to_string(t.key) + t.tag;
    }
    return s;
}

}  // namespace

TEST(OsdepQsort, EqualKeysEndInTheOrderThePartitioningGives) {
    // Worked by hand through the middle-pivot exchange: neither the input
    // order (a stable sort) nor any other quicksort's order.
    struct Case {
        std::vector<Tagged> in;
        const char* out;
    };
    const Case cases[] = {
        {{{2, 'a'}, {1, 'a'}, {2, 'b'}, {1, 'b'}, {2, 'c'}}, "1b 1a 2c 2a 2b"},
        {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}}, "1c 1d 1a 1b"},
        {{{3, 'a'}, {1, 'a'}, {3, 'b'}}, "1a 3b 3a"},
    };
    for (const Case& c : cases) {
        std::vector<Tagged> v = c.in;
        osdep_qsort(v.data(), v.size(), sizeof(Tagged), by_key);
        EXPECT_EQ(render(v), c.out);
    }
}

TEST(OsdepQsort, FewerThanTwoElementsAreLeftAlone) {
    osdep_qsort(nullptr, 0, 4, by_int);
    osdep_qsort(nullptr, 1, 4, by_int);  // never touched, so null is allowed
    int one = 5;
    osdep_qsort(&one, 1, sizeof one, by_int);
    EXPECT_EQ(one, 5);
}

TEST(OsdepQsort, DeepAndAdversarialArraysSortCompletely) {
    // Arrays beyond 65,536 elements: near-balanced splits stack one range per
    // halving, more than a 16-range stack holds.
    const std::size_t n = 1u << 18;
    std::mt19937 rng(12345);
    struct Shape {
        const char* name;
        std::vector<int> data;
    };
    std::vector<Shape> shapes;
    auto add = [&](const char* name, auto gen) {
        std::vector<int> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = gen(i);
        shapes.push_back({name, std::move(v)});
    };
    add("random", [&](std::size_t) { return int(rng() % 1000000); });
    add("sorted", [](std::size_t i) { return int(i); });
    add("reversed", [](std::size_t i) { return int(n - i); });
    add("equal", [](std::size_t) { return 7; });
    add("two values", [&](std::size_t) { return int(rng() % 2); });
    add("sawtooth", [](std::size_t i) { return int(i % 97); });
    for (Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<int> want = s.data;
        std::sort(want.begin(), want.end());
        osdep_qsort(s.data.data(), s.data.size(), sizeof(int), by_int);
        EXPECT_TRUE(s.data == want);
    }
}

TEST(OsdepQsort, OrganPipeSorts) {
    // The middle pivot of an organ pipe is its maximum at every step, so
    // this shape costs quadratic time: kept small here.
    const std::size_t n = 8192;
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = int(i < n / 2 ? i : n - i);
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    osdep_qsort(v.data(), v.size(), sizeof(int), by_int);
    EXPECT_TRUE(v == want);
}

TEST(OsdepQsort, LargeElementsUseAnAllocatedPivot) {
    struct Big {
        int key;
        char pad[1000];
    };
    std::vector<Big> v(50);
    for (int i = 0; i < 50; ++i) {
        v[i].key = (i * 37) % 50;
        std::memset(v[i].pad, v[i].key, sizeof v[i].pad);
    }
    osdep_qsort(v.data(), v.size(), sizeof(Big), by_int);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(v[i].key, i);
        EXPECT_EQ(v[i].pad[999], static_cast<char>(i));  // moved whole, byte by byte
    }
}

TEST(OsdepBsearch, FindsByHalvingAndReturnsNullOtherwise) {
    const int a[] = {1, 3, 3, 3, 7, 9};
    struct Case {
        int key;
        int index;  // -1: null
    };
    // Among equal keys, the first probe that matches wins: (0+5)/2 = 2.
    const Case cases[] = {{3, 2}, {1, 0}, {9, 5}, {7, 4}, {0, -1}, {4, -1}, {10, -1}};
    for (const Case& c : cases) {
        const void* r = osdep_bsearch(&c.key, a, 6, sizeof(int), by_int);
        if (c.index < 0) EXPECT_EQ(r, nullptr) << c.key;
        else EXPECT_EQ(r, &a[c.index]) << c.key;
    }
    int k = 1;
    EXPECT_EQ(osdep_bsearch(&k, a, 0, sizeof(int), by_int), nullptr);
    EXPECT_EQ(osdep_bsearch(&k, nullptr, 0, sizeof(int), by_int), nullptr);
}
