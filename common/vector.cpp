// Vector: storage growth, the per-vector iterator stack (records recycled
// through one free cache) and the master list of container statistics.
#include "vector.h"

#include "alloc.h"
#include "contract.h"
#include "freecache.h"
#include "osdep_sort.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The module's state: ids, the iterator pool shared by every vector and the
// statistics of the trace facility's adt setting.
struct VectorState {
    uint32_t nextId = 0;             // id of the next vector made
    FreeCache* iterCache = nullptr;  // freed VectorIterator records, made on first use
    bool masterOn = false;           // new vectors get a statistics record
    Vector* master = nullptr;        // VectorDebugRecord*, one per vector made while on
    // Master lists replaced by a later vec_enableMasterList: their records
    // are still referred to by living vectors, so they are kept, not freed.
    Vector* retired = nullptr;
    adt_tracef_fn tracef = nullptr;  // trace-line writer of the statistics (null: standard error)
};
VectorState st;

// No storage is allocated yet; the first ensure_capacity does that from initial_capacity. The
// record keeps the file pointer itself, so the name must outlive it, as a __FILE__ literal does.
Vector* make_vector(uint32_t initial, const char* file, int line) {
    if (!st.iterCache) st.iterCache = freecache_new(sizeof(VectorIterator), 8192);
    Vector* v = static_cast<Vector*>(checked_calloc(sizeof(Vector)));
    v->initial_capacity = initial;
    v->id = st.nextId++;
    if (st.masterOn && st.master) {
        auto* r = static_cast<VectorDebugRecord*>(checked_calloc(sizeof(VectorDebugRecord)));
        r->vector = v;
        r->flags = VEC_ALIVE;
        r->file = file ? file : "";
        r->line = static_cast<uint32_t>(line);
        v->debug = r;
        vec_add(st.master, r);
    }
    return v;
}

// Every change to a record goes through here: a dead record is never touched.
VectorDebugRecord* live_record(const Vector* v) {
    VectorDebugRecord* r = v->debug;
    if (r) QV_REQUIRE(r->flags & VEC_ALIVE);
    return r;
}

void note_count(Vector* v) {
    if (VectorDebugRecord* r = live_record(v))
        if (v->count > r->max_count) r->max_count = v->count;
}

// Grows the storage so that it holds more slots than both the count and n.
// A vector whose initial capacity is 0 grows as if it were 1.
void ensure_capacity(Vector* v, uint32_t n) {
    // Computed in 64 bits so that doubling cannot wrap before the test against UINT32_MAX. With
    // capacity 10, count 10 and n 0, c becomes 20; with n 25 it goes 10, 20, 40. Ending above need
    // makes slot need itself usable, which vec_add and vec_setAt write to.
    uint64_t c = v->capacity ? v->capacity : (v->initial_capacity ? v->initial_capacity : 1);
    uint64_t need = v->count > n ? v->count : n;
    while (c <= need) c *= 2;
    if (c <= v->capacity) return;
    if (c > UINT32_MAX) checked_outOfMemory();
    void** data = static_cast<void**>(checked_callocN(c, sizeof(void*)));
    // An empty vector may still have null data, which memcpy must not be given even for zero
    // bytes.
    if (v->count) std::memcpy(data, v->data, v->count * sizeof(void*));
    std::free(v->data);
    v->data = data;
    v->capacity = static_cast<uint32_t>(c);
    if (VectorDebugRecord* r = live_record(v)) r->capacity = v->capacity;
}

void remove_index(Vector* v, uint32_t index) {
    // An iterator past the removed slot steps back to keep its next element. After vec_iterNext
    // has returned slot 2 the position is 3; removing index 2 makes it 2, where the following
    // element now lies. A loop may thus remove the element it was just given.
    for (VectorIterator* it = v->iterator; it; it = it->next)
        if (it->position > index) --it->position;
    std::memmove(v->data + index, v->data + index + 1, (v->count - index - 1) * sizeof(void*));
    --v->count;
    v->data[v->count] = nullptr;
}

}  // namespace

Vector* vec_new_func(const char* file, int line) { return make_vector(10, file, line); }

Vector* vec_newSized_func(uint32_t initial_capacity, const char* file, int line) {
    return make_vector(initial_capacity, file, line);
}

// Copies the pointers, not what they point to. The copy takes the original's id instead of a new
// one and starts without iterators.
Vector* vec_copy_func(const Vector* v, const char* file, int line) {
    if (!v) return nullptr;
    Vector* c = static_cast<Vector*>(checked_calloc(sizeof(Vector)));
    c->count = v->count;
    c->capacity = v->capacity;
    c->initial_capacity = v->initial_capacity;
    c->id = v->id;
    if (v->capacity) {
        c->data = static_cast<void**>(checked_callocN(v->capacity, sizeof(void*)));
        std::memcpy(c->data, v->data, v->count * sizeof(void*));
    }
    // This depends on the original having a record, not on masterOn, so copies of recorded vectors
    // are still recorded after the list is turned off.
    if (v->debug && st.master) {
        auto* r = static_cast<VectorDebugRecord*>(checked_calloc(sizeof(VectorDebugRecord)));
        r->vector = c;
        r->flags = VEC_ALIVE;
        r->file = file ? file : "";
        r->line = static_cast<uint32_t>(line);
        r->capacity = v->capacity;
        r->max_count = v->count;
        c->debug = r;
        vec_add(st.master, r);
    }
    return c;
}

// The elements are not freed. Iterators still open, as after a loop left early, go back to the
// shared pool.
void vec_destroy(Vector* v) {
    if (!v) return;
    std::free(v->data);
    while (VectorIterator* it = v->iterator) {
        v->iterator = it->next;
        freecache_add(st.iterCache, it);
    }
    // The record stays in its master list, marked dead, for the dump. It is reached through v, so
    // this must come before v is freed.
    if (VectorDebugRecord* r = live_record(v)) r->flags &= ~VEC_ALIVE;
    std::free(v);
}

// Iterators are left alone, so a loop in progress also reaches an element added during it.
uint32_t vec_add(Vector* v, const void* element) {
    QV_REQUIRE(v != nullptr);
    ensure_capacity(v, 0);
    uint32_t index = v->count;
    v->data[v->count++] = const_cast<void*>(element);
    note_count(v);
    return index;
}

void vec_addNotPresent(Vector* v, const void* element) {
    QV_REQUIRE(v != nullptr);
    if (vec_indexOf(v, element) < 0) vec_add(v, element);
}

// The two vectors must differ: otherwise each add would give the iterator one more element to
// visit and the loop would not end by itself.
uint32_t vec_addAll(Vector* v, Vector* other) {
    QV_REQUIRE(v != nullptr);
    QV_REQUIRE(other != nullptr);
    QV_REQUIRE(v != other);
    vec_iterReset(other);
    while (vec_iterDone(other, vec_iterHasNext(other))) vec_add(v, vec_iterNext(other));
    return other->count;
}

// Here v and other may be the same vector, since each element is then found and nothing is added.
// The result is the size of other, skipped elements included.
uint32_t vec_addAllNotPresent(Vector* v, Vector* other) {
    QV_REQUIRE(v != nullptr);
    QV_REQUIRE(other != nullptr);
    vec_iterReset(other);
    while (vec_iterDone(other, vec_iterHasNext(other))) vec_addNotPresent(v, vec_iterNext(other));
    return other->count;
}

void vec_insert(Vector* v, const void* element, uint32_t index) {
    QV_REQUIRE(v != nullptr);
    if (index > v->count) index = v->count;
    ensure_capacity(v, 0);
    // An iterator at position 2 moves to 3 when the insert is at 2, so it keeps its next element
    // and does not visit the new one. An insert at 3 leaves it alone, and the new element comes up
    // later.
    for (VectorIterator* it = v->iterator; it; it = it->next)
        if (it->position >= index) ++it->position;
    std::memmove(v->data + index + 1, v->data + index, (v->count - index) * sizeof(void*));
    v->data[index] = const_cast<void*>(element);
    ++v->count;
    note_count(v);
}

void vec_setAt(Vector* v, const void* element, uint32_t index) {
    QV_REQUIRE(v != nullptr);
    ensure_capacity(v, index);
    if (index >= v->count) v->count = index + 1;
    v->data[index] = const_cast<void*>(element);
    note_count(v);
}

// Within the vector, moving 1 to 3 in A B C D shifts C and D down and gives A C D B. Iterators
// keep their positions, not their elements.
void vec_move(Vector* v, uint32_t from, uint32_t to) {
    QV_REQUIRE(v != nullptr);
    if (from >= v->count) return;
    ensure_capacity(v, to);
    void* e = v->data[from];
    if (from < to)
        std::memmove(v->data + from, v->data + from + 1, (to - from) * sizeof(void*));
    else if (to < from)
        std::memmove(v->data + to + 1, v->data + to, (from - to) * sizeof(void*));
    v->data[to] = e;
}

void* vec_elementAt(const Vector* v, uint32_t index) {
    QV_REQUIRE(v != nullptr);
    return index < v->count ? v->data[index] : nullptr;
}

void* vec_top(const Vector* v) {
    QV_REQUIRE(v != nullptr);
    return v->count ? v->data[v->count - 1] : nullptr;
}

int32_t vec_indexOf(const Vector* v, const void* element) {
    QV_REQUIRE(v != nullptr);
    for (uint32_t i = 0; i < v->count; ++i)
        if (v->data[i] == element) return static_cast<int32_t>(i);
    return -1;
}

uint32_t vec_size(const Vector* v) { return v ? v->count : 0; }

// Iterators are not adjusted: one left beyond the new end simply has no next element, because the
// iteration functions test the position against the current count.
void* vec_pop(Vector* v) {
    QV_REQUIRE(v != nullptr);
    if (!v->count) return nullptr;
    return v->data[--v->count];
}

int vec_remove(Vector* v, const void* element) {
    QV_REQUIRE(v != nullptr);
    if (!v->data) return 0;
    int32_t i = vec_indexOf(v, element);
    if (i < 0) return 0;
    remove_index(v, static_cast<uint32_t>(i));
    return 1;
}

int vec_removeAt(Vector* v, uint32_t index) {
    QV_REQUIRE(v != nullptr);
    if (index >= v->count) return 0;
    remove_index(v, index);
    return 1;
}

// Only the count changes: the elements are not freed, and the storage is kept for reuse.
void vec_removeAll(Vector* v) {
    QV_REQUIRE(v != nullptr);
    v->count = 0;
}

// The compare function receives the addresses of two slots, so it must follow one more pointer to
// reach the elements, as compare_records does.
void vec_sort(Vector* v, int (*compare)(const void* a, const void* b)) {
    QV_REQUIRE(v != nullptr);
    if (v->count) osdep_qsort(v->data, v->count, sizeof(void*), compare);
}

// ---- iteration --------------------------------------------------------------

void vec_iterReset(Vector* v) {
    if (!v) return;
    if (!st.iterCache) st.iterCache = freecache_new(sizeof(VectorIterator), 8192);
    // A new iterator goes on top of the stack and the one there is not rewound, so loops over one
    // vector can nest. Only next is set here; starting at the first element needs the record to
    // arrive with position 0.
    auto* it = static_cast<VectorIterator*>(freecache_get(st.iterCache));
    it->next = v->iterator;
    v->iterator = it;
}

int vec_iterHasNext(const Vector* v) {
    if (!v) return 0;
    QV_REQUIRE(v->iterator != nullptr);
    return v->iterator->position < v->count;
}

// Null means the end, but a stored null looks the same; vec_iterHasNext tells them apart.
void* vec_iterNext(Vector* v) {
    if (!v) return nullptr;
    QV_REQUIRE(v->iterator != nullptr);
    VectorIterator* it = v->iterator;
    if (it->position >= v->count) return nullptr;
    return v->data[it->position++];
}

void* vec_iterLook(const Vector* v) {
    if (!v) return nullptr;
    QV_REQUIRE(v->iterator != nullptr);
    VectorIterator* it = v->iterator;
    return it->position < v->count ? v->data[it->position] : nullptr;
}

// Passes more through and, once it is 0, takes the top iterator off, which ends the usual while
// loop. A loop left early must call this with 0, or an outer loop over the same vector would go on
// with the inner iterator.
int vec_iterDone(Vector* v, int more) {
    if (!v) {
        QV_REQUIRE(more == 0);
        return 0;
    }
    QV_REQUIRE(v->iterator != nullptr);
    if (!more) {
        VectorIterator* it = v->iterator;
        v->iterator = it->next;
        freecache_add(st.iterCache, it);
    }
    return more;
}

// The iterator stays on the stack, even when an empty vector gives null, so the caller must still
// finish it with vec_iterDone.
void* vec_iterPush(Vector* v) {
    vec_iterReset(v);
    return vec_iterNext(v);
}

// ---- container statistics -----------------------------------------------------

void vec_setTracef(adt_tracef_fn fn) { st.tracef = fn; }

void vec_reset() {
    freecache_clear(st.iterCache);
    st.nextId = 0;
    st.masterOn = false;
    st.tracef = nullptr;
}

// Turning it off keeps the current list for dumping. Turning it on starts an empty list, and the
// dumps no longer show the earlier one.
void vec_enableMasterList(int on) {
    st.masterOn = false;
    if (!on) return;
    if (st.master) {
        if (!st.retired) st.retired = make_vector(10, __FILE__, __LINE__);
        vec_add(st.retired, st.master);
    }
    st.masterOn = false;  // the master list itself carries no record
    st.master = make_vector(10, __FILE__, __LINE__);
    st.masterOn = true;
}

namespace {

// Largest capacity first, then the least used: of two vectors with capacity 40, a max_count of 3
// comes before 30. Values are compared, not subtracted, since an unsigned difference would wrap.
int compare_records(const void* a, const void* b) {
    auto* x = *static_cast<VectorDebugRecord* const*>(a);
    auto* y = *static_cast<VectorDebugRecord* const*>(b);
    if (x->capacity != y->capacity) return x->capacity > y->capacity ? -1 : 1;
    if (x->max_count != y->max_count) return x->max_count < y->max_count ? -1 : 1;
    if (int c = std::strcmp(x->file, y->file)) return c;
    if (x->line != y->line) return x->line < y->line ? -1 : 1;
    return 0;
}

// One summary line for the vectors made at the same file and line. The file name is borrowed from
// a record.
struct SummaryRow {
    const char* file;
    uint32_t line;
    uintmax_t living, livingCapacity, dead, deadCapacity;
    SummaryRow* next;
};

template <typename Emit> void dump_master(Emit emit) {
    if (!st.master) return;
    // This sorts the master list itself, so the order of creation is lost.
    vec_sort(st.master, compare_records);
    emit("# Living Vector Master List:");
    emit("# ptr    file:line    max_count/capacity    alive");

    // New rows go in front of the total, which is therefore printed last. It lives on the stack,
    // so the clean-up loop must not delete it.
    SummaryRow total{"Total Summary", 0, 0, 0, 0, 0, nullptr};
    SummaryRow* head = &total;
    char buf[4096];
    for (uint32_t i = 0; i < st.master->count; ++i) {
        auto* r = static_cast<VectorDebugRecord*>(st.master->data[i]);
        SummaryRow* row = head;
        while (row && !(row->line == r->line && std::strcmp(row->file, r->file) == 0)) row = row->next;
        if (!row) {
            row = new SummaryRow{r->file, r->line, 0, 0, 0, 0, head};
            head = row;
        }
        SummaryRow* rows[2] = {row, &total};
        // A record whose file and line match the total row itself must be counted once, not twice.
        int n = row == &total ? 1 : 2;
        if (r->flags & VEC_ALIVE) {
            for (int k = 0; k < n; ++k) {
                ++rows[k]->living;
                rows[k]->livingCapacity += r->capacity;
            }
            // The address is printed only for a living vector and is not followed; dead ones
            // appear in the summary counts alone.
            std::snprintf(buf, sizeof buf, "# %p    %s:%d    %u/%u    %c", static_cast<void*>(r->vector), r->file,
                          static_cast<int>(r->line), r->max_count, r->capacity, 'Y');
            emit(buf);
        } else {
            for (int k = 0; k < n; ++k) {
                ++rows[k]->dead;
                rows[k]->deadCapacity += r->capacity;
            }
        }
    }

    emit("# Vector Master List Summary:");
    emit("#                                                                  Living              Dead"
         "                Total");
    emit("#                                file:line                         vectors/capacity    "
         "vectors/capacity    vectors/capacity");
    for (SummaryRow* row = head; row;) {
        std::snprintf(buf, sizeof buf, "# %35s:%-5d                        %ju/%ju    %ju/%ju    %ju/%ju", row->file,
                      static_cast<int>(row->line), row->living, row->livingCapacity, row->dead, row->deadCapacity,
                      row->living + row->dead, row->livingCapacity + row->deadCapacity);
        emit(buf);
        SummaryRow* next = row->next;
        if (row != &total) delete row;
        row = next;
    }
}

}  // namespace

void vec_dumpMasterList() {
    dump_master([](const char* line) {
        // The line is passed as an argument to "%s", so that a '%' in a file path is not taken for
        // a format.
        if (st.tracef)
            st.tracef(__FILE__, __LINE__, "%s", line);
        else
            std::fprintf(stderr, "%s\n", line);
    });
}

void vec_dumpMasterListTo(FILE* out) {
    dump_master([out](const char* line) { std::fprintf(out, "%s\n", line); });
}
