// The p-code reader and checker: a file holding every record kind is
// accepted, printed back token for token and renumbered canonically; files
// with the faults the checker exists for are rejected with their reason.
#include <gtest/gtest.h>

#include "pcode_reader.h"

namespace {

// One input used by the first test. Its string part shows tail sharing: string 2 has no closing 0
// and runs on into string 3. It contains one deliberate mismatch, where ":s 3" refers to a string
// recorded as 3C. Some records have doubled blanks or span several lines, which gives the blank
// handling something to do.
const char* const good =
    "Version 3.2 OMBREL Software Intermediate Code\n"
    "\"3 t.c\n"
    "[v _ext `i ~T0 @X0 0 e ]\n"
    "[t T1 __interrupt ]\n"
    "[x X2 mysec ]\n"
    "[s S4 `*S4 1 :3 `uc 1 `i -> 4 `ux ]\n"
    "[n S4 node next bits arr ]\n"
    "[c E7 0 1 5 .. ]\n"
    "[n E7 colour red green blue  ]\n"
    "[v F9 `*c ~T0 @X0 1 t ]\n"
    "[v _p `*F9 ~T1 @X2 1 s ]\n"
    "\"10\n"
    "[v _f `(i ~T0 @X0 1 ef1`i ]\n"
    "[v _main `(v ~T0 @X0 1 ef ]\n"
    "[e :U _f ]\n"
    "[f ]\n"
    "{\n"
    "[; ;t.c: 10: x = 1;\n"
    "[e = _ext -> 1 `i ]\n"
    "[e $ == _ext -> 0 `i 12  ]\n"
    "[e ( _f (1 -> 2 `i ]\n"
    "[e [\\ _ext , $ -> 1 `i 13\n"
    " , $ -> 2 `i 14\n"
    " 12 ]\n"
    "[e :U 13 ]\n"
    "[e :U 14 ]\n"
    "[e = _p :s 2C ]\n"
    "[e = _ext . `E7 2 ]\n"
    "[e = _ext -> # `S4 `ui ]\n"
    "[; <\" nop ;# \">\n"
    "[e :U 12 ]\n"
    "[e ) _ext ]\n"
    "[e :UE 11 ]\n"
    "}\n"
    "[i _p\n"
    ":U ..\n"
    "-> 104 `c\n"
    "..\n"
    "]\n"
    "[p mainexit ]\n"
    "[e = _ext :s 3 ]\n"
    "[a 2C 104 101 108 ]\n"
    "[a 3C 108 111 0 ]\n";

// Reads the text twice: first as it stands, where the qualifier mismatch must be the only error,
// then with that reference corrected, where it must be accepted in full.
TEST(PcodeReader, AcceptsEveryRecordKindAndRebuildsSharedTails) {
    pcode::Result r = pcode::read(good);
    // string 3 is referenced without C: the checker notices that
    ASSERT_EQ(r.errors.size(), 1u) << r.errors[0];
    EXPECT_NE(r.errors[0].find("string 3 referenced with other qualifiers"), std::string::npos);

    std::string fixed = good;
    // 16 is the length of the text being replaced, "[e = _ext :s 3 ]". Changing that text in the
    // sample means changing it here too, because replace throws if find does not locate it.
    fixed.replace(fixed.find("[e = _ext :s 3 ]"), 16, "[e = _ext :s 3C ]");
    r = pcode::read(fixed);
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    ASSERT_TRUE(r.ok);
    // String 2 is rebuilt from its own bytes 104 101 108, "hel", followed by those of string 3,
    // 108 111 0, which makes "hello" with its 0. String 3 keeps only its own part.
    EXPECT_EQ(r.file.strings.at(2), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(r.file.strings.at(3), (std::vector<uint8_t>{'l', 'o', 0}));
    // token for token: the print equals the input with blank runs joined
    EXPECT_EQ(pcode::print(r.file), pcode::normalize(fixed));
    // Guards the comparison above: the input really holds blank runs, so normalize had something
    // to join.
    EXPECT_NE(pcode::normalize(fixed), fixed);
}

// The letter N in "*Nuc" is refused under the default options and accepted once the caller lists
// it. A file using extra qualifiers can therefore be read only with the matching set of letters.
TEST(PcodeReader, QualifierLettersAreAnInput) {
    std::string f =
        "Version 3.2 OMBREL Software Intermediate Code\n"
        "[v _x `*Nuc ~T0 @X0 0 e ]\n";
    EXPECT_FALSE(pcode::read(f).ok);
    pcode::Options o;
    o.qualifier_letters = "CVN";
    EXPECT_TRUE(pcode::read(f, o).ok);
}

// A type reads from the outside in, derivations and qualifiers first and one base type last. So
// "C*c" is valid, while "*" lacks a base and "ic" and "Ci*" have something left over after it. "E"
// may stand without a number but "S" may not, and "u" does not combine with "f".
TEST(PcodeReader, TypeStrings) {
    struct Case {
        const char* type;
        bool ok;
    } cases[] = {
        {"*uc", true}, {"*Cc", true}, {"C*c", true},  {"(i", true},   {"*F12", true},
        {"S3", true},  {"E", true},   {"E4", true},   {"...", true},  {"(*(v", true},
        {"", false},   {"*", false},  {"uf", false},  {"q", false},   {"S", false},
        {"ic", false}, {"Ci*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pcode::parse_type(c.type, "CV", nullptr), c.ok) << c.type;
}

struct BadCase {
    const char* what;
    // Appended to a valid signature line, so a rejection comes from the body and not from the
    // header.
    const char* body;  // after the signature line
    // Part of the expected error text, matched anywhere within a message.
    const char* reason;
};

// Each body is meant to show one fault. Several pairs mark where a rule ends: a struct used by
// value must already be declared, whereas a pointer to one may come first provided the struct is
// declared somewhere in the file. The cases with a very long number check that overflow is
// reported as an error.
TEST(PcodeReader, RejectsBadFiles) {
    const BadCase cases[] = {
        {"symbol used before its declaration", "[e = _x -> 1 `i ]\n[v _x `i ~T0 @X0 0 e ]\n",
         "symbol _x used before its declaration"},
        {"typedef used before its declaration", "[v _x `*F3 ~T0 @X0 0 e ]\n", "typedef F3 used before"},
        {"enum used before its declaration", "[v _x `E2 ~T0 @X0 0 e ]\n", "enum E2 used before"},
        {"struct used before its declaration", "[v _x `S2 ~T0 @X0 0 e ]\n[s S2 `i 1 ]\n", "struct or union S2 used"},
        {"struct pointer never declared", "[s S1 `*S2 1 ]\n", "S2 never declared"},
        {"attribute set without its record", "[v _x `i ~T4 @X0 0 e ]\n", "attribute set T4"},
        {"section without its record", "[v _x `i ~T0 @X3 0 e ]\n", "section X3"},
        {"unclosed brace", "{\n{\n}\n", "unbalanced braces"},
        {"close brace without open", "}\n{\n", "\"}\" without \"{\""},
        {"label defined twice", "[e :U 5 ]\n[e :U 5 ]\n", "label 5 defined twice"},
        {"jump to an undefined label", "[e $U 9  ]\n", "label 9 used but never defined"},
        {"missing operand", "[v _x `i ~T0 @X0 0 e ]\n[e = _x ]\n", "expression ends early"},
        {"extra operand", "[v _x `i ~T0 @X0 0 e ]\n[e ! _x _x ]\n", "extra tokens"},
        {"unknown operator", "[e %% 1 2 ]\n", "unknown expression token"},
        {"record not closed", "[f\n", "bad [f record"},
        {"unknown record", "[z 1 ]\n", "unknown record"},
        {"bad marker", "\"x t.c\n", "bad line marker"},
        {"record after the string part", "[a 1 0 ]\n[e 1 ]\n", "after the string part"},
        {"string never referenced", "[a 1 0 ]\n", "never referenced"},
        {"string referenced but missing", "[v _p `*c ~T0 @X0 0 e ]\n[e = _p :s 4 ]\n", "not in the string part"},
        {"last string not complete", "[v _p `*c ~T0 @X0 0 e ]\n[e = _p :s 1 ]\n[a 1 104 ]\n", "not complete"},
        {"tail shared across qualifiers",
         "[v _p `*c ~T0 @X0 0 e ]\n[e = _p :s 1C ]\n[e = _p :s 2 ]\n[a 1C 104 ]\n[a 2 0 ]\n", "across qualifiers"},
        {"byte out of range", "[v _p `*c ~T0 @X0 0 e ]\n[e = _p :s 1 ]\n[a 1 256 0 ]\n", "bad byte"},
        {"bad storage field", "[v _x `i ~T0 @X0 0 q ]\n", "bad storage field"},
        {"empty parameter type", "[v _f `(i ~T0 @X0 0 ef1`i`` ]\n", "bad storage field"},
        {"address without digits", "[v _x `i ~T0 @X0 0 e@ ]\n", "bad storage field"},
        {"bad attribute field", "[v _x `i ~T0T @X0 0 e ]\n", "bad attribute field"},
        {"bad section field", "[v _x `i ~T0 @Y0 0 e ]\n", "bad section field"},
        {"marker without a number", "\"\" t.c\n", "bad line marker"},
        {"string label past any number", "[a 99999999999999999999999 0 ]\n", "number out of range"},
        {"byte past any number", "[v _p `*c ~T0 @X0 0 e ]\n[e = _p :s 1 ]\n[a 1 99999999999999999999999 ]\n",
         "number out of range"},
        {"label past any number", "[e :U 99999999999999999999999 ]\n", "number out of range"},
        {"initialiser not closed", "[v _x `i ~T0 @X0 1 s ]\n[i _x\n-> 1 `i\n", "initialiser not closed"},
    };
    for (const BadCase& c : cases) {
        std::string text = std::string("Version 3.2 OMBREL Software Intermediate Code\n") + c.body;
        pcode::Result r = pcode::read(text);
        EXPECT_FALSE(r.ok) << c.what;
        bool found = false;
        // One matching error is enough, since a single fault may lead to others; the order and
        // number of errors are left open.
        for (const std::string& e : r.errors) found |= e.find(c.reason) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (r.errors.empty() ? "(no error)" : r.errors[0]);
    }
    EXPECT_FALSE(pcode::read("Version 3.1 OMBREL Software Intermediate Code\n").ok);
    EXPECT_FALSE(pcode::read("Version 3.2 Other Software Intermediate Code\n").ok);
    EXPECT_FALSE(pcode::read("").ok);
    // The signature alone is a complete file. This also shows that the rejections above are due to
    // the changed version, the changed name and the missing line.
    EXPECT_TRUE(pcode::read("Version 3.2 OMBREL Software Intermediate Code\n").ok);
}

// A declaration with ten thousand parameters, and a type with ten thousand
// derivations, are read in one pass each.
TEST(PcodeReader, VeryLongFieldsAreRead) {
    std::string params, derived(10000, '*');
    // Must append exactly as many types as the count written after "ef" in the record below, here
    // 10000.
    for (int k = 0; k < 10000; k++) params += "`i";
    std::string text = "Version 3.2 OMBREL Software Intermediate Code\n"
                       "[v _f `(i ~T0 @X0 0 ef10000" + params + " ]\n"
                       "[v _p `" + derived + "i ~T0 @X0 0 e ]\n";
    pcode::Result r = pcode::read(text);
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    EXPECT_TRUE(r.ok);
    // Reads the same text a second time and expects the same canonical form, which also takes the
    // long fields through the renumbering.
    EXPECT_EQ(pcode::canonical(r.file), pcode::canonical(pcode::read(text).file));
}

TEST(PcodeReader, CanonicalFormDoesNotDependOnCreationOrder) {
    // Builds the same program with chosen numbers for the typedef, the struct, two labels and the
    // string. Just the numbers vary, so any difference between two results comes from numbering
    // alone.
    auto file = [](int f, int s, int l1, int l2, int str) {
        std::string F = std::to_string(f), S = std::to_string(s), L1 = std::to_string(l1),
                    L2 = std::to_string(l2), A = std::to_string(str);
        return "Version 3.2 OMBREL Software Intermediate Code\n"
               "[s S" + S + " `i 1 ]\n"
               "[n S" + S + " t a ]\n"
               "[v F" + F + " `*S" + S + " ~T0 @X0 1 t ]\n"
               "[v _v `*F" + F + " ~T0 @X0 1 e ]\n"
               "[e $U " + L2 + "  ]\n"
               "[e :U " + L1 + " ]\n"
               "[e :U " + L2 + " ]\n"
               "[e [\\ _v , $ -> 1 `i " + L1 + "\n " + L2 + " ]\n"
               "[v _p `*c ~T0 @X0 1 e ]\n"
               "[e = _p :s " + A + " ]\n"
               "[a " + A + " 0 ]\n";
    };
    pcode::Result a = pcode::read(file(12, 3, 7, 8, 5));
    pcode::Result b = pcode::read(file(40, 9, 2, 30, 1));
    for (const std::string& e : a.errors) ADD_FAILURE() << e;
    ASSERT_TRUE(a.ok && b.ok);
    // Printing keeps the numbers of the input, so the two texts must differ; otherwise the
    // equality below would prove nothing.
    EXPECT_NE(pcode::print(a.file), pcode::print(b.file));
    EXPECT_EQ(pcode::canonical(a.file), pcode::canonical(b.file));
    // Shows the numbering itself: each kind counts from 1 in order of first appearance. The jump
    // to l2 comes before the definition of l1, so l2 becomes 1 and l1 becomes 2, which is why the
    // third and fourth arguments are 2 and 1.
    EXPECT_EQ(pcode::canonical(a.file), pcode::print(pcode::read(file(1, 1, 2, 1, 1)).file));
}

}  // namespace
