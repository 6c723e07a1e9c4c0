// Printing of complex relocation expressions for dump.
#include "dumpexpr.h"

#include <string>
#include <vector>

#include "objexpr.h"

namespace {

// Turns a postfix expression stream into infix text. dumpexpr_print pushes one Entry per node,
// already rendered as text, until a terminator or the end of the data, and finish then prints the
// tree from the last entry, its root. print_tree and print_operand call each other down the stack,
// each returning the index below what it printed, which is where the next operand starts.
struct Entry {
    std::string text;
    uint8_t code;
};

int arity_of(uint8_t code) {
    const ObjExprCodeInfo* ci = objexpr_info(code);
    return ci && ci->arity > 0 ? ci->arity : 0;
}

// Decides on parentheses: constants, names and codes from 16 up are printed bare.
bool is_operator_entry(const Entry& e) { return e.code < 16 && e.code != OX_CONST && arity_of(e.code) > 0; }

// Prints the subtree whose root is stack[idx]; returns the index of the
// entry below the whole subtree (may be -1). Depth is bounded by the stack.
long print_tree(FILE* out, const std::vector<Entry>& st, long idx);

long print_operand(FILE* out, const std::vector<Entry>& st, long idx) {
    // An operator lacking operands prints this text in their place. Returning -1 makes further
    // missing operands do the same.
    if (idx < 0) {
        fputs("idx < 0", out);
        return -1;
    }
    bool paren = is_operator_entry(st[static_cast<size_t>(idx)]);
    if (paren) fputc('(', out);
    long next = print_tree(out, st, idx);
    if (paren) fputc(')', out);
    return next;
}

long print_tree(FILE* out, const std::vector<Entry>& st, long idx) {
    if (idx < 0) {
        fputs("idx < 0", out);
        return -1;
    }
    const Entry& e = st[static_cast<size_t>(idx)];
    int ar = e.code == OX_CONST ? 0 : arity_of(e.code);
    if (e.code == OX_BITF) {
        fputs("bitf(", out);
        long next = print_operand(out, st, idx - 1);
        fputc(',', out);
        next = print_operand(out, st, next);
        fputc(',', out);
        next = print_operand(out, st, next);
        fputc(')', out);
        return next;
    }
    if (ar == 1) {
        fprintf(out, "%s ", e.text.c_str());
        return print_operand(out, st, idx - 1);
    }
    if (ar == 2) {
        // The operand nearest the operator prints first: entries A, B and a two-operand operator
        // print as B, operator, A.
        long next = print_operand(out, st, idx - 1);
        fprintf(out, " %s ", e.text.c_str());
        return print_operand(out, st, next);
    }
    fputs(e.text.c_str(), out);
    return idx - 1;
}

void finish(FILE* out, const std::vector<Entry>& st) {
    fputs("\t\t", out);
    // Entries below the root's subtree are not printed. An empty stack gives just the tabs and the
    // newline.
    if (!st.empty()) print_tree(out, st, static_cast<long>(st.size()) - 1);
    fputc('\n', out);
}

}  // namespace

void dumpexpr_print(FILE* out, const uint8_t* stream, size_t len, const ObjOrder& order) {
    std::vector<Entry> st;
    ObjCursor c = objcur_make(stream, len, order);
    ObjExprNode n;
    char buf[32];
    while (objexpr_next(c, &n)) {
        if (n.code == OX_END) {
            finish(out, st);
            return;
        }
        if (n.code == OX_KEY) {
            fprintf(out, "\t\t\tKey: %.*s\n", static_cast<int>(n.name.size()), n.name.data());
            continue;
        }
        // Tested after the terminator, so 256 nodes followed by OX_END still print, while a 257th
        // node gives the message. Key lines take no slot.
        if (st.size() >= DUMPEXPR_STACK_MAX) {
            fputs("\t\t(expression too deep)\n", out);
            return;
        }
        Entry e{std::string(), n.code};
        const ObjExprCodeInfo* ci = objexpr_info(n.code);
        switch (n.code) {
        case OX_CONST:
            snprintf(buf, sizeof buf, "0x%lX", static_cast<unsigned long>(n.value));
            e.text = buf;
            break;
        case OX_PSECT:
        case OX_SYM:
            e.text.assign(n.name);
            break;
        case OX_RELPSECT:
        case OX_RELSYM:
            e.text = "REL " + std::string(n.name);
            break;
        case OX_SEGPSECT:
        case OX_SEGSYM:
            e.text = "SEG " + std::string(n.name);
            break;
        case OX_DEFINED:
            e.text = "Defined(\"" + std::string(n.name) + "\")";
            break;
        default:
            e.text = ci && ci->text[0] ? ci->text : "????";
            if (!ci || !ci->text[0]) e.code = 0xFF;  // printed as a leaf
            break;
        }
        st.push_back(std::move(e));
        // Unlike OX_END, this terminator is itself a node, so it is pushed first and becomes the
        // root.
        if (n.code == OX_GE) {
            finish(out, st);
            return;
        }
    }
    // The stream ended without its terminator: print what was read.
    finish(out, st);
}
