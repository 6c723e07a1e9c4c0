/*
 * Checks that eleven additions leave a vector's capacity at 20 and equal texts share one cached
 * pointer.
 */
#include <gtest/gtest.h>
#include "vector.h"
#include "hash.h"
#include "strcache.h"
TEST(Smoke, Basic) {
    Vector* v = vec_new();
    for (int i = 0; i < 11; ++i) vec_add(v, (void*)(intptr_t)i);
    EXPECT_EQ(v->capacity, 20u);
    vec_destroy(v);
    EXPECT_EQ(cache_string("abc"), cache_string(std::string("abc").c_str()));
}
