// The assembler's source position and the hook that shows it in messages.
#include "srcpos.h"

#include "alert.h"
#include "node.h"

// Chooses the file and line that a message names. While lines are read, the marks and fields of
// AsmPos decide; pos_after_parse then resets most of them. When a message is reported,
// pos_report_location tries the node being worked on, then the substitute place, then the parser's
// fields, and passes the first that is set to alert_setLocation.
MsgPlace pos_parser_place(const AsmPos& pos) {
    if (pos.marks & POS_MARK_HASH) return {pos.cfile, int64_t(pos.cline)};
    if (pos.msg_file) return {pos.msg_file, pos.msg_line};
    return {pos.file, pos.line};
}

void pos_after_parse(AsmPos& pos) {
    pos.cline = 0;
    pos.cfile = nullptr;
    pos.line = 0;
    pos.msg_file = nullptr;
    pos.msg_line = 0;
    pos.marks = 0;
}

namespace {

bool has_place(const MsgPlace& p) { return p.file && *p.file && p.line > 0; }

// The node's own place, or that of the nearest node before it in its list.
MsgPlace place_of(const asm_node* n) {
    // Stops at a node of type 0 or the end of the list, which leaves the message without a place.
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

void pos_report_location(AsmPos& pos) {
    if (pos.node) {
        // Kept in pos so that the line number outlives this call, since its address is passed on.
        pos.node_place = place_of(pos.node);
        report_at(&pos.node_place);
    } else if (pos.shown) {
        report_at(pos.shown);
    } else if (pos.msg_file) {
        alert_setLocation(pos.msg_file, &pos.msg_line, nullptr, nullptr);
    } else if (pos.file && *pos.file) {
        alert_setLocation(pos.file, &pos.line, nullptr, nullptr);
    } else {
        report_at(nullptr);
    }
}
