// Instruction nodes and psect lists: block allocation with a free list,
// linking, label references, comments and the summary-comment file, and the
// listing-line records of a listing made without optimisation.
#include "node.h"

#include "asmctx.h"
#include "listing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "alert.h"
#include "alloc.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"
#include "token.h"

namespace {

// About 2^21 nodes (700 MB): far more than any device's code and data
// need, so a runaway repetition stops with a message instead of taking
// all of the machine's memory.
constexpr size_t MAX_NODE_BLOCKS = (size_t(1) << 21) / NODE_BLOCK;

// A node taken from the free list or, cleared already, from the newest block.
asm_node* take_node(NodeState& st) {
    if (asm_node* n = st.free_list) {
        st.free_list = n->op_next;
        // A freed node can still own its reference vector, because node_free releases only the
        // comments. Both are deleted before the record is wiped, or the wipe would lose the
        // pointers.
        delete n->op_refs;
        delete n->op_comment;
        *n = asm_node{};
        return n;
    }
    if (st.fresh_left == 0) {
        if (st.blocks.size() >= MAX_NODE_BLOCKS) alert_fatal(296 /* "out of memory" */);
        // zeroed memory is a cleared node: the node is a plain record
        static_assert(std::is_trivial_v<asm_node>);
        st.blocks.push_back(static_cast<asm_node*>(checked_callocN(NODE_BLOCK, sizeof(asm_node))));
        st.fresh_left = NODE_BLOCK;
    }
    // Nodes are handed out in rising order: with fresh_left equal to NODE_BLOCK the index is 0,
    // with 1 left it is NODE_BLOCK - 1. Blocks are not moved or resized, so pointers to nodes stay
    // valid as more are added.
    return &st.blocks.back()[NODE_BLOCK - st.fresh_left--];
}

// Needs a non-null pos. The old successor is relinked before pos->op_next is overwritten, and the
// node takes over the psect of its predecessor.
void link_after(asm_node* pos, asm_node* node) {
    node->op_prev = pos;
    node->op_next = pos->op_next;
    if (pos->op_next) pos->op_next->op_prev = node;
    pos->op_next = node;
    node->op_psect = pos->op_psect;
}

bool label_kept_by_name(const asm_sym* label) {
    const char* n = label ? label->s_name : nullptr;
    return n && (startsWith(n, "__end_of_") || startsWith(n, "__ccov"));
}

void open_summary(NodeState& st) {
    st.summary_name = osdep_tempFile();
    if (!st.summary_name) alert_fatal(2082 /* "can't create temporary file" */);
    // Opened for update, because print_summary_comments reads back through the same stream what
    // add_comment wrote.
    st.summary = std::fopen(st.summary_name, "w+");
    if (!st.summary) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "temp", st.summary_name);
}

}  // namespace

NodeState::~NodeState() {
    for (asm_node* block : blocks) {
        // Walks whole blocks, free and never used nodes included. This works because unused
        // records are zeroed and deleting null does nothing, so code that deletes or hands on one
        // of these vectors must also null the pointer.
        for (uint32_t i = 0; i < NODE_BLOCK; ++i) {
            delete block[i].op_refs;
            delete block[i].op_comment;
        }
        std::free(block);
    }
    for (psect_list* pl : ps_list) delete pl;
    for (LstLine* l : lst_lines) delete l;
    delete pending;
    if (summary) std::fclose(summary);
    std::free(summary_name);
}

asm_node* new_node(AsmCtx& cx) {
    const AsmPos& at = cx.pos;
    NodeState& st = cx.node;
    asm_node* n = take_node(st);
    // the place the parser's messages name: passes after parsing report there
    const MsgPlace place = pos_parser_place(at);
    n->op_srcfile = place.file;
    n->op_srcline = uint64_t(place.line);
    if (at.cline != 0) {
        n->op_cfile = at.cfile;
        n->op_cline = at.cline;
    } else if (st.follow_asm_line) {
        n->op_cfile = at.file;
        n->op_cline = uint64_t(at.line);
    }
    // Ownership of the waiting comments moves to this node, and the next comment starts a new
    // vector.
    if (st.pending && !st.pending->empty()) {
        n->op_comment = st.pending;
        st.pending = nullptr;
    }
    if (!st.listing_on) n->op_flags |= OPF_NOLIST;
    if (at.marks & POS_MARK_VOLATILE) n->op_flags |= OPF_VOLATILE;
    if (at.marks & POS_MARK_VOLSFR) n->op_flags |= OPF_VOLATILE | OPF_VOLSFR;
    // Must follow the choice of op_cfile and op_cline above, since it copies them over the
    // parser's place.
    if (at.marks & POS_MARK_HASH) {
        n->op_flags |= OPF_HASH;
        n->op_srcfile = n->op_cfile;
        n->op_srcline = n->op_cline;
    }
    n->op_dbgsrc = st.dbgsrc;
    n->op_serial = ++st.next_serial;
    return n;
}

asm_node* node_insert_after(asm_node* pos, asm_node* node) {
    link_after(pos, node);
    return node;
}

asm_node* node_insert_after_located(AsmCtx& cx, asm_node* pos, asm_node* node) {
    const AsmPos& at = cx.pos;
    NodeState& st = cx.node;
    link_after(pos, node);
    if (st.track_lines) {
        if (!at.file || at.line == 0) return node;
        const uint32_t line = uint32_t(at.line);
        LstLine* last = st.lst_lines.empty() ? nullptr : st.lst_lines.back();
        if (last && last->line == line && last->file == at.file) return node;
        auto* rec = new LstLine{at.file, line, node, at.file_offset};
        st.lst_lines.push_back(rec);
        node->op_lstline = rec;
    } else if (!node->op_cfile) {
        node->op_cfile = pos->op_cfile;
        node->op_cline = pos->op_cline;
    }
    return node;
}

// The node keeps its own links, so its old neighbours can still be read from it afterwards.
asm_node* node_unlink(asm_node* node) {
    if (node->op_prev) node->op_prev->op_next = node->op_next;
    if (node->op_next) node->op_next->op_prev = node->op_prev;
    return node;
}

// Returns 1 when the node was released, 0 for null or a serial of 0. That serial marks nodes
// already freed and also the head and tail made by psect_list_new, which therefore cannot be freed
// here.
int node_free(NodeState& nodes, asm_node* node) {
    if (!node || node->op_serial == 0) return 0;
    // Otherwise the label would keep a pointer to a record that take_node may reuse for something
    // else.
    if (asm_node* target = node_jump_target(node)) label_remove_ref(node, target);
    if (node->op_comment) {
        // Comments outlive their node: they are appended after those of the next node, and dropped
        // only when there is none. This has to happen before op_next becomes the free-list link.
        if (asm_node* next = node->op_next) {
            if (!next->op_comment) next->op_comment = new std::vector<const char*>;
            next->op_comment->insert(next->op_comment->end(), node->op_comment->begin(), node->op_comment->end());
        }
        delete node->op_comment;
        node->op_comment = nullptr;
    }
    node_unlink(node);
    node->op_serial = 0;
    node->op_next = nodes.free_list;
    nodes.free_list = node;
    return 1;
}

// Only a jump or call to the bare symbol counts: goto L gives the label's node, while goto L+2 has
// v_offs 2 and gives null. Adding and removing references both go through this test, so they
// agree.
asm_node* node_jump_target(const asm_node* node) {
    switch (node->op_type) {
    case T_GOTO: case T_CALL: case T_LJMP: case T_FCALL: break;
    default: return nullptr;
    }
    const asm_val& v = node->op_arg1.a_val;
    if (v.v_rtype != RT_SYM || v.v_offs != 0 || !v.v_sym) return nullptr;
    asm_node* def = v.v_sym->s_node;
    return def && def->op_type == T_LABEL ? def : nullptr;
}

// The node must have a predecessor, if only the list head, because a new label is linked after it.
asm_node* node_label_before(AsmCtx& cx, asm_node* node) {
    asm_node* prev = node->op_prev;
    if (prev && prev->op_type == T_LABEL) return prev;
    asm_node* lbl = new_node(cx);
    lbl->op_type = T_LABEL;
    asm_sym* sym = sym_new_internal(cx);
    lbl->op_label = sym;
    sym->s_node = lbl;
    node_insert_after_located(cx, prev, lbl);
    // A count of 1 does not by itself keep the label: remove_unused_labels spares a label for its
    // count only above 1, so the caller's jump has to be registered too.
    if (sym->s_refcnt == 0) sym->s_refcnt = 1;
    lbl->op_flags |= OP_REACHED;
    lbl->op_rp0 = lbl->op_rp1 = lbl->op_rp2 = 0;
    return lbl;
}

// Duplicates are not checked, and label_remove_ref takes out one entry per call, so each add needs
// its own remove.
void label_add_ref(asm_node* ref, asm_node* label) {
    if (!label->op_refs) label->op_refs = new std::vector<asm_node*>;
    label->op_refs->push_back(ref);
}

void label_remove_ref(asm_node* ref, asm_node* label) {
    if (!label->op_refs) return;
    auto& refs = *label->op_refs;
    auto it = std::find(refs.begin(), refs.end(), ref);
    if (it != refs.end()) refs.erase(it);
}

// Appends to whatever references exist, so a second run without clear_label_refs counts each jump
// twice. The walk stops at the first node of type 0, which the tail is created with.
void build_label_refs(asm_sym* psect) {
    psect_list* pl = psect->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (asm_node* target = node_jump_target(n)) label_add_ref(n, target);
        if (n->op_type == T_LABEL && n->op_label) {
            uint64_t& f = n->op_label->s_flags;
            // Marks a global label that is defined, which makes remove_unused_labels keep it.
            if ((f & SF_GLOBAL) && !(f & (SF_UNDEF | SF_GLOBAL_SEEN))) f |= SF_GLOBAL_SEEN;
        }
    }
}

void clear_label_refs(asm_sym* psect) {
    psect_list* pl = psect->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        delete n->op_refs;
        n->op_refs = nullptr;
    }
}

int delete_label(NodeState& nodes, asm_node* label) {
    asm_sym* sym = label->op_label;
    if (label_kept_by_name(sym)) return 0;
    if (sym) {
        sym->s_flags |= SF_UNDEF;
        // With s_node null, node_jump_target no longer leads remaining jumps to the recycled
        // record.
        sym->s_node = nullptr;
        sym->s_refcnt = 0;
    }
    ++nodes.labels_removed;
    nodes.changed = true;
    delete label->op_refs;
    label->op_refs = nullptr;
    return node_free(nodes, label);
}

uint32_t remove_unused_labels(NodeState& nodes, asm_sym* psect) {
    psect_list* pl = psect->s_psect.p_node;
    uint32_t handled = 0;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0;) {
        // Read first, because node_free reuses op_next for the free list.
        asm_node* next = n->op_next;
        // a label named by anything but a jump or call (movlw low(L), a table
        // of addresses) counts more uses than jumps to it, and stays
        const size_t jumps = n->op_refs ? n->op_refs->size() : 0;
        if (n->op_type == T_LABEL && !(n->op_flags & (OPF_VOLSFR | OPF_HASH)) &&
            !(n->op_label && (n->op_label->s_flags & SF_GLOBAL_SEEN)) && jumps == 0 &&
            !(n->op_label && n->op_label->s_refcnt > 1)) {
            // Counted before the attempt, so a label that delete_label keeps for its name is
            // included; nodes.changed tells of real removals.
            ++handled;
            delete_label(nodes, n);
        }
        n = next;
    }
    return handled;
}

psect_list* psect_list_new(NodeState& nodes, asm_sym* psect) {
    auto* pl = new psect_list{psect, take_node(nodes), take_node(nodes)};
    // Set on both ends because link_after copies the psect from the node it inserts after.
    pl->pl_head->op_psect = psect;
    pl->pl_tail->op_psect = psect;
    pl->pl_head->op_next = pl->pl_tail;
    pl->pl_tail->op_prev = pl->pl_head;
    nodes.ps_list.push_back(pl);
    return pl;
}

void add_comment(NodeState& st, const char* text) {
    if (startsWith(text, ";!")) {
        if (!st.summary) open_summary(st);
        std::fprintf(st.summary, "%s\n", text);
        return;
    }
    if (!st.pending) st.pending = new std::vector<const char*>;
    // The first entry is a bare new line: comments a and b are stored as three entries, "\n",
    // "a\n" and "b\n".
    if (st.pending->empty()) st.pending->push_back(cache_string("\n"));
    st.pending->push_back(cache_sprintf("%s\n", text));
}

// Copies only; unless clear_pending_comments follows, the next new_node also receives them.
void take_pending_comments(const NodeState& nodes, std::vector<const char*>* out) {
    if (nodes.pending) out->insert(out->end(), nodes.pending->begin(), nodes.pending->end());
}

void clear_pending_comments(NodeState& nodes) {
    delete nodes.pending;
    nodes.pending = nullptr;
}

void node_copy_comments(asm_node* dst, const asm_node* src) {
    if (!dst) {
        db_assert("dst != NULL", __FILE__, __LINE__);
        return;
    }
    if (!src) {
        db_assert("src != NULL", __FILE__, __LINE__);
        return;
    }
    // The old comments go first, so dst and src must be different nodes.
    node_free_comments(dst);
    if (src->op_comment) dst->op_comment = new std::vector<const char*>(*src->op_comment);
}

void node_free_comments(asm_node* node) {
    delete node->op_comment;
    node->op_comment = nullptr;
}

void node_for_each_comment(const asm_node* node, void (*fn)(const char* comment)) {
    if (!node->op_comment) return;
    for (const char* c : *node->op_comment) fn(c);
}

bool node_has_comments(const asm_node* node) {
    // The vector is either null or holds something, which lets the pointer alone answer the
    // question.
    if (node->op_comment && node->op_comment->empty())
        db_assert("np->op_comment == NULL || vec_size(np->op_comment)!=0", __FILE__, __LINE__);
    return node->op_comment != nullptr;
}

void print_summary_comments(const NodeState& nodes, ListState* listing) {
    FILE* f = nodes.summary;
    if (!f) return;
    std::rewind(f);
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, f)) > 0) {
        const char* text = line;
        // The listing gets the line without its ";!" mark, so ";! Total" becomes " Total".
        // Standard output gets it whole.
        if (listing && line[0] == ';') text += len >= 2 ? 2 : len;
        if (listing) list_raw(*listing, text);
        else std::fputs(text, stdout);
    }
    std::free(line);
    // Back to the end, so that later summary comments are appended.
    std::fseek(f, 0, SEEK_END);
}
