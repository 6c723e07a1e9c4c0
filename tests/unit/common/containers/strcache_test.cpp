// String cache: interning by address, the interning settings (each in a
// child process: they are program-wide), the builders at their edges, and
// the checked allocation wrappers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "alloc.h"
#include "strcache.h"

namespace {

// Checks the string cache mainly through pointer identity: two results with equal text must be the
// same address, which a text comparison alone would not show. Most builder tests are tables of
// lambdas or inputs with the wanted text, run by one loop. Cached strings are never freed here,
// while vectors and strings from the checked allocation functions are released by the test that
// asked for them. The tests that change settings do so in a child and pass the verdict back as an
// exit status.
std::vector<std::string> words(Vector* v) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < vec_size(v); ++i) out.emplace_back(static_cast<const char*>(vec_elementAt(v, i)));
    return out;
}

}  // namespace

TEST(StringCache, EqualTextsShareOneAddress) {
    char a[] = "abc";
    std::string b = "abc";
    const char* x = cache_string(a);
    // The cache keeps its own copy, so the caller's buffer may change or vanish afterwards.
    EXPECT_NE(x, a);
    EXPECT_EQ(x, cache_string(b.c_str()));
    EXPECT_STREQ(x, "abc");
    EXPECT_EQ(cache_string(nullptr), nullptr);
    // Builders intern their results too.
    EXPECT_EQ(cache_sprintf("%s%c", "ab", 'c'), x);
    EXPECT_EQ(cache_concat("a", "bc"), x);

    // Static because the cache keeps this very array as the interned string; a local one would
    // leave a dangling entry when the test returns.
    static char owned[] = "handed-over-text";
    EXPECT_EQ(cache_stringNoCopy(owned), owned);
    EXPECT_EQ(cache_string("handed-over-text"), owned);
    static char again[] = "handed-over-text";
    // The text is already known, so the earlier address comes back and the new array is not
    // adopted. A caller must go on with the result, not with what it passed in.
    EXPECT_EQ(cache_stringNoCopy(again), owned);
}

static void LimitChild() {
    cache_setLimit(2);
    // With limit 2 the first three distinct texts are interned (texts no
    // earlier test has interned).
    const char* t[4];
    const char* texts[] = {"limit-1", "limit-2", "limit-3", "limit-4"};
    bool ok = true;
    for (int i = 0; i < 4; ++i) t[i] = cache_string(texts[i]);
    // Asking again for the first three gives the same addresses, which shows that they were really
    // stored.
    for (int i = 0; i < 3; ++i) ok = ok && cache_string(texts[i]) == t[i];
    // The fourth text is past the limit: each request yields another copy, with the right text but
    // a new address.
    const char* f2 = cache_string("limit-4");
    ok = ok && f2 != t[3] && std::strcmp(f2, "limit-4") == 0;
    static char mine[] = "limit-5";
    // Past the limit there is nothing to share, so the no-copy form returns its argument.
    ok = ok && cache_stringNoCopy(mine) == mine;
    if (!ok) std::fprintf(stderr, "%p %p %p %p %p\n", (void*)t[0], (void*)t[1], (void*)t[2], (void*)t[3], (void*)f2);
    std::exit(ok ? 0 : 1);
}

static void InterningOffChild() {
    cache_setTableSize(0);
    const char* a = cache_string("abc");
    const char* b = cache_string("abc");
    static char mine[] = "mine";
    // With interning off, equal texts no longer share an address, so code that compares cached
    // strings by pointer would fail under this setting.
    bool ok = a != b && std::strcmp(a, b) == 0 && cache_stringNoCopy(mine) == mine;
    std::exit(ok ? 0 : 1);
}

TEST(StringCacheSettings, LimitInternsOneMoreThanItsValue) {
    EXPECT_EXIT(LimitChild(), ::testing::ExitedWithCode(0), "");
}

TEST(StringCacheSettings, TableSizeZeroGivesFreshCopies) {
    EXPECT_EXIT(InterningOffChild(), ::testing::ExitedWithCode(0), "");
}

// Covers paths, extensions, escaping, trimming and matching. Some results are easy to mistake: a
// null means "no such part" and an empty text means "present but empty", as with dirname of "file"
// against "/file".
TEST(StringCache, BuildersAtTheirEdges) {
    struct Case {
        const char* what;
        std::function<const char*()> run;
        const char* want;  // null: a null result
    };
    // A tab becomes four spaces whatever its column, so "x", tab, "1" gives four spaces and not
    // three. An escape character of 0 selects the backslash. In translate, characters with no
    // partner in the second set stay, so "abc" with "X" gives "Xbc". A path that starts with a
    // drive keeps its backslashes. The match without regard to case returns the text's own
    // spelling, ".C", not the one asked for.
    const Case cases[] = {
        {"pathJoin slash on name", [] { return cache_pathJoin("dir", "/file"); }, "dir/file"},
        {"pathJoin slash on dir", [] { return cache_pathJoin("dir/", "file"); }, "dir/file"},
        {"pathJoin both slashes", [] { return cache_pathJoin("dir/", "/file"); }, "dir/file"},
        {"unixPath", [] { return cache_unixPath("a\\b\\c"); }, "a/b/c"},
        {"unixPath drive", [] { return cache_unixPath("c:\\x"); }, "c:\\x"},
        {"unixPathJoin", [] { return cache_unixPathJoin("a\\b", "\\c"); }, "a/b/c"},
        {"unixPath null", [] { return cache_unixPath(nullptr); }, nullptr},
        // A dot in a directory is not an extension.
        {"replaceExt dotted dir", [] { return cache_replaceExt("a.b/c", ".o"); }, "a.b/c.o"},
        {"replaceExt no ext", [] { return cache_replaceExt("main", "obj"); }, "main.obj"},
        {"replaceExt last dot", [] { return cache_replaceExt("x.tar.gz", ".o"); }, "x.tar.o"},
        {"replaceExt dir and file", [] { return cache_replaceExt("d.x/f.c", "s"); }, "d.x/f.s"},
        {"addExt", [] { return cache_addExt("main", ".c"); }, "main.c"},
        {"stripExt dotted dir", [] { return cache_stripExt("dir.d/file"); }, "dir.d/file"},
        {"stripExt last", [] { return cache_stripExt("x.tar.gz"); }, "x.tar"},
        {"dirname none", [] { return cache_dirname("file"); }, nullptr},
        {"dirname root", [] { return cache_dirname("/file"); }, ""},
        {"dirname", [] { return cache_dirname("a/b/c"); }, "a/b"},
        {"basename", [] { return cache_basename("a/b/c.o"); }, "c.o"},
        {"basename plain", [] { return cache_basename("c.o"); }, "c.o"},
        {"escape", [] { return cache_escape("a\"b", "\"", 0); }, "a\\\"b"},
        {"escape own char", [] { return cache_escape("a,b,", ",", '%'); }, "a%,b%,"},
        {"escape nothing", [] { return cache_escape("plain", "\"", 0); }, "plain"},
        {"quote keeps backslashes", [] { return cache_quote("say \"hi\" \\n", '"'); }, "\"say \\\"hi\\\" \\n\""},
        {"translate", [] { return cache_translate("a-b_c", "-_", "__"); }, "a_b_c"},
        {"translate last pair wins", [] { return cache_translate("aaa", "aa", "xy"); }, "yyy"},
        {"translate shorter set", [] { return cache_translate("abc", "abc", "X"); }, "Xbc"},
        {"substring", [] { return cache_substring("abcdef", 3); }, "abc"},
        {"substring short text", [] { return cache_substring("ab", 10); }, "ab"},
        {"toLower", [] { return cache_toLower("MiXeD"); }, "mixed"},
        {"toUpper", [] { return cache_toUpper("MiXeD"); }, "MIXED"},
        {"expandTabs", [] { return cache_expandTabs("\ta\t"); }, "    a    "},
        {"sprintfExpandTabs", [] { return cache_sprintfExpandTabs("%s\t%d", "x", 1); }, "x    1"},
        {"trimChars", [] { return cache_trimChars("--a-b--", "-"); }, "a-b"},
        {"trimChars all", [] { return cache_trimChars("----", "-"); }, ""},
        {"trim", [] { return cache_trim(" \t a b \n"); }, "a b"},
        {"stripLineEnd", [] { return cache_stripLineEnd("ab\r\n\n"); }, "ab"},
        {"firstLine", [] { return cache_firstLine("one\r\ntwo"); }, "one"},
        {"firstLine null", [] { return cache_firstLine(nullptr); }, nullptr},
        {"afterPrefix empty", [] { return cache_afterPrefix("abc", ""); }, "abc"},
        {"afterPrefix", [] { return cache_afterPrefix("--opt=1", "--opt="); }, "1"},
        {"afterPrefix no", [] { return cache_afterPrefix("abc", "b"); }, nullptr},
        {"afterPrefixNoCase", [] { return cache_afterPrefixNoCase("ABc", "ab"); }, "c"},
        {"suffixMatch", [] { return cache_suffixMatch("file.C", ".C"); }, ".C"},
        {"suffixMatch longer", [] { return cache_suffixMatch("c", "abc"); }, nullptr},
        {"suffixMatchNoCase", [] { return cache_suffixMatchNoCase("file.C", ".c"); }, ".C"},
        {"suffixMatch null", [] { return cache_suffixMatch(nullptr, ".c"); }, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = c.run();
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.what;
        } else {
            // Stops the whole test at the first unexpected null, so later rows do not run.
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_STREQ(got, c.want) << c.what;
            // Catches a builder that returns a pointer into its argument: for the suffix of
            // "file.C" the text ".C" would be right but the address would not be the interned one.
            EXPECT_EQ(got, cache_string(c.want)) << c.what << ": result is not interned";
        }
    }
}

// With nothing to join or convert, these functions give back the argument pointer without
// interning it. Such a result lives only as long as the argument and must not be compared by
// address with cached strings.
TEST(StringCache, ResultsThatAreTheArgumentsThemselves) {
    const char* b = "b-text";
    EXPECT_EQ(cache_concat(nullptr, b), b);
    EXPECT_EQ(cache_concat(b, nullptr), b);
    const char* name = "file";
    EXPECT_EQ(cache_pathJoin("", name), name);
    EXPECT_EQ(cache_pathJoin(nullptr, name), name);
    const char* dir = "dir";
    EXPECT_EQ(cache_pathJoin(dir, ""), dir);
    EXPECT_EQ(cache_pathJoin(dir, nullptr), dir);
    const char* empty = "";
    EXPECT_EQ(cache_unixPath(empty), empty);
}

TEST(StringCache, Between) {
    const char* text = "f(a, b) g";
    // Both outputs start non-null, so the checks for null further down prove that the function
    // wrote them.
    const char* o = text;  // set to null first
    const char* c = text;
    // The brackets sit at offsets 1 and 6, and the result is the four characters between them,
    // offsets 2 to 5.
    EXPECT_STREQ(cache_between(text, '(', ')', &o, &c), "a, b");
    EXPECT_EQ(o, text + 1);
    EXPECT_EQ(c, text + 6);
    // Without the open character both outputs are cleared, so nothing remains from the successful
    // call before.
    EXPECT_EQ(cache_between(text, '[', ']', &o, &c), nullptr);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(c, nullptr);
    // Only the close char missing: the open position is still filled.
    EXPECT_EQ(cache_between(text, '(', ']', &o, &c), nullptr);
    EXPECT_EQ(o, text + 1);
    EXPECT_EQ(c, nullptr);
    // Either output may be left out, and adjacent brackets give an empty text, not null.
    EXPECT_STREQ(cache_between("<>", '<', '>', nullptr, nullptr), "");
    EXPECT_EQ(cache_between(nullptr, '<', '>', &o, &c), nullptr);
    EXPECT_EQ(o, nullptr);
}

// The second argument is a set of single characters, each of which separates. Runs of them, and
// those at either end, count as one gap, so ",,a,,b," gives just a and b.
TEST(StringCache, SplitNeverProducesEmptyWords) {
    struct Case {
        const char* text;
        const char* delims;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {",,a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"one two\tthree", " \t", {"one", "two", "three"}},
        {"whole", ",", {"whole"}},
    };
    for (const Case& c : cases) {
        Vector* v = cache_split(c.text, c.delims);
        EXPECT_EQ(words(v), c.want) << c.text;
        // The vector is the caller's to destroy; words has already copied the texts.
        vec_destroy(v);
    }
}

TEST(StringCache, TestsOfPrefixAndSuffix) {
    // An empty prefix or suffix matches any text, whereas a null on the text side or the suffix
    // side counts as no match.
    EXPECT_EQ(cache_endsWith("abc", ""), 1);
    EXPECT_EQ(cache_endsWith("abc", "bc"), 1);
    EXPECT_EQ(cache_endsWith("abc", "Bc"), 0);
    EXPECT_EQ(cache_endsWithNoCase("abc", "Bc"), 1);
    EXPECT_EQ(cache_endsWith(nullptr, "c"), 0);
    EXPECT_EQ(cache_endsWith("c", nullptr), 0);
    EXPECT_EQ(startsWith("abc", ""), 1);
    EXPECT_EQ(startsWith("abc", "ab"), 1);
    EXPECT_EQ(startsWith("ab", "abc"), 0);
    EXPECT_EQ(startsWithNoCase("ABC", "ab"), 1);
    EXPECT_EQ(startsWith(nullptr, "a"), 0);
    EXPECT_EQ(cache_afterPrefix(nullptr, "a"), nullptr);
}

// Each element holds a character code in the pointer itself. The second is 0x100 + 0x69 = 0x169,
// and its low byte 0x69 is again 'i'.
TEST(StringCache, FromCharVectorTakesLowBytes) {
    Vector* v = vec_new();
    for (uintptr_t c : {uintptr_t('h'), uintptr_t(0x100 + 'i'), uintptr_t('!')})
        vec_add(v, reinterpret_cast<void*>(c));
    EXPECT_STREQ(cache_fromCharVector(v), "hi!");
    EXPECT_EQ(cache_fromCharVector(nullptr), nullptr);
    vec_destroy(v);
}

TEST(StringCache, FormattingNeverTruncates) {
    // A 10-character format whose output is far larger than any buffer
    // sized from the format.
    const char* r = cache_sprintf("%60000d:xy", 5);
    // The width pads 5 to 60000 characters, so the digit is at index 59999, and ":xy" adds three
    // more for 60003.
    ASSERT_EQ(std::strlen(r), 60003u);
    EXPECT_EQ(r[59999], '5');
    EXPECT_EQ(std::string(r + 60000), ":xy");
    EXPECT_STREQ(cache_sprintf("%s", ""), "");
    EXPECT_STREQ(cache_sprintf("%d-%s", 42, "x"), "42-x");
    std::string big(100000, 'q');
    // Long results are interned like short ones, so the address must match as well.
    EXPECT_EQ(cache_sprintf("%s", big.c_str()), cache_string(big.c_str()));
}

TEST(CheckedAlloc, SprintfKeeps4095CharactersAndWarns) {
    std::string big(5000, 'z');
    testing::internal::CaptureStderr();
    // The text is cut to fit 4096 bytes with its terminator, so 905 of the 5000 characters are
    // lost. The call still returns a usable string, and the warning on stderr is the only sign of
    // the loss.
    char* r = checked_sprintf("%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "buffer overflow in vsnprintf");
    EXPECT_EQ(std::strlen(r), 4095u);
    std::free(r);

    testing::internal::CaptureStderr();
    r = checked_sprintf("%s=%d", "n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(r, "n=3");
    std::free(r);
}

TEST(CheckedAlloc, JoinAndZeroFill) {
    char* a = checked_strjoin("ab", "cd");
    EXPECT_STREQ(a, "abcd");
    // The old string is given up to the call, so the variable must take the new one; only the last
    // string is freed here.
    a = checked_strjoinFree(a, "ef");
    EXPECT_STREQ(a, "abcdef");
    std::free(a);
    auto* z = static_cast<unsigned char*>(checked_calloc(64));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
    std::free(z);
}

TEST(CheckedAllocDeathTest, OutOfMemoryIsFatal296) {
    // The product (2^63 - 1) * 4 does not fit a 64-bit size_t, so no block of that size can exist
    // and the call must end the process instead of returning. The bar in the pattern means that
    // either text on stderr is enough.
    EXPECT_EXIT(checked_callocN(SIZE_MAX / 2, 4), ::testing::ExitedWithCode(1), "296|out of memory");
}

TEST(StringCache, AbsPathIsCleanedAndInterned) {
    const char* a = cache_absPath("/a//b/../c/");
    // The double slash shrinks to one, "b/.." cancels out and the final slash is dropped.
    EXPECT_STREQ(a, "/a/c");
    EXPECT_EQ(a, cache_string("/a/c"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative path is put after the current directory, and its "." step disappears.
    EXPECT_EQ(std::string(cache_absPath("x/./y")), std::string(cwd) + "/x/y");
    EXPECT_EQ(cache_absPath(nullptr), nullptr);
}

// A taken string comes back interned (its heap copy is freed); a null one
// gives the fallback.
TEST(StringCache, TakeInternsAndFrees) {
    // The argument must come from malloc, as strdup's does, because the call takes ownership; only
    // the returned pointer may be used afterwards.
    const char* t = cache_take(strdup("taken/text"));
    EXPECT_EQ(t, cache_string("taken/text"));
    // The fallback is interned too, so callers can compare the result by address in both cases.
    EXPECT_EQ(cache_take(nullptr, "fallback"), cache_string("fallback"));
    // Without a fallback a null stays null, so the caller still has to check for it.
    EXPECT_EQ(cache_take(nullptr), nullptr);
}
