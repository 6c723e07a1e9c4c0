// Misuse of the containers stops the program by assertion, in every build
// type: null containers, iteration steps with no iteration, bad sizes.
#include <gtest/gtest.h>

#include <cstdint>

#include "freecache.h"
#include "hash.h"
#include "osdep_sort.h"
#include "vector.h"

namespace {

// Runs a table of small calls, each breaking one precondition, and checks that the process dies
// with the matching assertion text. Every call is a lambda without captures, so the table can hold
// plain function pointers and one loop handles them all. The comparison function only fills an
// argument, because the sort stops at the null base.
int by_int(const void*, const void*) { return 0; }

}  // namespace

TEST(ContainerMisuseDeathTest, StopsByAssertion) {
    struct Case {
        const char* what;
        void (*run)();
        // Goes into a regular expression unescaped, so characters such as parentheses would act as
        // operators; the sizeof entry ends before its bracket.
        const char* condition;  // part of the assertion message
    };
    static const Case cases[] = {
        {"vec_add on null", [] { vec_add(nullptr, nullptr); }, "v != nullptr"},
        {"vec_elementAt on null", [] { vec_elementAt(nullptr, 0); }, "v != nullptr"},
        {"vec_remove on null", [] { vec_remove(nullptr, nullptr); }, "v != nullptr"},
        {"vec_addAll with null other", [] { vec_addAll(vec_new(), nullptr); }, "other != nullptr"},
        {"vec_addAll onto itself",
         [] {
             Vector* v = vec_new();
             vec_addAll(v, v);
         },
         "v != other"},
        {"vec_iterNext without iteration", [] { vec_iterNext(vec_new()); }, "iterator != nullptr"},
        {"vec_iterHasNext without iteration", [] { vec_iterHasNext(vec_new()); }, "iterator != nullptr"},
        {"vec_iterLook without iteration", [] { vec_iterLook(vec_new()); }, "iterator != nullptr"},
        {"vec_iterDone without iteration", [] { vec_iterDone(vec_new(), 0); }, "iterator != nullptr"},
        {"vec_iterDone popped twice",
         [] {
             Vector* v = vec_new();
             // Starts one iteration; the first vec_iterDone ends it, so the second finds none.
             vec_iterReset(v);
             vec_iterDone(v, 0);
             vec_iterDone(v, 0);
         },
         "iterator != nullptr"},
        {"vec_iterDone on null with more", [] { vec_iterDone(nullptr, 1); }, "more == 0"},
        {"hash_new with no buckets", [] { hash_new(0, nullptr, nullptr); }, "buckets != 0"},
        {"hash_lookup on null", [] { hash_lookup(nullptr, nullptr); }, "t != nullptr"},
        {"hash_insert on null", [] { hash_insert(nullptr, nullptr, nullptr); }, "t != nullptr"},
        {"hash_count on null", [] { hash_count(nullptr); }, "t != nullptr"},
        {"hash_clone of null", [] { hash_clone(nullptr); }, "t != nullptr"},
        {"freecache smaller than a pointer", [] { freecache_new(4, 8); }, "obj_size >= sizeof"},
        {"freecache of size 0", [] { freecache_new(0, 8); }, "obj_size != 0"},
        {"freecache keeping nothing", [] { freecache_new(16, 0); }, "max_objs != 0"},
        {"qsort of a null base", [] { osdep_qsort(nullptr, 2, 4, by_int); }, "base != NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_DEATH runs the call in a child process, so the loop goes on after each death. The
        // pattern is matched against the child's stderr and accepts any text between the opening
        // quote and the condition.
        EXPECT_DEATH(c.run(), std::string("assertion \"") + ".*" + c.condition);
    }
}
