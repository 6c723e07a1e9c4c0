// Complex relocation expression streams: reading nodes back, finding a
// stream's end in hostile bodies, and range-check entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objexpr.h"
#include "objrec.h"

namespace {

TEST(ExprStream, TheEndIsFoundOnlyInsideTheBody)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> s;
        bool ends;
        size_t used;
    };
    // The used counts include the terminator: a constant is a code and four bytes, so with OX_END
    // it takes 6. The range check takes 3 for the key, 5 for each of two constants and 1 for
    // OX_GE, 14 in all. The trailing 0xAA must stay unread.
    const Case cases[] = {
        {"constant", {OX_CONST, 1, 0, 0, 0, OX_END, 0xAA}, true, 6},
        {"range check ends at >=", {OX_KEY, 'k', 0, OX_CONST, 1, 0, 0, 0, OX_CONST, 2, 0, 0, 0, OX_GE, 0xAA}, true, 14},
        {"cut inside a constant", {OX_CONST, 1, 0}, false, 0},
        {"name without its NUL", {OX_SYM, 'a', 'b'}, false, 0},
        {"no terminator", {OX_CONST, 1, 0, 0, 0, OX_ADD}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> heap(k.s); // exact-size copy: stray reads show under the sanitizer
        ObjCursor c = objcur_make(heap.data(), heap.size(), objrec_defaultOrder);
        EXPECT_EQ(objexpr_skip(c), k.ends) << k.what;
        // The position is compared just for streams that end, since the table makes no demand on
        // where a failed skip stops.
        if (k.ends) {
            EXPECT_EQ(c.pos, k.used) << k.what;
        }
    }
}

TEST(ExprStream, ConstantsFollowThe32BitMap)
{
    const ObjOrder big = {{3, 2, 1, 0}, {1, 0}};
    ObjExprBuf b;
    // The buffer holds a pointer to the order, so the order has to outlive it.
    b.order = &big;
    objexpr_putConst(b, 0x11223344);
    EXPECT_EQ(b.bytes, (std::vector<uint8_t>{OX_CONST, 0x11, 0x22, 0x33, 0x44}));
    ObjCursor c = objcur_make(b.bytes.data(), b.bytes.size(), big);
    ObjExprNode n;
    ASSERT_TRUE(objexpr_next(c, &n));
    EXPECT_EQ(n.value, 0x11223344u);
}

TEST(RangeCheck, EntryLayoutAndItsSizeLimit)
{
    ObjExprBuf sa, sb;
    objexpr_putName(sa, OX_SYM, "x");
    objexpr_putConst(sb, 0x1f);
    std::vector<uint8_t> a = sa.bytes, b = sb.bytes;
    std::vector<uint8_t> e;
    ASSERT_TRUE(objexpr_rangeCheck(e, objrec_defaultOrder, 0x0102, "Branch", a, b));
    // The offset 0x0102 is stored low byte first under the default order. The operands are placed
    // one after the other without an OX_END, as OX_GE closes the entry.
    std::vector<uint8_t> want = {0x02, 0x01, 0x30, OX_KEY, 'B', 'r', 'a', 'n', 'c', 'h', 0};
    want.insert(want.end(), a.begin(), a.end());
    want.insert(want.end(), b.begin(), b.end());
    want.push_back(OX_GE);
    EXPECT_EQ(e, want);

    // size(A) + size(B) + length(key) + 5 may reach 508, not pass it.
    std::string key(508 - 5 - a.size() - b.size(), 'k');
    // With 3 bytes in a and 5 in b the key has 495 characters, and the finished entry comes to 509
    // bytes.
    e.clear();
    EXPECT_TRUE(objexpr_rangeCheck(e, objrec_defaultOrder, 0, key, a, b));
    EXPECT_LE(e.size(), OBJ_BODY_WRITE_MAX);
    e.clear();
    EXPECT_FALSE(objexpr_rangeCheck(e, objrec_defaultOrder, 0, key + "k", a, b));
    // A refused entry leaves the output untouched, so a caller's buffer does not end up with half
    // an entry.
    EXPECT_TRUE(e.empty());
}

} // namespace
