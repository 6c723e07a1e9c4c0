// Struct, union and enum records with their name records, bit-fields with
// their widths and signedness, and the storage mode of -Y.
#include <gtest/gtest.h>

#include <sstream>

#include "decl_support.h"

namespace {
std::vector<std::string> records_of(const std::string& pcode, const std::string& kinds) {
    pcode::File f = read_pcode(pcode);
    std::vector<std::string> v;
    std::istringstream in(pcode::canonical(f));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2 && line[0] == '[' && kinds.find(line[1]) != std::string::npos) v.push_back(line);
    return v;
}

struct Case {
    const char* source;
    std::vector<int> messages;
    std::vector<std::string> records;  // canonical [s [u [c [n records in order
    std::vector<std::string> options = {};
};

const Case cases[] = {
    {"struct pt { int x, y; struct pt *next; } p;\n",
     {},
     {"[s S1 `i 1 `i 1 `*S1 1 ]", "[n S1 pt x y next ]"}},
    {"union u { char c; long l[3]; } v;\n", {}, {"[u S1 `c 1 `l -> 3 `i ]", "[n S1 u c l ]"}},
    {"struct { int a; } anon;\n", {}, {"[s S1 `i 1 ]", "[n S1 . a ]"}},
    // an empty member list holds one unnamed bit-field of width 0
    {"struct e {} ev;\n", {}, {"[s S1 :0 `ui 1 ]", "[n S1 e . ]"}},
    {"enum colour { red, green, blue = 5 } c;\n", {}, {"[c E1 0 1 5 .. ]", "[n E1 colour red green blue ]"}},
    {"enum { a = -2, b, c = 7 * 2, d, } x;\n", {}, {"[c E1 -2 -1 14 15 .. ]", "[n E1 . a b c d ]"}},
    {"enum e { p = 1 } ; enum f { q = p + 1, r } y;\n", {}, {"[c E1 2 3 .. ]", "[n E1 f q r ]"}},
    // bit-fields: widths as constant expressions, signed types made unsigned
    {"struct b { unsigned a : 3; unsigned : 2; unsigned c : (1 + 2) * 2; } v;\n",
     {},
     {"[s S1 :3 `ui 1 :2 `ui 1 :6 `ui 1 ]", "[n S1 b a . c ]"}},
    {"struct b { int a : 3; signed int s : 1; } v;\n", {369, 369}, {"[s S1 :3 `ui 1 :1 `ui 1 ]", "[n S1 b a s ]"}},
    {"struct b { long l : 3; } v;\n", {369, 264}, {"[s S1 :3 `ul 1 ]", "[n S1 b l ]"}},
    {"struct b { unsigned char c : 3; } v;\n", {264}, {"[s S1 :3 `uc 1 ]", "[n S1 b c ]"}},
    {"int n; struct b { unsigned w : n; } v;\n", {265}, {"[s S1 :0 `ui 1 ]", "[n S1 b w ]"}},
    // -Y once: unsigned int and unsigned char bit-fields stored as unsigned
    // char; twice: only those of width up to 8
    {"struct b { unsigned a : 12; unsigned char c : 2; } v;\n",
     {},
     {"[s S1 :12 `uc 1 :2 `uc 1 ]", "[n S1 b a c ]"},
     {"-Y"}},
    {"struct b { unsigned a : 12; unsigned c : 8; } v;\n",
     {},
     {"[s S1 :12 `ui 1 :8 `uc 1 ]", "[n S1 b a c ]"},
     {"-Y", "-Y"}},
    // member errors
    {"struct m { int a; char a; } v;\n", {261}, {"[s S1 `i 1 `c 1 ]", "[n S1 m a a ]"}},
    {"int a;\nstruct m { int a; char a; } v;\n", {261}, {"[s S1 `i 1 `c 1 ]", "[n S1 m a a ]"}},
    {"struct r { int a; };\nstruct r { int a; long b; } v;\n", {262}, {"[s S1 `i 1 ]", "[n S1 r a ]"}},
    {"struct m { int f(void); } v;\n", {263}, {"[s S1 `(i 1 ]", "[n S1 m f ]"}},
    {"struct a { struct a x; } v;\n", {198}, {"[s S1 `S1 1 ]", "[n S1 a x ]"}},
    {"struct r { int a; };\nstruct r { int b; } v;\n", {262}, {"[s S1 `i 1 ]", "[n S1 r a ]"}},
    {"struct s { int a; };\nenum s { X } e;\n", {979}, {"[c E1 0 .. ]", "[n E1 . X ]"}},
    {"enum k { X };\nenum k { Y } e;\n", {1348}, {"[c E1 0 .. ]", "[n E1 k X ]"}},
    {"enum nope e;\n", {260, 1442}, {}},
    {"enum later *p;\nenum later { L1 } v;\n", {260, 1442}, {"[c E1 0 .. ]", "[n E1 later L1 ]"}},
};

TEST(Records, StructUnionEnum) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source, c.options);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        EXPECT_EQ(records_of(r.pcode, "sucn"), c.records) << r.pcode;
    }
}

// A struct declared first and defined later is the same tag; a tag first
// met in a prototype outlives the prototype's scope.
TEST(Records, TagsOutliveForwardDeclarationsAndPrototypes) {
    ParqRun r = run_parq("struct s;\nstruct s *p;\nstruct s { int a; } v;\n"
                         "int f(struct t *x);\nstruct t { char c; } w;\n");
    EXPECT_EQ(message_numbers(r.err), std::vector<int>{}) << r.err;
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_p"), "[v _p `*S1 ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_v"), "[v _v `S1 ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_w"), "[v _w `S2 ~T0 @X0 1 e ]");
}

// Two unnamed members that both hold x: the same position and type is one
// member reached twice; another position is a redefinition.
TEST(Records, UnnamedMembers) {
    ParqRun same = run_parq("struct o { union { int x; }; struct { int x; }; } v;\n");
    EXPECT_EQ(message_numbers(same.err), std::vector<int>{}) << same.err;
    ParqRun other = run_parq("struct o { union { int x; }; struct { char c; int x; }; } v;\n");
    EXPECT_EQ(message_numbers(other.err), std::vector<int>{261}) << other.err;
}
}  // namespace
