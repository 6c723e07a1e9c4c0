// Complex relocation expressions: codes table, node reader and builders.
#include "objexpr.h"

// Encodes and decodes expressions as flat bytes: a code, then whatever operand this table assigns
// to it. objexpr_next asks the table how many bytes to take, and objexpr_skip repeats it until a
// terminator. The put functions append the same layout, so a changed operand kind must change on
// both sides.
const ObjExprCodeInfo objexpr_codes[] = {
    {OX_END, OXO_NONE, -1, "", "end"},        {OX_LOW, OXO_NONE, 1, "low", "low"},
    {OX_HIGH, OXO_NONE, 1, "high", "high"},   {OX_CONST, OXO_U32, 0, "", "const"},
    {OX_ADD, OXO_NONE, 2, "+", "+"},          {OX_SUB, OXO_NONE, 2, "-", "-"},
    {OX_MUL, OXO_NONE, 2, "*", "*"},          {OX_DIV, OXO_NONE, 2, "/", "/"},
    {OX_SHL, OXO_NONE, 2, "<<", "<<"},        {OX_SHR, OXO_NONE, 2, ">>", ">>"},
    {OX_AND, OXO_NONE, 2, "&", "&"},          {OX_OR, OXO_NONE, 2, "|", "|"},
    {OX_XOR, OXO_NONE, 2, "^", "^"},          {OX_NOT, OXO_NONE, 1, "~", "~"},
    {OX_NEG, OXO_NONE, 1, "-", "neg"},        {OX_BITF, OXO_NONE, 3, "bit", "bitf"},
    {OX_PSECT, OXO_NAME, 0, "", "psect"},     {OX_MOD, OXO_NONE, 2, "%", "%"},
    {OX_GE, OXO_NONE, 2, ">=", ">="},         {OX_KEY, OXO_NAME, -1, "", "key"},
    {OX_DEFINED, OXO_NAME, 0, "", "defined"}, {OX_ARM8R, OXO_NONE, 1, "arm8r", "arm8r"},
    {OX_ASHR, OXO_NONE, 2, "ashr", "ashr"},   {OX_ABS, OXO_NONE, 1, "abs", "abs"},
    {OX_SYM, OXO_NAME, 0, "", "sym"},         {OX_RELPSECT, OXO_NAME, 0, "", "relpsect"},
    {OX_RELSYM, OXO_NAME, 0, "", "relsym"},   {OX_SEGPSECT, OXO_NAME, 0, "", "segpsect"},
    {OX_SEGSYM, OXO_NAME, 0, "", "segsym"},
};
const size_t objexpr_codeCount = sizeof objexpr_codes / sizeof objexpr_codes[0];

const ObjExprCodeInfo* objexpr_info(uint8_t code) {
    // Searched rather than indexed because the codes have gaps: OX_SYM is 32 but sits at index 24.
    for (const auto& ci : objexpr_codes)
        if (ci.code == code) return &ci;
    return nullptr;
}

ObjExprOperand objexpr_operandOf(uint8_t code) {
    const ObjExprCodeInfo* ci = objexpr_info(code);
    return ci ? ci->operand : OXO_NONE;
}

bool objexpr_next(ObjCursor& c, ObjExprNode* n) {
    // False covers both a plain end and a failure; callers tell them apart by c.bad.
    if (c.bad || objcur_atEnd(c)) return false;
    n->code = objcur_u8(c);
    n->value = 0;
    n->name = {};
    switch (objexpr_operandOf(n->code)) {
    case OXO_U32:
        n->value = objcur_u32(c);
        break;
    case OXO_NAME:
        // The name is a view into the body, so the node must not outlive those bytes.
        n->name = objcur_str(c);
        break;
    case OXO_NONE:
        break;
    }
    return !c.bad;
}

bool objexpr_skip(ObjCursor& c) {
    ObjExprNode n;
    // Whole nodes are consumed, so an operand byte equal to 18 or 0 doesn't stop the walk: 3, 18,
    // 0, 0, 0 is one constant.
    while (objexpr_next(c, &n))
        if (n.code == OX_END || n.code == OX_GE) return true;
    // Running out exactly between nodes leaves the cursor good, so it is marked bad here.
    c.bad = true;
    return false;
}

void objexpr_putConst(ObjExprBuf& b, uint32_t v) {
    uint8_t f[4];
    objrec_put32(*b.order, f, v);
    b.bytes.push_back(OX_CONST);
    for (uint8_t x : f) b.bytes.push_back(x);
}

// The name must hold no zero byte, since the reader ends it at the first one.
void objexpr_putName(ObjExprBuf& b, uint8_t code, std::string_view name) {
    b.bytes.push_back(code);
    b.bytes.insert(b.bytes.end(), name.begin(), name.end());
    b.bytes.push_back(0);
}

void objexpr_putOp(ObjExprBuf& b, uint8_t code) { b.bytes.push_back(code); }

void objexpr_putEnd(ObjExprBuf& b) { b.bytes.push_back(OX_END); }

bool objexpr_rangeCheck(std::vector<uint8_t>& out, const ObjOrder& order, uint16_t offset, std::string_view key,
                        const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Fixed bytes come to six with the closing OX_GE, so a sum of 508 here gives a 509-byte entry,
    // equal to OBJ_BODY_WRITE_MAX.
    if (a.size() + b.size() + key.size() + 5 > 508) return false;
    uint8_t f[2];
    objrec_put16(order, f, offset);
    out.insert(out.end(), f, f + 2);
    out.push_back(0x30);
    out.push_back(OX_KEY);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    // An end code inside either stream would stop objexpr_skip before the closing OX_GE.
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(OX_GE);
    return true;
}
