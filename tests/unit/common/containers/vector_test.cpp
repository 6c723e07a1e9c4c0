// Vector: growth steps, storing and removing at the edges, the iterator
// stack under insertion and removal, copies, and the master list dump.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vector.h"

namespace {

// Elements are plain numbers dressed as pointers, so tests can compare them by value and nothing
// here dereferences them. P(0) is the null pointer, so a stored 0 looks the same as the null that
// vec_elementAt gives outside the count.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t N(void* p) { return reinterpret_cast<uintptr_t>(p); }

// Reads by index and leaves the iterator stack alone, so a test can call it without disturbing an
// iteration.
std::vector<uintptr_t> contents(const Vector* v) {
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < vec_size(v); ++i) out.push_back(N(vec_elementAt(v, i)));
    return out;
}

// Builds a default vector holding the items in the given order. The caller owns it and must pass
// it to vec_destroy.
Vector* make(std::initializer_list<uintptr_t> items) {
    Vector* v = vec_new();
    for (uintptr_t i : items) vec_add(v, P(i));
    return v;
}

// Every element a full loop hands out, in order.
std::vector<uintptr_t> walk(Vector* v) {
    std::vector<uintptr_t> seen;
    // vec_iterReset puts a fresh iterator on the stack. The loop condition hands the has-next
    // result to vec_iterDone, which pops that iterator once the result is 0, so the walk leaves
    // the stack as it found it, even inside another loop.
    vec_iterReset(v);
    while (vec_iterDone(v, vec_iterHasNext(v))) seen.push_back(N(vec_iterNext(v)));
    return seen;
}

}  // namespace

TEST(Vector, NewVectorHasNoStorageAndReadsAsEmpty) {
    Vector* v = vec_new();
    EXPECT_EQ(vec_size(v), 0u);
    EXPECT_EQ(v->capacity, 0u);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(vec_top(v), nullptr);
    EXPECT_EQ(vec_pop(v), nullptr);
    EXPECT_EQ(vec_elementAt(v, 0), nullptr);
    EXPECT_EQ(vec_iterPush(v), nullptr);
    // Ending an iteration that was never begun must leave the empty stack empty.
    vec_iterDone(v, 0);
    EXPECT_EQ(v->iterator, nullptr);
    EXPECT_EQ(vec_remove(v, P(1)), 0);
    EXPECT_EQ(vec_size(nullptr), 0u);
    vec_destroy(v);
    vec_destroy(nullptr);
}

TEST(Vector, GrowthDoublesFromTheInitialCapacity) {
    struct Case {
        uint32_t initial;
        std::vector<uint32_t> capacities;  // capacity after each add, adds 1..n
    };
    // Storage first appears with the first add, at the initial capacity, and doubles when an add
    // finds it full. From 3, adds 1 to 3 fit, the fourth makes 6 and the seventh makes 12.
    const Case cases[] = {
        // A default vector holds 10 before its first growth.
        {10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 40}},
        {3, {3, 3, 3, 6, 6, 6, 12}},
        {1, {1, 2, 4, 4, 8}},
        // Initial capacity 0 grows as if it were 1.
        {0, {1, 2, 4, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        // The row with 10 goes through vec_new, which ties the default initial capacity to that
        // number; the other rows name their size.
        Vector* v = c.initial == 10 ? vec_new() : vec_newSized(c.initial);
        EXPECT_EQ(v->initial_capacity, c.initial);
        for (uint32_t i = 0; i < c.capacities.size(); ++i) {
            // vec_add returns the index of the new element. The offset of 100 keeps every value
            // non-null and different from its index, so a lost element or a mixed-up index shows.
            EXPECT_EQ(vec_add(v, P(i + 100)), i);
            EXPECT_EQ(v->capacity, c.capacities[i]) << "after add " << i + 1;
        }
        // Reading everything back after the last growth shows that the elements survived each move
        // to larger storage.
        for (uint32_t i = 0; i < c.capacities.size(); ++i) EXPECT_EQ(N(vec_elementAt(v, i)), i + 100);
        vec_destroy(v);
    }
}

TEST(Vector, SetAtGrowsPastTheIndexAndLeavesTheGapZero) {
    Vector* v = vec_new();
    vec_setAt(v, P(7), 25);
    // Index 25 needs a capacity above 25, so the default vector goes through 10 and 20 to 40. The
    // count becomes the index plus one, 26.
    EXPECT_EQ(v->capacity, 40u);
    EXPECT_EQ(vec_size(v), 26u);
    for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(vec_elementAt(v, i), nullptr) << i;
    EXPECT_EQ(N(vec_elementAt(v, 25)), 7u);
    // Inside the count it only stores.
    vec_setAt(v, P(8), 3);
    EXPECT_EQ(vec_size(v), 26u);
    EXPECT_EQ(N(vec_elementAt(v, 3)), 8u);
    vec_destroy(v);

    Vector* z = vec_newSized(0);
    vec_setAt(z, P(1), 5);  // 1, 2, 4, 8: the first power above the index
    EXPECT_EQ(z->capacity, 8u);
    EXPECT_EQ(vec_size(z), 6u);
    vec_destroy(z);
}

TEST(Vector, InsertClampsToTheCountAndShifts) {
    Vector* v = make({1, 2, 3});
    // An index past the count acts as an append: 100 is cut to 3, and 9 lands behind the last
    // element without leaving a gap.
    vec_insert(v, P(9), 100);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 2, 3, 9}));
    vec_insert(v, P(0), 0);
    // Before this call the vector is 0, 1, 2, 3, 9. The elements from index 2 on move up by one
    // and 5 takes the free slot.
    vec_insert(v, P(5), 2);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{0, 1, 5, 2, 3, 9}));
    vec_destroy(v);

    Vector* full = vec_newSized(2);
    vec_add(full, P(1));
    vec_add(full, P(2));
    // Both slots are in use, so the insert has to double the capacity to 4 before it can shift 2
    // from slot 1 to slot 2.
    vec_insert(full, P(3), 1);
    EXPECT_EQ(full->capacity, 4u);
    EXPECT_EQ(contents(full), (std::vector<uintptr_t>{1, 3, 2}));
    vec_destroy(full);
}

TEST(Vector, RemovalAndSearch) {
    Vector* v = make({4, 5, 6, 5});
    EXPECT_EQ(vec_indexOf(v, P(5)), 1);
    EXPECT_EQ(vec_indexOf(v, P(8)), -1);
    EXPECT_EQ(vec_remove(v, P(8)), 0);
    EXPECT_EQ(vec_size(v), 4u);
    EXPECT_EQ(vec_remove(v, P(5)), 1);  // the first of equal values
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{4, 6, 5}));
    EXPECT_EQ(v->data[3], nullptr);  // the vacated slot is cleared
    // Three elements are left, so index 3 is now just past the end. The call reports 0 and changes
    // nothing, although the storage still has that slot.
    EXPECT_EQ(vec_removeAt(v, 3), 0);
    EXPECT_EQ(vec_removeAt(v, 0), 1);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{6, 5}));
    EXPECT_EQ(N(vec_top(v)), 5u);
    EXPECT_EQ(N(vec_pop(v)), 5u);
    EXPECT_EQ(N(v->data[1]), 5u);  // pop leaves the slot as it was
    uint32_t cap = v->capacity;
    // Emptying resets the count but keeps the storage, so refilling up to the old capacity needs
    // no growth.
    vec_removeAll(v);
    EXPECT_EQ(vec_size(v), 0u);
    EXPECT_EQ(v->capacity, cap);
    vec_destroy(v);
}

TEST(Vector, MoveShiftsTheElementsBetween) {
    struct Case {
        // Here to is the index the element has after the move. With 4 to 1, the value 4 is taken
        // out, 1, 2 and 3 shift up by one, and 4 goes into slot 1.
        uint32_t from, to;
        std::vector<uintptr_t> result;
    };
    const Case cases[] = {
        {0, 3, {1, 2, 3, 0, 4}},
        {4, 1, {0, 4, 1, 2, 3}},
        {2, 2, {0, 1, 2, 3, 4}},
        {5, 0, {0, 1, 2, 3, 4}},  // from beyond the count: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to);
        Vector* v = make({0, 1, 2, 3, 4});
        vec_move(v, c.from, c.to);
        EXPECT_EQ(contents(v), c.result);
        vec_destroy(v);
    }
}

TEST(Vector, AddAllAndNotPresent) {
    Vector* v = make({1, 2});
    Vector* o = make({2, 3, 3});
    vec_addNotPresent(v, P(1));
    EXPECT_EQ(vec_size(v), 2u);
    // The 2 is already there, the first 3 is added, and the second 3 then counts as present. The
    // result is 3, the size of o, even though one element was added; vec_addAll below gives the
    // same number after adding three.
    EXPECT_EQ(vec_addAllNotPresent(v, o), 3u);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(vec_addAll(v, o), 3u);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 2, 3, 2, 3, 3}));
    // Neither bulk call may leave an iterator behind, on the source or on the target.
    EXPECT_EQ(o->iterator, nullptr);
    EXPECT_EQ(v->iterator, nullptr);
    vec_destroy(v);
    vec_destroy(o);
}

TEST(Vector, SortUsesSlotAddresses) {
    Vector* v = make({5, 3, 9, 1});
    // As with qsort, the compare receives the addresses of two slots, not the elements, so it
    // needs one more dereference to reach the values.
    vec_sort(v, [](const void* a, const void* b) {
        uintptr_t x = N(*static_cast<void* const*>(a)), y = N(*static_cast<void* const*>(b));
        // The values are compared and not subtracted, because an unsigned pointer-sized difference
        // cannot be returned as a signed int without losing its meaning.
        return x < y ? -1 : x > y;
    });
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 3, 5, 9}));
    Vector* e = vec_new();
    vec_sort(e, nullptr);  // an empty vector is left alone: the compare is never called
    vec_destroy(e);
    vec_destroy(v);
}

TEST(VectorIteration, LoopVisitsAllAndPopsItsIterator) {
    Vector* v = make({1, 2, 3});
    EXPECT_EQ(walk(v), (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(v->iterator, nullptr);

    vec_iterReset(v);
    EXPECT_EQ(N(vec_iterLook(v)), 1u);
    EXPECT_EQ(N(vec_iterLook(v)), 1u);  // looking does not advance
    EXPECT_EQ(N(vec_iterNext(v)), 1u);
    EXPECT_EQ(N(vec_iterNext(v)), 2u);
    EXPECT_EQ(N(vec_iterNext(v)), 3u);
    EXPECT_EQ(vec_iterNext(v), nullptr);  // at the end the position stays
    EXPECT_EQ(vec_iterLook(v), nullptr);
    EXPECT_EQ(v->iterator->position, 3u);
    // vec_iterDone passes its argument through unchanged, 5 and not 1, which is what lets it wrap
    // the has-next test in a loop condition.
    EXPECT_EQ(vec_iterDone(v, 5), 5);
    EXPECT_NE(v->iterator, nullptr);  // more != 0 keeps the iteration
    EXPECT_EQ(vec_iterDone(v, 0), 0);
    EXPECT_EQ(v->iterator, nullptr);

    // A null vector is an empty loop.
    vec_iterReset(nullptr);
    EXPECT_EQ(vec_iterDone(nullptr, vec_iterHasNext(nullptr)), 0);
    EXPECT_EQ(vec_iterNext(nullptr), nullptr);
    EXPECT_EQ(vec_iterPush(nullptr), nullptr);
    vec_destroy(v);
}

TEST(VectorIteration, RemovingTheCurrentElementKeepsTheLoopOnTrack) {
    Vector* v = make({1, 2, 3, 4, 5});
    std::vector<uintptr_t> seen;
    vec_iterReset(v);
    while (vec_iterDone(v, vec_iterHasNext(v))) {
        void* e = vec_iterNext(v);
        seen.push_back(N(e));
        // After 2 is handed out the position is 2. Removing index 1 pulls 3 down into that slot,
        // so the position has to drop to 1 as well; otherwise the loop would go on with 4 and miss
        // 3.
        if (N(e) % 2 == 0) vec_remove(v, e);
    }
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 3, 5}));
    vec_destroy(v);
}

TEST(VectorIteration, InsertingAtTheCurrentPositionIsSkipped) {
    Vector* v = make({1, 2, 3});
    std::vector<uintptr_t> seen;
    vec_iterReset(v);
    while (vec_iterDone(v, vec_iterHasNext(v))) {
        void* e = vec_iterNext(v);
        seen.push_back(N(e));
        // The position is 1 and the insert is at 1, so the position moves to 2 together with the
        // element 2. Were it to stay, the loop would hand out 10 next.
        if (N(e) == 1) vec_insert(v, P(10), 1);  // at the position of the next element
        // With 2 just handed out, the position is 3. The insert at the front moves 3 from index 3
        // to 4, and the position must follow or 2 would come out twice.
        if (N(e) == 2) vec_insert(v, P(20), 0);  // behind the loop
    }
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{20, 1, 10, 2, 3}));
    vec_destroy(v);
}

TEST(VectorIteration, NestedLoopsKeepTheirOwnPositions) {
    Vector* v = make({0, 1, 2, 3, 4, 5});
    std::vector<uintptr_t> outer;
    std::vector<std::vector<uintptr_t>> inner;
    vec_iterReset(v);
    while (vec_iterDone(v, vec_iterHasNext(v))) {
        void* e = vec_iterNext(v);
        outer.push_back(N(e));
        if (N(e) == 2) {
            // The inner loop removes one element behind the outer position
            // and one ahead of it; the outer loop still sees each survivor once.
            inner.emplace_back();
            // A reset during a running loop stacks a second iterator and does not rewind the outer
            // one. When the inner loop ends its iterator is popped, and the outer condition works
            // on its own position again.
            vec_iterReset(v);
            while (vec_iterDone(v, vec_iterHasNext(v))) {
                void* f = vec_iterNext(v);
                inner.back().push_back(N(f));
                // The outer position is 3 here. Removing 0 lowers it to 2, and removing 4, by then
                // at index 3, leaves it alone. The vector is now 1, 2, 3, 5, so the outer loop
                // continues with 3 at index 2.
                if (N(f) == 0 || N(f) == 4) vec_remove(v, f);
            }
        } else if (N(e) == 3) {
            // A second nested loop, started after the removals, sees just the four survivors and
            // again leaves the outer position untouched.
            inner.push_back(walk(v));
        }
    }
    EXPECT_EQ(outer, (std::vector<uintptr_t>{0, 1, 2, 3, 5}));
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0], (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(inner[1], (std::vector<uintptr_t>{1, 2, 3, 5}));
    EXPECT_EQ(v->iterator, nullptr);
    vec_destroy(v);
}

TEST(VectorIteration, LoopLeftEarlyAndDestroyMidLoop) {
    Vector* v = make({1, 2, 3});
    vec_iterReset(v);
    while (vec_iterDone(v, vec_iterHasNext(v))) {
        if (N(vec_iterNext(v)) == 2) {
            // A break skips the loop condition that would pop the iterator, so it has to be popped
            // by hand. Left on the stack, it would be taken for the iterator of an enclosing loop.
            vec_iterDone(v, 0);
            break;
        }
    }
    EXPECT_EQ(v->iterator, nullptr);
    // Iterators still on the stack go back with the vector.
    vec_iterReset(v);
    vec_iterPush(v);
    vec_destroy(v);
}

TEST(Vector, CopyKeepsShapeAndIdButNotIterators) {
    Vector* v = make({1, 2, 3});
    // The source has an iteration under way while it is copied, so the null iterator checked below
    // is a real difference between the two.
    vec_iterReset(v);
    vec_iterNext(v);
    Vector* c = vec_copy(v);
    ASSERT_NE(c, nullptr);
    // The copy takes over the capacity of 10, not the three slots its elements need.
    EXPECT_EQ(c->capacity, 10u);
    EXPECT_EQ(vec_size(c), 3u);
    EXPECT_EQ(c->initial_capacity, 10u);
    EXPECT_EQ(c->id, v->id);
    EXPECT_EQ(c->iterator, nullptr);
    EXPECT_NE(c->data, v->data);
    // Overwriting slot 0 of the copy and then reading the source proves that the two do not share
    // storage.
    vec_setAt(c, P(9), 0);
    EXPECT_EQ(N(vec_elementAt(v, 0)), 1u);
    EXPECT_EQ(vec_copy(nullptr), nullptr);

    Vector* empty = vec_newSized(0);
    Vector* ec = vec_copy(empty);
    EXPECT_EQ(ec->capacity, 0u);
    EXPECT_EQ(ec->data, nullptr);
    // The first add brings the capacity to 1, the growth of an initial capacity of 0, so the copy
    // has inherited that setting rather than the default of 10.
    vec_add(ec, P(1));
    EXPECT_EQ(ec->capacity, 1u);

    Vector* w = vec_new();
    // Separately created vectors get different ids; a shared id marks a copy and its source.
    EXPECT_NE(w->id, v->id);
    vec_iterDone(v, 0);
    for (Vector* x : {v, c, empty, ec, w}) vec_destroy(x);
}

// The master list is module state that every later vector sees, so each
// case runs in a child process of its own.
static void DumpSortsRecordsAndSummarisesByCreatingLineChild() {
    // Recording has to be on before a vector is created: one made while it is off, like the f4.c
    // vector below, never shows up in the dump.
    vec_enableMasterList(1);
    // Passing a made-up file and line directly keeps the expected text fixed, whatever line of the
    // test the call stands on.
    Vector* a = vec_new_func("f1.c", 10);
    for (int i = 0; i < 11; ++i) vec_add(a, P(i));  // capacity 20, max count 11
    Vector* b = vec_new_func("f1.c", 10);
    vec_add(b, P(1));
    vec_destroy(b);  // dead: counted in the summary, not listed
    Vector* c = vec_new_func("f2.c", 5);
    for (int i = 0; i < 3; ++i) vec_add(c, P(i));
    vec_pop(c);  // the peak count stays 3
    Vector* d = vec_copy_func(c, "f3.c", 7);
    // Switching the list off stops new records but keeps the existing ones, which the dump below
    // still prints.
    vec_enableMasterList(0);
    Vector* untracked = vec_new_func("f4.c", 1);
    vec_add(untracked, P(1));

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    vec_dumpMasterListTo(out);
    // The memory stream sets text and size when it is flushed or closed, so the close has to come
    // before they are read. The buffer belongs to the caller, who frees it.
    std::fclose(out);

    char buf[4096];
    std::string want;
    auto line = [&](const char* s) { want += s, want += '\n'; };
    line("# Living Vector Master List:");
    line("# ptr    file:line    max_count/capacity    alive");
    // Addresses differ from run to run, so the expected lines are printed from the live pointers.
    // This vector leads because larger capacities come first, 20 before 10.
    std::snprintf(buf, sizeof buf, "# %p    f1.c:10    11/20    Y", static_cast<void*>(a));
    line(buf);
    // Equal capacity: the smaller peak count first (the dead b has 1,
    // the copy d its source's count 2, c its peak 3).
    std::snprintf(buf, sizeof buf, "# %p    f3.c:7    2/10    Y", static_cast<void*>(d));
    line(buf);
    std::snprintf(buf, sizeof buf, "# %p    f2.c:5    3/10    Y", static_cast<void*>(c));
    line(buf);
    line("# Vector Master List Summary:");
    line("#                                                                  Living              Dead"
         "                Total");
    line("#                                file:line                         vectors/capacity    "
         "vectors/capacity    vectors/capacity");
    // Rows come newest first: the last file:line met in sorted order heads the list.
    line("#                                f2.c:5                            1/10    0/0    1/10");
    line("#                                f3.c:7                            1/10    0/0    1/10");
    // Both f1.c vectors fall into one row: a is alive with capacity 20, b is dead with 10, which
    // gives 2/30 in total.
    line("#                                f1.c:10                           1/20    1/10    2/30");
    // The living column adds 20, 10 and 10 over three vectors. With the dead 10 the total is 4/50.
    line("#                       Total Summary:0                            3/40    1/10    4/50");
    bool same = want == std::string(text, size);
    if (!same) std::fprintf(stderr, "got:\n%s\nwant:\n%s", text, want.c_str());
    std::free(text);
    for (Vector* v : {a, c, d, untracked}) vec_destroy(v);
    // The exit status is the only result that reaches the parent process, where EXPECT_EXIT checks
    // it for 0.
    std::exit(same ? 0 : 1);
}

TEST(VectorMasterList, DumpSortsRecordsAndSummarisesByCreatingLine) { EXPECT_EXIT(DumpSortsRecordsAndSummarisesByCreatingLineChild(), ::testing::ExitedWithCode(0), ""); }

static void RecordsTrackCapacityAndPeakUntilDestroyedChild() {
    vec_enableMasterList(1);
    Vector* v = vec_new_func("g.c", 3);
    bool ok = v->debug && v->debug->file == std::string("g.c") && v->debug->line == 3 &&
              v->debug->flags == VEC_ALIVE && v->debug->capacity == 0;
    for (int i = 0; i < 15; ++i) vec_add(v, P(i));
    vec_removeAll(v);
    vec_add(v, P(1));
    // Fifteen adds grew the storage to 20. Emptying the vector and adding one element lowers the
    // count but not the recorded peak.
    ok = ok && v->debug->capacity == 20 && v->debug->max_count == 15;
    vec_setAt(v, P(1), 40);
    // Index 40 does not fit a capacity of 40, so 20 doubles twice to 80, and the count of 41
    // becomes the new peak.
    ok = ok && v->debug->capacity == 80 && v->debug->max_count == 41;
    // The record outlives its vector. The pointer is taken before the destroy and last read before
    // the list is switched on again.
    VectorDebugRecord* r = v->debug;
    vec_destroy(v);
    ok = ok && (r->flags & VEC_ALIVE) == 0;
    // Switched on again: a new, empty list.
    vec_enableMasterList(1);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    vec_dumpMasterListTo(out);
    std::fclose(out);
    ok = ok && std::string(text, size).find("g.c") == std::string::npos;
    std::free(text);
    std::exit(ok ? 0 : 1);
}

TEST(VectorMasterList, RecordsTrackCapacityAndPeakUntilDestroyed) { EXPECT_EXIT(RecordsTrackCapacityAndPeakUntilDestroyedChild(), ::testing::ExitedWithCode(0), ""); }

namespace {

// The trace function receives no context argument, so the captured lines have to go into a global.
std::vector<std::string> g_lines;

// Stands in for the trace writer: it ignores the source position and stores the formatted text of
// each call as one entry.
void capture(const char*, int, const char* format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_lines.emplace_back(buf);
}

}  // namespace

static void DumpGoesThroughTheTraceWriterChild() {
    vec_setTracef(capture);
    vec_dumpMasterList();  // no master list yet: nothing
    bool ok = g_lines.empty();
    vec_enableMasterList(1);
    Vector* v = vec_new_func("h.c", 2);
    vec_dumpMasterList();
    // Eight calls: two headings, the line for v, three summary headings, the h.c row and the
    // total. Capacity and peak are 0/0 because v has never stored anything.
    ok = ok && g_lines.size() == 8 && g_lines[0] == "# Living Vector Master List:" &&
         g_lines[2].find("h.c:2    0/0    Y") != std::string::npos &&
         g_lines[7].find("Total Summary:0") != std::string::npos;
    vec_destroy(v);
    std::exit(ok ? 0 : 1);
}

TEST(VectorMasterList, DumpGoesThroughTheTraceWriter) {
    EXPECT_EXIT(DumpGoesThroughTheTraceWriterChild(), ::testing::ExitedWithCode(0), "");
}
