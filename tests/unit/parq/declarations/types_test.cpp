// Type operations: sizes from the size table and -Z, typeSize of
// aggregates, completeness, the usual arithmetic conversions, pointer
// levels, and the descriptions of types in diagnostics.
#include <gtest/gtest.h>

#include "decl_support.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "type.h"
#include "typecmp.h"

namespace {
// Value-initialisation leaves the pointer levels, modifier and tag at zero, so the result is a
// plain arithmetic type. Callers pass code + 1 for the unsigned variant, as in TINT + 1 for
// unsigned int.
Type basic(uint32_t code) {
    Type t{};
    t.ty_basic = code;
    return t;
}

// The expected sizes follow from char 1, int 2, long 4 and pointer 2, with no padding: s is 1 + 4
// = 5, u is the larger member, 4, arr is 2 * 5 = 10, and pp is 4 pointers of 2 bytes, 8.
TEST(Types, SizesOfAggregates) {
    parse_in_process("struct cl { char c; long l; } s;\nunion ul { char c; long l; } u;\nint a[3];\n"
                     "struct cl arr[2];\nchar *pp[4];\n");
    struct {
        const char* name;
        uint64_t size;
    } const table[] = {{"s", 5}, {"u", 4}, {"a", 6}, {"arr", 10}, {"pp", 8}};
    for (const auto& c : table) {
        Symbol* s = file_symbol(c.name);
        // A failed lookup ends the test here, before the next line would dereference a null
        // symbol.
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(typeSize(decl_test_lexer(), s->sy_type), c.size) << c.name;
    }
}

TEST(Types, LongLongSize) {
    parse_in_process("", {"--longlong=1"});
    EXPECT_EQ(tysize(decl_test_lexer(), TLLONG), 8u);
    // The list gives long 2 bytes, so long long is 2 * 2 = 4, although the list also holds an 8.
    parse_in_process("", {"--longlong=1", "-Z1,2,2,2,8,2,4,8,1"});
    EXPECT_EQ(tysize(decl_test_lexer(), TLLONG), 4u);  // twice long, whatever the long long row says
    // Without --longlong the expected size is that of a default long, 4, not twice it.
    parse_in_process("");
    EXPECT_EQ(tysize(decl_test_lexer(), TLLONG), 4u);
}

// -Z sizes as sizeof sees them in array dimensions, and the lists that are
// refused.
TEST(Types, SizeListOption) {
    // The array dimension in the record exposes sizeof(int). A list with an empty or zero entry
    // reports 210 and the run goes on with the default int of 2 bytes. With -J the list has ten
    // entries instead of nine.
    struct Case {
        std::vector<std::string> options;
        std::vector<int> messages;
        const char* record;
    } const table[] = {
        {{}, {}, "[v _b `c ~T0 @X0 -> 2 `ux e ]"},
        {{"-Z1,2,4,4,8,4,4,8,1"}, {}, "[v _b `c ~T0 @X0 -> 4 `ux e ]"},
        {{"-Z1,,2,4,8,2,4,8,1"}, {210}, "[v _b `c ~T0 @X0 -> 2 `ux e ]"},
        {{"-Z1,2,0,4,8,2,4,8,1"}, {210}, "[v _b `c ~T0 @X0 -> 2 `ux e ]"},
        {{"-J", "-Z1,2,3,3,4,8,2,4,8,1"}, {}, "[v _b `c ~T0 @X0 -> 3 `ux e ]"},
    };
    for (const Case& c : table) {
        ParqRun r = run_parq("char b[sizeof(int)];\n", c.options);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        EXPECT_EQ(var_record(read_pcode(r.pcode), "_b"), c.record);
    }
    // The p3 suffix sets the pointer size apart from the list: none of the list's entries is 3,
    // yet sizeof(char *) is.
    ParqRun p = run_parq("char q[sizeof(char *)];\n", {"-Z1,2,2,4,8,2,4,8,1p3"});
    EXPECT_EQ(var_record(read_pcode(p.pcode), "_q"), "[v _q `c ~T0 @X0 -> 3 `ux e ]") << p.err;
}

TEST(Types, Completeness) {
    parse_in_process("struct self { struct self *next; int v; } a;\n"
                     "struct hole { struct missing m; } b;\n"
                     "enum later *ep;\n");
    // The member next refers to self while self is still being defined, but only through a
    // pointer, so the finished struct is complete.
    EXPECT_TRUE(type_complete(file_symbol("a")->sy_type));
    Symbol* hole = tag_symbol("hole");
    ASSERT_NE(hole, nullptr);
    // The type is built by hand from the tag, which leaves the outcome to the tag's members alone:
    // m has a struct type that is never defined.
    Type h{};
    h.ty_basic = TSTRUCT;
    h.ty_tag = hole;
    EXPECT_FALSE(type_complete(h));
    Type p = h;
    // One pointer level is enough to make the type complete, whatever it points to.
    p.ty_ref = 1;
    EXPECT_TRUE(type_complete(p));
}

// Rows with promote set expect the integer promotions first, so two chars give int. The rows with
// long and unsigned int swap the operands to show that order does not matter.
TEST(Types, ArithmeticConversions) {
    parse_in_process("");
    struct {
        uint32_t a, b;
        bool promote;
        uint32_t result;
    } const table[] = {
        {TCHAR, TCHAR, true, TINT},
        {TCHAR + 1, TSHORT, true, TINT},
        {TINT, TINT + 1, false, TINT + 1},
        {TLONG, TINT + 1, false, TLONG},      // long is wider than unsigned int
        {TINT + 1, TLONG, false, TLONG},
        {TLONG + 1, TINT, false, TLONG + 1},
        {TFLOAT, TLONG, false, TFLOAT},
        {TDOUBLE, TFLOAT, false, TDOUBLE},
        {TENUM, TCHAR, true, TINT},
    };
    for (const auto& c : table)
        EXPECT_EQ(arith_common_type(decl_test_lexer(), basic(c.a), basic(c.b), c.promote), c.result) << c.a << " " << c.b;
    // int and long of one size: long with unsigned int is unsigned long
    parse_in_process("", {"-Z1,2,4,4,8,4,4,8,1"});
    // With both types at 4 bytes, long cannot hold every unsigned int value, so the result turns
    // unsigned.
    EXPECT_EQ(arith_common_type(decl_test_lexer(), basic(TLONG), basic(TINT + 1), false), TLONG + 1);
    EXPECT_EQ(arith_common_type(decl_test_lexer(), basic(TINT + 1), basic(TLONG), false), TLONG + 1);
    // An int of 4 bytes holds every value of a 2-byte unsigned short, so promotion gives signed
    // int.
    EXPECT_EQ(arith_common_type(decl_test_lexer(), basic(TSHORT + 1), basic(TSHORT + 1), true), TINT);
}

TEST(Types, PointerLevels) {
    parse_in_process("");
    Type t = basic(TINT);
    // Each level is one set bit in ty_ref, filled from the low end: sixteen calls give 0xFFFF, and
    // removing one level leaves 0x7FFF.
    for (int i = 0; i < 16; i++) add_pointer_level(t);
    EXPECT_EQ(t.ty_ref, 0xFFFF);
    EXPECT_TRUE(isptr(t));
    dereference_type(t);
    EXPECT_EQ(t.ty_ref, 0x7FFF);
    Type f = basic(TINT);
    // With no pointer bits set, dereferencing takes off the function modifier instead and leaves
    // the plain int.
    f.ty_modif = MFUNC;
    dereference_type(f);
    EXPECT_EQ(f.ty_modif, MNORM);
    EXPECT_FALSE(isptr(f));
}

TEST(Types, PredicatesThroughLinks) {
    parse_in_process("typedef int arr[3];\nconst arr ca;\nint (*pf)(void);\nvoid *vp;\nconst void *cvp;\n"
                     "int *(*fa[2])(int);\n");
    // ca gets its array level from the typedef arr, so the predicate must look through the link
    // and past the const.
    EXPECT_TRUE(isaray(file_symbol("ca")->sy_type));
    EXPECT_TRUE(isptr(file_symbol("pf")->sy_type));
    EXPECT_NE(function_pointer_target(file_symbol("pf")->sy_type), nullptr);
    EXPECT_TRUE(is_void_pointer(file_symbol("vp")->sy_type));
    EXPECT_TRUE(is_void_pointer(file_symbol("cvp")->sy_type));  // a pointer to const void
    EXPECT_TRUE(is_scalar(file_symbol("vp")->sy_type));
    // fa is an array whose elements are pointers to functions; the array level is outermost, so it
    // decides.
    EXPECT_FALSE(is_scalar(file_symbol("fa")->sy_type));
    EXPECT_TRUE(isaray(file_symbol("fa")->sy_type));
}

TEST(Types, Compatibility) {
    parse_in_process("int f1(); int f2(int); int f3(void); int f4(char);\nenum a { A } ea; enum b { B } eb; enum a ea2;\n"
                     "const int *pci; int *pi;\n");
    const Type& f1 = file_symbol("f1")->sy_type;
    const Type& f2 = file_symbol("f2")->sy_type;
    const Type& f3 = file_symbol("f3")->sy_type;
    const Type& f4 = file_symbol("f4")->sy_type;
    // without a prototype a function meets one whose parameters the
    // default promotions leave alone (int), not one they change (char)
    EXPECT_TRUE(types_compatible(decl_test_lexer(), f1, f2, false));
    EXPECT_TRUE(types_compatible(decl_test_lexer(), f1, f2, true));
    EXPECT_FALSE(types_compatible(decl_test_lexer(), f1, f4, false));
    // The last argument set to true waives the promotion check that made the same pair fail above.
    EXPECT_TRUE(types_compatible(decl_test_lexer(), f1, f4, true));
    EXPECT_TRUE(types_compatible(decl_test_lexer(), f1, f3, false));
    EXPECT_TRUE(types_compatible(decl_test_lexer(), f1, f3, true));
    // Distinct enums stay incompatible even with the lenient flag, while two variables of one enum
    // match even without it.
    EXPECT_FALSE(types_compatible(decl_test_lexer(), file_symbol("ea")->sy_type, file_symbol("eb")->sy_type, true));
    EXPECT_TRUE(types_compatible(decl_test_lexer(), file_symbol("ea")->sy_type, file_symbol("ea2")->sy_type, false));
    // a pointer to const int does not convert to a pointer to int; the
    // reverse does
    EXPECT_FALSE(pointer_targets_compatible(decl_test_lexer(), file_symbol("pi")->sy_type, file_symbol("pci")->sy_type));
    EXPECT_TRUE(pointer_targets_compatible(decl_test_lexer(), file_symbol("pci")->sy_type, file_symbol("pi")->sy_type));
}

TEST(Types, FarPointerConversion) {
    parse_in_process("", {"-QF3,0,far"});
    uint64_t far = qualifier_mask(decl_test_lexer(), "far");
    // Going from far to plain would squeeze 3 bytes into 2; the other direction widens and is
    // allowed. With -QF2 both sizes are equal, so the narrowing objection disappears.
    EXPECT_FALSE(qualifiers_convertible(decl_test_lexer(), 0, far));  // far pointers are 3 bytes, plain ones 2
    EXPECT_TRUE(qualifiers_convertible(decl_test_lexer(), far, 0));
    parse_in_process("", {"-QF2,0,far"});
    EXPECT_TRUE(qualifiers_convertible(decl_test_lexer(), 0, qualifier_mask(decl_test_lexer(), "far")));
}

TEST(Types, Descriptions) {
    parse_in_process("int (*pf)(void);\nunsigned char buf[4];\nstruct { int a; } anon;\n"
                     "char *(*g)(int, long);\nenum col { R } c;\n");
    struct {
        const char* name;
        const char* text;
    } const table[] = {
        {"pf", "pointer to function with no arguments returning int"},
        {"buf", "array[4] of unsigned char"},
        {"g", "pointer to function with arguments(int, long) returning pointer to char"},
        {"c", "enum col"},
    };
    for (const auto& c : table) EXPECT_EQ(type_description_text(decl_test_lexer(), file_symbol(c.name)->sy_type), c.text);
    std::string anon = type_description_text(decl_test_lexer(), file_symbol("anon")->sy_type);
    // Only the prefix is compared, because the rest of the name given to an untagged struct is not
    // fixed by this test.
    EXPECT_EQ(anon.rfind("struct S", 0), 0u) << anon;
}

// A declaration is put together from pieces around the name: the prefix gives the text before it,
// and the suffix adds array bounds such as [3] after it. The empty list of a (void) prototype must
// print as void.
TEST(Types, PrototypeText) {
    parse_in_process("void g(void);\nchar *(*h(int a))(long);\nunsigned u[3];\n");
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    const Type& g = file_symbol("g")->sy_type;
    print_type_prefix(decl_test_lexer(), g, f);
    fputs(" g(", f);
    print_param_list(decl_test_lexer(), function_params(g), f);
    fputs(");\n", f);
    print_type_prefix(decl_test_lexer(), file_symbol("u")->sy_type, f);
    fputs(" u", f);
    print_type_suffix(decl_test_lexer(), file_symbol("u")->sy_type, f);
    // Closing the stream flushes it and brings buf and len up to date, so it must come before they
    // are read. The buffer then belongs to the caller, hence the free at the end.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "void g(void);\nunsigned int u[3]");
    free(buf);
}
}  // namespace
