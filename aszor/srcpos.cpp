// The assembler's source position and the hook that shows it in messages.
#include "srcpos.h"

#include "alert.h"
#include "node.h"

AsmPos asm_pos;

void pos_reset() { asm_pos = AsmPos{}; }

MsgPlace pos_parser_place() {
    if (asm_pos.marks & POS_MARK_HASH) return {asm_pos.cfile, int64_t(asm_pos.cline)};
    if (asm_pos.msg_file) return {asm_pos.msg_file, asm_pos.msg_line};
    return {asm_pos.file, asm_pos.line};
}

void pos_after_parse() {
    asm_pos.cline = 0;
    asm_pos.cfile = nullptr;
    asm_pos.line = 0;
    asm_pos.msg_file = nullptr;
    asm_pos.msg_line = 0;
    asm_pos.marks = 0;
}

namespace {

bool has_place(const MsgPlace& p) { return p.file && *p.file && p.line > 0; }

// The node's own place, or that of the nearest node before it in its list.
MsgPlace place_of(const asm_node* n) {
    for (; n && n->op_type != 0; n = n->op_prev) {
        const MsgPlace p{n->op_srcfile, int64_t(n->op_srcline)};
        if (has_place(p)) return p;
    }
    return {nullptr, 0};
}

void report_at(const MsgPlace* p) {
    if (p && has_place(*p)) alert_setLocation(p->file, &p->line, nullptr, nullptr);
    else alert_setLocation(nullptr, static_cast<const int64_t*>(nullptr), nullptr, nullptr);
}

}  // namespace

void set_report_location() {
    if (asm_pos.node) {
        asm_pos.node_place = place_of(asm_pos.node);
        report_at(&asm_pos.node_place);
    } else if (asm_pos.shown) {
        report_at(asm_pos.shown);
    } else if (asm_pos.msg_file) {
        alert_setLocation(asm_pos.msg_file, &asm_pos.msg_line, nullptr, nullptr);
    } else if (asm_pos.file && *asm_pos.file) {
        alert_setLocation(asm_pos.file, &asm_pos.line, nullptr, nullptr);
    } else {
        report_at(nullptr);
    }
}
