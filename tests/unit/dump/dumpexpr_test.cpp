// dump's infix printing of complex relocation expression streams, with its
// bounded stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dumpexpr.h"
#include "objexpr.h"
#include "objrec.h"

namespace {

// Builds a stream from tokens in stream order, as object descriptions do.
std::vector<uint8_t> stream(std::initializer_list<std::string> toks)
{
    // Operands come before their operator here, so the tokens of a case are already in the order
    // the bytes need and each is appended as it is met.
    ObjExprBuf b;
    for (const std::string& t : toks) {
        size_t colon = t.find(':');
        // A colon marks a named operand and is split at the first one: psect:text gives OX_PSECT
        // with the name text.
        if (colon != std::string::npos) {
            std::string k = t.substr(0, colon), v = t.substr(colon + 1);
            uint8_t code = k == "psect" ? OX_PSECT : k == "sym" ? OX_SYM : k == "key" ? OX_KEY
                         : k == "def" ? OX_DEFINED : k == "relp" ? OX_RELPSECT : k == "rels" ? OX_RELSYM
                         : k == "segp" ? OX_SEGPSECT : k == "segs" ? OX_SEGSYM : 0;
            // The prefix code emits a bare byte through objexpr_putOp, which lets a case hold
            // codes that have no text, such as code:97. The 0 chosen above for this prefix is not
            // used.
            if (k == "code")
                objexpr_putOp(b, static_cast<uint8_t>(std::stoi(v)));
            else
                objexpr_putName(b, code, v);
            continue;
        }
        bool op = false;
        // Only codes without an operand are matched by their text, since a code that needs a name
        // or a value would leave the stream malformed if emitted alone.
        for (size_t i = 0; i < objexpr_codeCount; i++)
            if (objexpr_codes[i].operand == OXO_NONE && t == objexpr_codes[i].token) {
                objexpr_putOp(b, objexpr_codes[i].code);
                op = true;
                break;
            }
        // Base 0 lets a case write constants as 3 or 0x10. A token that is neither an operator nor
        // a number makes std::stoul throw, so a misspelt token fails the test.
        if (!op)
            objexpr_putConst(b, static_cast<uint32_t>(std::stoul(t, nullptr, 0)));
    }
    return b.bytes;
}

std::string printed(const std::vector<uint8_t>& s)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    dumpexpr_print(out, s.data(), s.size(), objrec_defaultOrder);
    // The stream has to be closed before buf and len are read, because open_memstream brings them
    // up to date only on a flush or close.
    fclose(out);
    std::string r(buf, len);
    free(buf);
    return r;
}

TEST(ExprPrint, InfixTextsOfStreams)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> s;
        const char* text;
    };
    // The operand pushed last is printed on the left, so text 0x10 + 3 + becomes 0x3 + (0x10 +
    // text). A missing operand prints as idx < 0 in its place.
    const Case cases[] = {
        // a minus b is b's stream, a's stream, then the operator.
        {"subtraction order", stream({"sym:b", "sym:a", "-", "end"}), "\t\ta - b\n"},
        {"label plus offset", stream({"psect:text", "0x10", "+", "3", "+", "end"}), "\t\t0x3 + (0x10 + text)\n"},
        {"external plus 2", stream({"sym:x", "2", "+", "end"}), "\t\t0x2 + x\n"},
        {"high byte", stream({"sym:x", "high", "end"}), "\t\thigh x\n"},
        {"unary of operator", stream({"sym:x", "1", "+", "~", "end"}), "\t\t~ (0x1 + x)\n"},
        {"negation", stream({"5", "neg", "end"}), "\t\t- 0x5\n"},
        {"bit field", stream({"3", "2", "1", "bitf", "end"}), "\t\tbitf(0x1,0x2,0x3)\n"},
        {"rel and seg", stream({"relp:p", "segs:s", "+", "end"}), "\t\tSEG s + REL p\n"},
        {"defined", stream({"def:FOO", "end"}), "\t\tDefined(\"FOO\")\n"},
        {"ops at 16 and above are not bracketed", stream({"1", "2", "%", "3", "ashr", "end"}),
         "\t\t0x3 ashr 0x2 % 0x1\n"},
        {"range check", stream({"key:Branch", "0x28", "0x1f", ">="}), "\t\t\tKey: Branch\n\t\t0x1F >= 0x28\n"},
        {"empty expression", stream({"end"}), "\t\t\n"},
        {"codes without a text", stream({"code:97", "code:143", "+", "end"}), "\t\t???? + ????\n"},
        {"underflow", stream({"1", "+", "end"}), "\t\t0x1 + idx < 0\n"},
        {"lone operator", stream({"~", "end"}), "\t\t~ idx < 0\n"},
        {"no terminator", stream({"sym:x"}), "\t\tx\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(printed(k.s), k.text) << k.what;
}

TEST(ExprPrint, AStreamDeeperThanTheStackStops)
{
    std::vector<uint8_t> s;
    for (size_t i = 0; i < DUMPEXPR_STACK_MAX; i++)
        s.push_back(OX_LOW); // 256 entries (unary operators over nothing)
    s.push_back(OX_END);
    std::string ok = printed(s);
    EXPECT_EQ(ok.substr(0, 8), "\t\tlow (l");
    EXPECT_NE(ok.find("idx < 0"), std::string::npos);
    // One entry more than DUMPEXPR_STACK_MAX. The whole output is compared, so no part of the
    // expression may be printed before the message.
    s.insert(s.begin(), OX_HIGH); // 257 entries
    EXPECT_EQ(printed(s), "\t\t(expression too deep)\n");
}

} // namespace
