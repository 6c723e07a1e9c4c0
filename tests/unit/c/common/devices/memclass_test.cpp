// Memory spaces, classes and psects: the range-list algebra, class
// specifications and their linker text, signed range lists, psects and
// unit conversion, with the messages of a bad class specification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memclass.h"
#include "support.h"

namespace {

// An empty list gives an empty string, and bounds are upper-case hex without padding. Ranges that
// touch stay visible as separate items, which the tests on merging and bank limits rely on.
std::string text(const AddrRange* r) {
    std::string s;
    char buf[40];
    for (; r; r = r->next) {
        std::snprintf(buf, sizeof buf, "%s%X-%X", s.empty() ? "" : ",", r->lo, r->hi);
        s += buf;
    }
    return s;
}

// Merging is off, so touching ranges stay as the test wrote them, while overlapping ones would
// still be combined. The caller frees the result with free_range_list.
AddrRange* list(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    AddrRange* head = nullptr;
    for (auto [lo, hi] : ranges) add_discrete_range(&head, lo, hi, 0);
    return head;
}

// Hand-linked, out of order and overlapping: 150, 80-87, 78-7F, 7A-84.
AddrRange* new_list_unsorted() {
    // Built from the tail up, because add_discrete_range would sort the ranges and combine the
    // overlaps that this list is meant to have.
    AddrRange* d = new AddrRange{0x7A, 0x84, nullptr};
    AddrRange* c = new AddrRange{0x78, 0x7F, d};
    AddrRange* b = new AddrRange{0x80, 0x87, c};
    return new AddrRange{0x150, 0x150, b};
}
// Counterpart of new_list_unsorted: its nodes come from new and so go back through delete. The
// next pointer is read before the node is gone.
void free_unsorted(AddrRange* r) {
    while (r) {
        AddrRange* n = r->next;
        delete r;
        r = n;
    }
}

struct AddCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> start;
    uint32_t lo, hi;
    // Decides about touching ranges only; overlapping ones are combined either way.
    int merge;
    const char* expected;
};

// In the third row 10-30 is added without merging: it touches 0-F and stays apart, but swallows
// 18-1F and overlaps 28-40, which leaves 0-F,10-40. The last two rows sit at the ends of the
// 32-bit space, where computing hi + 1 or lo - 1 would wrap around.
const AddCase ADD_CASES[] = {
    {"touching ranges merge", {{0x10, 0x1F}}, 0x20, 0x2F, 1, "10-2F"},
    {"touching ranges stay apart without merging", {{0x10, 0x1F}}, 0x20, 0x2F, 0, "10-1F,20-2F"},
    {"overlaps are combined", {{0x0, 0xF}, {0x18, 0x1F}, {0x28, 0x40}}, 0x10, 0x30, 0, "0-F,10-40"},
    {"contained range changes nothing", {{0x10, 0x40}}, 0x20, 0x30, 1, "10-40"},
    {"inserted in order", {{0x0, 0xF}, {0x40, 0x4F}}, 0x20, 0x2F, 1, "0-F,20-2F,40-4F"},
    {"merges both neighbours", {{0x0, 0xF}, {0x20, 0x2F}}, 0x10, 0x1F, 1, "0-2F"},
    {"top of the address space", {{0xFFFFFF00, 0xFFFFFFFF}}, 0xFFFFFFF0, 0xFFFFFFFF, 1, "FFFFFF00-FFFFFFFF"},
    {"address zero", {{0x1, 0x5}}, 0x0, 0x0, 1, "0-5"},
};

TEST(RangeList, AddDiscreteRange) {
    for (const AddCase& c : ADD_CASES) {
        AddrRange* head = nullptr;
        // The starting ranges go in without merging, so the flag under test acts on the last
        // addition alone.
        for (auto [lo, hi] : c.start) add_discrete_range(&head, lo, hi, 0);
        add_discrete_range(&head, c.lo, c.hi, c.merge);
        EXPECT_EQ(text(head), c.expected) << c.name;
        free_range_list(head);
    }
}

TEST(RangeList, BankedSubtractIntersectSum) {
    AddrRange* b = nullptr;
    // Cuts fall on multiples of the bank size, not at steps from the low address, so 70-18F with a
    // bank of 80 begins with the short piece 70-7F and ends with 180-18F.
    add_banked_range(&b, 0x70, 0x18F, 0x80, 0);
    EXPECT_EQ(text(b), "70-7F,80-FF,100-17F,180-18F");
    AddrRange* cut = list({{0x78, 0x87}, {0x150, 0x150}});
    // 78-87 takes the end of one bank and the start of the next, and the single address 150 splits
    // 100-17F in two.
    AddrRange* s = subtract_ranges(b, cut);
    EXPECT_EQ(text(s), "70-77,88-FF,100-14F,151-17F,180-18F");
    // The result keeps the cuts of the first list: 78-87 comes back as 78-7F and 80-87, as it
    // crosses a bank limit.
    AddrRange* i = intersect_ranges(b, cut);
    EXPECT_EQ(text(i), "78-7F,80-87,150-150");
    EXPECT_EQ(text(subtract_ranges(nullptr, cut)), "");
    // A subtrahend in any order, with overlaps, takes away the same addresses.
    AddrRange* messy = new_list_unsorted();
    // Together the unsorted ranges cover 78-87 and 150, the same addresses as cut, so both results
    // must equal the earlier ones.
    AddrRange* s2 = subtract_ranges(b, messy);
    EXPECT_EQ(text(s2), "70-77,88-FF,100-14F,151-17F,180-18F");
    AddrRange* i2 = intersect_ranges(b, messy);
    EXPECT_EQ(text(i2), "78-7F,80-87,150-150");
    // The results are lists of their own: they are freed after messy, and b and cut stay usable
    // for the checks that follow.
    free_unsorted(messy);
    free_range_list(s2);
    free_range_list(i2);
    // Subtracting nothing yields a separate copy. Both ends of a range count, so its sum is 16
    // addresses for 78-87 plus 1 for 150.
    AddrRange* copy = subtract_ranges(cut, nullptr);
    EXPECT_EQ(text(copy), "78-87,150-150");
    EXPECT_EQ(sum_range_list(copy), 17u);
    // The full 32-bit space holds one address more than 32 bits can count, so the sum has to be a
    // 64-bit value.
    EXPECT_EQ(sum_range_list(list({{0, 0xFFFFFFFF}})), 0x100000000ull);
    EXPECT_TRUE(addr_in_ranges(b, 0x18F));
    EXPECT_FALSE(addr_in_ranges(b, 0x190));
    free_range_list(b);
    free_range_list(cut);
    free_range_list(s);
    free_range_list(i);
}

struct GetnumCase {
    const char* text;
    int ok;
    uint32_t value;
    // What is left of the text after the number. getnum moves the caller's pointer there, which
    // lets a parser go on with the separator.
    const char* rest;
};

// Pieces added in ascending order go on from where the last one went; the
// result must be what adding each piece on its own from the head gives, on
// lists with gaps, touching neighbours and ranges the pieces swallow.
TEST(RangeList, AscendingPiecesMatchOneByOne) {
    struct Case {
        const char* why;
        std::vector<std::pair<uint32_t, uint32_t>> start;
        uint32_t lo, hi, bank;
    } cases[] = {
        {"empty list, many banks", {}, 0x30, 0x1234, 0x40},
        {"ranges below, inside and above", {{0x0, 0x5}, {0x100, 0x17F}, {0x200, 0x201}, {0x5000, 0x5010}}, 0x10, 0x4FFF, 0x80},
        {"touching neighbours on both sides", {{0x0, 0x3F}, {0x40, 0x7F}, {0x180, 0x1FF}}, 0x80, 0x17F, 0x40},
        {"one range holds everything", {{0x0, 0xFFFF}}, 0x100, 0x8FF, 0x100},
        {"the top of the address space", {{0xFFFFFF00, 0xFFFFFF0F}}, 0xFFFFF000, 0xFFFFFFFF, 0x100},
    };
    for (const Case& c : cases)
        for (int merge : {0, 1}) {
            AddrRange *banked = nullptr, *single = nullptr;
            // Both lists start out equal; one then takes the whole span through add_banked_range
            // and the other takes it piece by piece.
            for (auto [lo, hi] : c.start) {
                add_discrete_range(&banked, lo, hi, 0);
                add_discrete_range(&single, lo, hi, 0);
            }
            add_banked_range(&banked, c.lo, c.hi, c.bank, merge);
            // Each piece runs to the end of its bank or to hi, whichever comes first: 30-1234 with
            // a bank of 40 gives 30-3F, 40-7F and so on up to 1200-1234. The counter has 64 bits
            // because after FFFFFFFF the next start is 100000000, which would wrap to 0 in 32 bits
            // and never end the loop.
            for (uint64_t at = c.lo; at <= c.hi; at = (at / c.bank + 1) * c.bank)
                add_discrete_range(&single, uint32_t(at), uint32_t(std::min<uint64_t>((at / c.bank + 1) * c.bank - 1, c.hi)), merge);
            EXPECT_EQ(text(banked), text(single)) << c.why << " merge " << merge;
            free_range_list(banked);
            free_range_list(single);
        }
}

// The suffix gives the base, o or Q for octal and h for hex, and without one the number is decimal
// unless it starts with 0x. So 12A and 7FFx4 fail for want of an h, 9o has a digit outside its
// base, and 100000000h does not fit 32 bits.
TEST(ClassSpec, Getnum) {
    const GetnumCase cases[] = {
        {"17o", 1, 15, ""},    {"17Q,", 1, 15, ","}, {"1Fh", 1, 31, ""},    {"0x1F-", 1, 31, "-"},
        {"99d", 1, 99, ""},    {"99", 1, 99, ""},    {"0-7FF", 1, 0, "-7FF"}, {"FFh/", 1, 255, "/"},
        {"9o", 0, 0, ""},      {"12A", 0, 0, ""},    {"-1", 0, 0, ""},      {"100000000h", 0, 0, ""},
        {"7FFx4", 0, 0, ""},
    };
    for (const GetnumCase& c : cases) {
        const char* s = c.text;
        uint32_t v = 0;
        int r = getnum(&s, &v);
        EXPECT_EQ(r == 0, c.ok == 1) << c.text;
        // On failure neither the value nor the position of the pointer is checked, so callers
        // should not count on them.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_STREQ(s, c.rest) << c.text;
        }
    }
}

struct SpecCase {
    const char* spec;
    const char* ranges;
    uint32_t load, overrun;
    const char* written;  // class_range_text with prefix -A
};

// A repeat count lays copies end to end: 0-7FFhx4 gives four ranges of 800h. Writing back folds
// neighbours of equal length, so 0-0Fh,10h-1Fh becomes x2 while the longer 20h-3Fh stands alone.
// With an overrun of 10h the text gains a middle address, 20h + 10h - 1 = 2Fh. A count of 0 leaves
// no ranges and an empty text.
TEST(ClassSpec, ParsedAndWrittenBack) {
    const SpecCase cases[] = {
        {"CODE=0-7FFh", "0-7FF", 0, 0, "-ACODE=00h-07FFh"},
        {"CODE=0-7FFhx4", "0-7FF,800-FFF,1000-17FF,1800-1FFF", 0, 0, "-ACODE=00h-07FFhx4"},
        {"CODE=0-FFh/100h", "0-FF", 0x100, 0, "-ACODE=00h-0FFh/0100h"},
        {"CODE=0-FFhx2/100h", "0-FF,100-1FF", 0x100, 0, "-ACODE=00h-0FFh/0100hx2"},
        {"BANK=20h-6Fh-10h", "20-6F", 0, 0x10, "-ABANK=020h-02Fh-06Fh"},
        {"RAM=0-0Fh,10h-1Fh,20h-3Fh", "0-F,10-1F,20-3F", 0, 0, "-ARAM=00h-0Fhx2,020h-03Fh"},
        {"X=0-1Fh*0", "", 0, 0, ""},
        {"X=10h-1Fhx1,40h-4Fh", "10-1F,40-4F", 0, 0, "-AX=010h-01Fh,040h-04Fh"},
    };
    for (const SpecCase& c : cases) {
        MemorySpace rec{};
        rec.ms_name = "code";
        MemorySpace* spaces = nullptr;
        // The space returned here is the one to work with; rec only supplies its initial values.
        MemorySpace* sp = add_memory_space(&spaces, &rec);
        std::string name(c.spec, std::string(c.spec).find('='));
        MemClass* cls = add_class(sp, name.c_str(), MEM_UNIT_WORD, 0, 0, 0);
        parse_class_spec(cls, c.spec);
        EXPECT_EQ(text(cls->mc_ranges), c.ranges) << c.spec;
        EXPECT_EQ(cls->mc_load, c.load) << c.spec;
        EXPECT_EQ(cls->mc_overrun, c.overrun) << c.spec;
        // With a null name the text uses the class's own; another test passes a name to replace
        // it.
        EXPECT_STREQ(class_range_text(cls, "-A", nullptr), c.written) << c.spec;
        free_space_classes(sp);
        remove_memory_space(&spaces, sp);
    }
}

// What is free is the class's ranges minus its used ones: 20-7F without 30-3F leaves 20-2F and
// 40-7F, 50h addresses in all.
TEST(ClassSpec, RangeTextLeavesOutUsedAddresses) {
    MemorySpace rec{};
    rec.ms_name = "data";
    MemorySpace* spaces = nullptr;
    MemorySpace* sp = add_memory_space(&spaces, &rec);
    MemClass* cls = add_class(sp, "RAM", MEM_UNIT_BYTE, 0, 0, 0);
    add_class_range(cls, MC_RANGES, 0x20, 0x7F, 0);
    add_class_range(cls, MC_USED, 0x30, 0x3F, 0);
    EXPECT_STREQ(class_range_text(cls, "-A", "BIGRAM"), "-ABIGRAM=020h-02Fh,040h-07Fh");
    EXPECT_EQ(class_free_size(cls), 0x50u);
    EXPECT_EQ(class_free_top(cls), 0x7Fu);
    EXPECT_EQ(class_free_bottom(cls), 0x20u);
    AddrRange probe{0x41, 0x50, nullptr};
    EXPECT_TRUE(range_in_class(&probe, cls));
    // A range must lie wholly in free addresses. 2F is free but 30 is used, so the probe fails
    // although it is half inside.
    probe = {0x2F, 0x30, nullptr};
    EXPECT_FALSE(range_in_class(&probe, cls));
    add_class_range(cls, MC_PENDING, 0x40, 0x4F, 0);
    // Of the free pieces 20-2F is the shortest. The result is a list that the caller has to free.
    AddrRange* small = smallest_free_range(cls);
    EXPECT_EQ(text(small), "20-2F");
    free_range_list(small);
    add_class_range(cls, MC_USED, 0x20, 0x7F, 0);
    EXPECT_STREQ(class_range_text(cls, "-A", nullptr), "");
    // With everything used, the lowest free address is reported as FFFFFFFF, so callers must test
    // for that value before using it as an address.
    EXPECT_EQ(class_free_bottom(cls), 0xFFFFFFFFu);
    free_space_classes(sp);
    remove_memory_space(&spaces, sp);
}

struct SpecError {
    const char* spec;
    const char* message;
};

// A separator must be followed by a number, so a trailing comma counts as a missing address. The
// repeat count is also checked against the address space: 11h copies of 10000000h addresses would
// end beyond 32 bits. Messages with a quoted part repeat the whole specification, not just the
// piece that failed.
TEST(ClassSpec, ErrorsAreFatal) {
    const SpecError cases[] = {
        {"CODE", "(442) missing address in -A spec\n"},
        {"CODE=", "(442) missing address in -A spec\n"},
        {"CODE=0-1h,", "(442) missing address in -A spec\n"},
        {"CODE=G-1h", "(443) bad low address \"CODE=G-1h\" in -A spec\n"},
        {"CODE=0h+1h", "(444) expected \"-\" in -A spec\n"},
        {"CODE=0-7FFx4", "(445) bad high address \"CODE=0-7FFx4\" in -A spec\n"},
        {"CODE=10h-0Fh", "(445) bad high address \"CODE=10h-0Fh\" in -A spec\n"},
        {"CODE=0-FFh-G", "(446) bad overrun address \"CODE=0-FFh-G\" in -A spec\n"},
        {"CODE=0-FFh/G", "(447) bad load address \"CODE=0-FFh/G\" in -A spec\n"},
        {"CODE=0-FFhxZ", "(448) bad repeat count \"CODE=0-FFhxZ\" in -A spec\n"},
        {"CODE=0-FFFFFFFhx11h", "(448) bad repeat count \"CODE=0-FFFFFFFhx11h\" in -A spec\n"},
        {"CODE=0-FFh;x", "(449) syntax error in -A spec: ;x\n"},
    };
    for (const SpecError& c : cases) {
        // A bad specification ends the process, so each case has a child of its own. The word
        // "parsed" would appear only if parse_class_spec returned.
        ChildRun run = isolated([&] {
            MemorySpace rec{};
            rec.ms_name = "code";
            MemorySpace* spaces = nullptr;
            MemClass* cls = add_class(add_memory_space(&spaces, &rec), "CODE", 3, 0, 0, 0);
            parse_class_spec(cls, c.spec);
            std::printf("parsed\n");
        });
        EXPECT_EQ(run.status, 1) << c.spec;
        EXPECT_EQ(run.out, c.message) << c.spec;
    }
}

struct Applied {
    std::string log;
};
// Together with on_remove this records sign, bounds and order of the calls; ctx is the pointer
// handed to chipinfo_parseRangeList.
void on_add(void* ctx, uint32_t lo, uint32_t hi) {
    char b[40];
    std::snprintf(b, sizeof b, "+%X-%X ", lo, hi);
    static_cast<Applied*>(ctx)->log += b;
}
void on_remove(void* ctx, uint32_t lo, uint32_t hi) {
    char b[40];
    std::snprintf(b, sizeof b, "-%X-%X ", lo, hi);
    static_cast<Applied*>(ctx)->log += b;
}

// A list starts out adding, and a sign holds until the next one, so in -100-1ff,300-3ff both
// ranges are removed. Ranges are applied as they are read: 0-ff,300-200 returns 0, yet 0-FF has
// already been added. A space after the comma is an error, and so is an empty text. Success is 1
// here, whereas getnum returns 0.
TEST(RangeListText, SignsCarryOver) {
    const struct {
        const char* text;
        int result;
        const char* log;
    } cases[] = {
        {"-100-1ff,300-3ff", 1, "-100-1FF -300-3FF "},
        {"0-ff,+200-2ff", 1, "+0-FF +200-2FF "},
        {"0x10-0X20,-30-40,+50-60", 1, "+10-20 -30-40 +50-60 "},
        {"", 0, ""},
        {"0-ff, 200-2ff", 0, "+0-FF "},
        {"0-ff,300-200", 0, "+0-FF "},
        {"0-ff,", 0, "+0-FF "},
        {"g-ff", 0, ""},
    };
    for (auto& c : cases) {
        Applied a;
        EXPECT_EQ(chipinfo_parseRangeList(c.text, &a, on_add, on_remove), c.result) << c.text;
        EXPECT_EQ(a.log, c.log) << c.text;
    }
}

// Writes name, decimal size and, where there is one, the text behind a slash, in list order, so
// that one comparison covers both order and content.
std::string psects(const MemClass* cls) {
    std::string s;
    for (const Psect* p = cls->mc_psects; p; p = p->ps_next)
        s += std::string(p->ps_name) + ":" + std::to_string(p->ps_size) + (p->ps_text ? "/" + std::string(p->ps_text) : "") + " ";
    return s;
}

TEST(Psects, AddSortAndSum) {
    MemorySpace rec{};
    rec.ms_name = "code";
    MemorySpace* spaces = nullptr;
    MemorySpace* sp = add_memory_space(&spaces, &rec);
    MemClass* cls = add_class(sp, "CODE", MEM_UNIT_WORD, 0, 0, 0);
    add_psect(cls, "a", 1, nullptr, 0, 0, 4);
    add_psect(cls, "b", 1, nullptr, 4, 4, 2);
    add_psect(cls, "c", 1, nullptr, 6, 6, 4);
    add_psect(cls, "d", 1, nullptr, 10, 10, 1);
    // Key 3 orders by size, smallest first, and equal sizes keep their order, so a stays before c.
    // Key 1 brings back a, b, c, d.
    sort_psects(cls, 3);
    EXPECT_EQ(psects(cls), "d:1 b:2 a:4 c:4 ");
    sort_psects(cls, 1);
    EXPECT_EQ(psects(cls), "a:4 b:2 c:4 d:1 ");
    // A psect of size 0 is completed later; a family member takes its text.
    add_psect(cls, "text", 2, "code text", 20, 20, 0);
    // The second call completes the entry instead of adding another: the size becomes 8, while the
    // text and unit 2 of the first call survive its null and 0.
    add_psect(cls, "text", 0, nullptr, 20, 20, 8);
    add_psect(cls, "text12", 2, nullptr, 30, 30, 2);
    add_psect(cls, "text_12", 2, nullptr, 40, 40, 2);
    EXPECT_EQ(psects(cls), "a:4 b:2 c:4 d:1 text:8/code text text12:2/code text text_12:2 ");
    // A name not in the list takes the unit of the psect it extends, so text99 gets the 2 of text.
    // With no such psect the answer is 0.
    EXPECT_EQ(psect_unit_by_prefix(cls, "text99"), 2u);
    EXPECT_EQ(psect_unit_by_prefix(cls, "zz"), 0u);

    // Overlapping neighbours count once; a unit outside the table is skipped.
    MemClass* data = add_class(sp, "DATA", MEM_UNIT_BYTE, 0, 0, 0);
    // x covers 0-F, y covers 8-17 and inner lies within both, so together they occupy 0-17, which
    // is 18h addresses rather than the 22h their sizes add up to.
    add_psect(data, "x", 1, nullptr, 0, 0, 0x10);
    add_psect(data, "y", 1, nullptr, 0x8, 0x8, 0x10);
    add_psect(data, "inner", 1, nullptr, 0x9, 0x9, 0x2);
    add_psect(data, "far", 7, nullptr, 0x40, 0x40, 0x10);
    // The unit number is the index into the table, so the psects of unit 1 are totalled in
    // table[1]. The entry of zeros ends the table, which leaves unit 7 outside it.
    PsectUnitEntry table[] = {{1, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(sum_psect_sizes(data, table), 0x18u);
    EXPECT_EQ(table[1].total, 0x18u);
    PsectUnitEntry empty[] = {{0, 0}};
    EXPECT_EQ(sum_psect_sizes(data, empty), 0u);
    EXPECT_EQ(sum_psect_sizes(data, nullptr), 0u);
    free_space_classes(sp);
    remove_memory_space(&spaces, sp);
}

TEST(Spaces, ClassesRepeatedRangesAndUnits) {
    MemorySpace rec{};
    rec.ms_name = "code";
    rec.ms_number = 0;
    MemorySpace* spaces = nullptr;
    MemorySpace* sp = add_memory_space(&spaces, &rec);
    // Adding a space that already exists returns the existing one, and the lookup by name ignores
    // case.
    EXPECT_EQ(add_memory_space(&spaces, &rec), sp);
    EXPECT_EQ(find_memory_space(spaces, "CODE"), sp);
    MemClass* s = add_class(sp, "STRING", MEM_UNIT_WORD, 0, 0, 7);
    // The same holds for classes: the second call returns the first class and its other arguments
    // are ignored, so mc_value stays 7.
    EXPECT_EQ(add_class(sp, "STRING", 1, 1, 1, 1), s);
    EXPECT_EQ(s->mc_value, 7u);
    EXPECT_EQ(find_class_any(spaces, "STRING"), s);
    add_class_range(s, MC_RANGES, 0, 0x7FF, 0x200);
    EXPECT_EQ(text(s->mc_ranges), "0-1FF,200-3FF,400-5FF,600-7FF");
    // The range is repeated at steps of 200h for as long as the class's own ranges reach, here
    // 0-7FF, which gives four copies.
    add_repeated_range(s, MC_USED, 0x100, 0x1FF, 0x200);
    EXPECT_EQ(text(s->mc_used), "100-1FF,300-3FF,500-5FF,700-7FF");
    MemClass* t = add_class(sp, "T", MEM_UNIT_WORD, 0, 0, 0);
    add_class_range(t, MC_RANGES, 0, 0xFF, 0);
    add_repeated_range(t, MC_USED, 0x10, 0x1F, 0);  // a step of 0 adds the range once
    EXPECT_EQ(text(t->mc_used), "10-1F");
    // A range added to the space is passed on to its classes, as T shows.
    add_space_range(sp, MC_PENDING, 0x80, 0x8F, 0);
    EXPECT_EQ(text(t->mc_pending), "80-8F");
    // STRING has 800h addresses with 400h used and T has 100h with 10h used. The pending range
    // 80-8F is not deducted, or T would count E0h.
    EXPECT_EQ(total_free_size(sp), 0x400u + 0xF0u);
    clear_space_ranges(sp);
    EXPECT_EQ(sp->ms_cleared, 1u);
    EXPECT_EQ(class_top(s), 0u);
    // Removing a class only unlinks it, so t must be freed separately; free_space_classes then
    // deals with the classes still in the space.
    remove_class(sp, t);
    EXPECT_EQ(find_class(sp, "T"), nullptr);
    free_class(t);
    free_space_classes(sp);
    remove_memory_space(&spaces, sp);
    EXPECT_EQ(spaces, nullptr);

    const struct {
        uint64_t v;
        uint32_t from, to;
        uint64_t out;
    } units[] = {{9, 1, 2, 2}, {3, 2, 3, 2}, {17, 1, 3, 2}, {3, 2, 1, 24}, {3, 3, 2, 6}, {3, 3, 1, 48}, {5, 0, 2, 5}, {5, 2, 2, 5}};
    // Going by the table, units 1, 2 and 3 stand in the ratio 1 to 8 to 16. Converting to a larger
    // unit rounds up, so 9 of unit 1 need 2 of unit 2, and a unit of 0 leaves the value as it is.
    for (auto& u : units) EXPECT_EQ(convert_units(u.v, u.from, u.to), u.out) << u.v << " " << u.from << "->" << u.to;
    EXPECT_EQ(percent_of(1, 4), 25.0);
    // A total of 0 gives 0 percent instead of a division by zero.
    EXPECT_EQ(percent_of(1, 0), 0.0);
}

}  // namespace
