// P-code writer: every record of the file is written here. Symbols and
// types are declared before the first record that names them; markers are
// written only when the position changed since the last one of that stream.
#include "emit.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "attrib.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "qvdebug.h"
#include "reg.h"
#include "settings.h"
#include "strcache.h"
#include "sym.h"

namespace {

// The records go out through these: the streams are the parse's alone
// (main gives up stdio's locking on them), and the short texts of a record
// need none of printf's formatting.
inline void put_char(char c, FILE* f) { putc_unlocked(c, f); }

void put_text(const char* s, FILE* f) {
    while (*s) putc_unlocked(*s++, f);
}

// Unlike the overload for C strings, this one goes by the string's length, so a zero byte inside
// it is written too. The pointer overload needs a non-null, zero-terminated text.
void put_text(const std::string& s, FILE* f) {
    for (char c : s) putc_unlocked(c, f);
}

void put_chars(const char* s, const char* end, FILE* f) {
    while (s < end) putc_unlocked(*s++, f);
}

void put_uint(uint64_t v, FILE* f) {
    // Twenty-four places are enough for 64 bits: the largest unsigned value has 20 digits, and the
    // smallest signed one has 19 digits and a sign. to_chars writes no terminating zero, hence the
    // end pointer handed to put_chars.
    char digits[24];
    put_chars(digits, std::to_chars(digits, digits + sizeof digits, v).ptr, f);
}

void put_int(int64_t v, FILE* f) {
    char digits[24];
    put_chars(digits, std::to_chars(digits, digits + sizeof digits, v).ptr, f);
}

// Writes the bytes from the lowest up, whatever the host's own order: 0x01020304 goes out as 04 03
// 02 01.
void put_le32(FILE* f, uint32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

void marker_here(LexState& ls, FILE* stream) { emit_line_marker(ls, ls.file, ls.line, stream); }

bool is_array_level(const Type& t) { return t.ty_modif == MARRAY; }

// The function level that a callee's type reaches (its own, or behind one
// pointer level and typedef links), or null.
const Type* callee_function(const Type& t) {
    const Type* p = &t;
    // The bound ends the walk on a chain of links that leads back to itself; the answer is then
    // null, as for a type that is no function.
    for (int guard = 0; p && guard < 64; guard++) {
        if (p->ty_modif == MFUNC) return p;
        if (p->ty_basic != TLINK || !p->ty_link) return nullptr;
        p = &p->ty_link->sy_type;
    }
    return nullptr;
}

// The constant's value, unsigned for the unsigned basic codes; written
// straight to the stream (constants are too many to intern).
void print_integer(const TreeNode* n, FILE* stream) {
    // The low bit of a basic code marks it unsigned. The stored value is signed 64-bit, so the bit
    // decides the spelling: -1 is written as 18446744073709551615 for an odd code and as -1 for an
    // even one.
    if (n->tn_type.ty_basic & 1)
        put_uint((uint64_t)n->tn_value, stream);
    else
        put_int(n->tn_value, stream);
}

}  // namespace

void emit_reset(LexState& ls) {
    // a record a fatal message left open is dropped
    if (ls.writer->record.stream) {
        // The memory stream is closed before its text is freed, since the stream owns and may
        // still move that buffer until fclose has returned.
        fclose(ls.writer->record.stream);
        free(ls.writer->record.text);
    }
    // The streams belong to the main routine, which opens and closes them.
    EmitState fresh;
    // Just the three streams are carried over. Marker caches, string flags and statistics, the
    // installation directory and the tag lists start empty, so the next marker names its file in
    // full.
    fresh.out = ls.writer->out;
    fresh.body = ls.writer->body;
    fresh.strings = ls.writer->strings;
    *ls.writer = std::move(fresh);
}

void write_header(FILE* stream) { fprintf(stream, "Version %d.%d OMBREL Software Intermediate Code\n", 3, 2); }

void emit_line_marker(LexState& ls, const char* file, uint32_t line, FILE* stream) {
    if (!file || !stream) return;
    // With no record open the record's stream is null, and a null stream was turned away above, so
    // this can't match by accident.
    bool record = stream == ls.writer->record.stream;
    bool body = record || stream == ls.writer->body;
    if (ls.set->shroud) {
        if (!body) return;
        line = 1;
    }
    // Positions are remembered per stream kind, because a reader of one stream does not see
    // markers written to another. The declaration output and other streams share one cache; the
    // open record has its own, which emit_record_end hands back to the body.
    MarkerCache& c = record ? ls.writer->record.cache : body ? ls.writer->body_cache : ls.writer->other_cache;
    if (c.valid && c.file && c.line == line && (c.file == file || strcmp(c.file, file) == 0)) return;
    put_text(ls.set->lib ? "\"\"" : "\"", stream);
    put_uint(line, stream);
    if (body) ls.writer->last_body_line = line;
    if (c.valid && c.file && strcmp(c.file, file) == 0) {
        put_char('\n', stream);
    } else {
        // The cache keeps the pointer that cache_string gives, not the caller's. It holds the full
        // path even when a shortened name is written below, so that later comparisons are made on
        // like names.
        c.file = cache_string(file);
        const char* name = file;
        if (ls.set->lib && file[0] == '/') {
            if (!ls.writer->inst_dir) {
                ls.writer->inst_dir = reg_instdir(0);
                ls.writer->inst_len = ls.writer->inst_dir ? strlen(ls.writer->inst_dir) : 0;
            }
            // The slash after the prefix keeps a sibling directory from matching. With /opt/cc as
            // the installation directory, /opt/cc/include/a.h is written as include/a.h, while
            // /opt/ccx/a.h raises the alert and is written whole.
            if (ls.writer->inst_dir && strncmp(file, ls.writer->inst_dir, ls.writer->inst_len) == 0 &&
                file[ls.writer->inst_len] == '/') {
                name = file + ls.writer->inst_len + 1;
            } else {
                alert_typedf("E", "LIB BUILD: absolute path (%s) is not in the compiler installation", file);
            }
        }
        put_char(' ', stream);
        put_text(name, stream);
        put_char('\n', stream);
    }
    c.line = line;
    c.valid = true;
}

// Callers write to the stream returned here, not to the body, until emit_record_end. Meanwhile
// other records can still go straight to the body and will stand ahead of the buffered text.
FILE* emit_record_begin(LexState& ls) {
    RecordBuffer& r = ls.writer->record;
    if (r.stream || !ls.writer->body) return ls.writer->body;
    r.text = nullptr;
    r.size = 0;
    r.stream = open_memstream(&r.text, &r.size);
    if (!r.stream) return ls.writer->body;
    // The record starts from the body's present position, so its first marker is left out if
    // nothing has moved. The copy in start stays unchanged and lets emit_record_end restore that
    // position.
    r.start = r.cache = ls.writer->body_cache;
    r.body_at = ftell(ls.writer->body);
    return r.stream;
}

void emit_record_end(LexState& ls) {
    RecordBuffer& r = ls.writer->record;
    if (!r.stream) return;
    FILE* mem = r.stream;
    // From here on no record counts as open, so a marker for the body uses the body's cache again
    // and emit_record_begin can open a new buffer.
    r.stream = nullptr;
    // The text pointer and the size are final once fclose has succeeded, so neither is used before
    // this. If closing fails, the text is freed without being written.
    bool ok = fclose(mem) == 0;
    // Declarations written meanwhile stand between the position the
    // buffered markers took as current and the record: that position is
    // written again, whole, ahead of the record.
    if (ftell(ls.writer->body) != r.body_at && r.start.valid && r.start.file) {
        // Both shortcuts in emit_line_marker ask for a valid cache. Clearing the flag therefore
        // forces a marker with its file name, even if the body's cache happens to hold the same
        // position.
        ls.writer->body_cache.valid = false;
        emit_line_marker(ls, r.start.file, r.start.line, ls.writer->body);
    }
    if (ok && r.size) fwrite(r.text, 1, r.size, ls.writer->body);
    free(r.text);
    r.text = nullptr;
    r.size = 0;
    // The body now ends where the record's last marker left it. This comes after the restoring
    // marker above, which changed the body's cache to the record's start.
    ls.writer->body_cache = r.cache;
}

// A defined symbol is placed at its definition, another one at its recorded reference. If that
// reference has no file, emit_line_marker writes nothing and the record takes the stream's current
// position.
void emit_symbol_position(LexState& ls, FILE* stream, Symbol* sym) {
    if (!sym) return;
    if (sym->sy_flags & DEFINED)
        emit_line_marker(ls, sym->sy_file, sym->sy_line, stream);
    else if (sym->sy_declared || sym->sy_reffile)
        emit_line_marker(ls, sym->sy_reffile, sym->sy_refline, stream);
    else
        DB_ASSERT(!"symbol neither defined nor declared");
}

// A closing-brace token writes a closing brace; whatever else is passed writes an opening one.
void emit_block(LexState& ls, int token) {
    marker_here(ls, ls.writer->body);
    put_text(token == T_RBRACE ? "}\n" : "{\n", ls.writer->body);
}

void emit_label(LexState& ls, uint32_t label) {
    marker_here(ls, ls.writer->body);
    put_text("[e :U ", ls.writer->body);
    put_uint(label, ls.writer->body);
    put_text(" ]\n", ls.writer->body);
}

void emit_exit_label(LexState& ls, uint32_t label) {
    flush_source_lines(ls, ls.writer->body);
    marker_here(ls, ls.writer->body);
    put_text("[e :UE ", ls.writer->body);
    put_uint(label, ls.writer->body);
    put_text(" ]\n", ls.writer->body);
}

void emit_function_entry(LexState& ls, Symbol* fn) {
    flush_source_lines(ls, ls.writer->body);
    marker_here(ls, ls.writer->body);
    put_text("[e :U ", ls.writer->body);
    put_text(symbol_pcode_name(ls, fn), ls.writer->body);
    put_text(" ]\n", ls.writer->body);
}

void emit_function_body_start(LexState& ls) {
    flush_source_lines(ls, ls.writer->body);
    marker_here(ls, ls.writer->body);
    put_text("[f ]\n", ls.writer->body);
}

void emit_pragma(LexState& ls, FILE* stream, const char* format, ...) {
    if (stream == ls.writer->body) marker_here(ls, stream);
    put_text("[p ", stream);
    va_list ap;
    va_start(ap, format);
    vfprintf(stream, format, ap);
    va_end(ap);
    put_text(" ]\n", stream);
}

void emit_pragma_text(LexState& ls, FILE* stream, const char* text) { emit_pragma(ls, stream, "%s", text); }

void emit_expr_statement(LexState& ls, TreeNode* expr, FILE* stream) {
    // Declarations are complete records of their own, so they have to be out before the opening
    // bracket below; one written later would land inside this record. The whole tree is walked,
    // including the conversions that are stripped further down.
    declare_expression_symbols(ls, expr, stream);
    flush_source_lines(ls, stream);
    marker_here(ls, stream);
    put_text("[e ", stream);
    // a conversion at the top of a statement is of no use: its value is discarded
    while (expr && expr->tn_op == OP_CONV) expr = expr->tn_left;
    // An empty expression, or one that was nothing but conversions over a missing operand, is
    // written as the constant 1, because emit_expr asserts on null.
    if (expr)
        emit_expr(ls, expr, stream);
    else
        put_char('1', stream);
    put_text(" ]\n", stream);
}

void emit_init_item(LexState& ls, TreeNode* expr, FILE* stream) {
    // the declarations an item needs go ahead of the record it stands in
    declare_expression_symbols(ls, expr, stream == ls.writer->record.stream ? ls.writer->body : stream);
    marker_here(ls, stream);
    if (expr)
        emit_expr(ls, expr, stream);
    else
        put_char('1', stream);
    put_char('\n', stream);
}

void emit_asm_lines(LexState& ls, const char* text, const char* suffix) {
    marker_here(ls, ls.writer->body);
    flush_source_lines(ls, ls.writer->body);
    const char* p = text;
    // Splits the text at line feeds and carriage returns and skips empty pieces. "nop\r\nret" thus
    // gives two records, the empty piece between the two characters giving none. The suffix is
    // repeated after each record written.
    while (*p) {
        const char* e = p;
        while (*e && *e != '\n' && *e != '\r') e++;
        if (e > p) fprintf(ls.writer->body, "[; <\" %.*s ;# \">%s\n", (int)(e - p), p, suffix ? suffix : "");
        p = *e ? e + 1 : e;
    }
}

// For prefix L and number 5 this gives two assembler lines, "global L5" and "L5:", through a
// single emit_asm_lines call.
void emit_label_definition(LexState& ls, const char* prefix, uint32_t number) {
    std::string lines =
        std::string("global ") + prefix + std::to_string(number) + "\n" + prefix + std::to_string(number) + ":";
    emit_asm_lines(ls, lines.c_str(), nullptr);
}

void save_string_literal(LexState& ls, TreeNode* node, const void* bytes, uint64_t qualifiers) {
    if (!ls.writer->strings || !node) return;
    // The length counts the closing zero, which is written separately below. For "abc" the entry
    // holds 4 as its length, then three bytes and the zero: 16 bytes with the three leading words.
    // For an empty literal the length is 1 and bytes is not read.
    uint32_t len = (uint32_t)node->tn_strlen + 1;
    put_le32(ls.writer->strings, node->tn_strnum);
    put_le32(ls.writer->strings, len);
    put_le32(ls.writer->strings, (uint32_t)qualifiers);
    if (len > 1) fwrite(bytes, 1, len - 1, ls.writer->strings);
    put_char(0, ls.writer->strings);
    fflush(ls.writer->strings);
    ls.writer->string_stats.count++;
    if (len > ls.writer->string_stats.largest) ls.writer->string_stats.largest = len;
    ls.writer->string_stats.total += len;
}

void string_mark_referenced(LexState& ls, uint32_t label) {
    // Grows to twice the label plus two, so labels that rise one by one do not resize the vector
    // at each step: label 10 makes room for 22 flags. The widening to size_t comes before the
    // doubling, which would otherwise wrap in 32 bits for large labels.
    if (label >= ls.writer->referenced.size()) ls.writer->referenced.resize((size_t)label * 2 + 2, 0);
    ls.writer->referenced[label] = 1;
}

// A label past the end of the vector was not marked, so it counts as unreferenced and the bound
// must be tested before the flag is read.
bool string_is_referenced(LexState& ls, uint32_t label) { return label < ls.writer->referenced.size() && ls.writer->referenced[label]; }

bool string_any_referenced(LexState& ls) {
    for (uint8_t b : ls.writer->referenced)
        if (b) return true;
    return false;
}

// ---- type strings -------------------------------------------------------------

static void level_prefix(LexState& ls, const Type& t, std::string& out) {
    if (t.ty_modif == MFUNC) out += '(';
    // Pointer levels are the run of one bits from the low end: 7 (binary 111) gives three stars.
    // The loop stops at the first zero bit, so 5 (binary 101) gives one.
    for (uint16_t r = t.ty_ref; r & 1; r >>= 1) out += '*';
    out += qualifier_letters(ls, t.ty_qualif);
}

// The letters of the basic codes, at code / 2.
constexpr const char basic_letters[] = "?bcsimloxfd?v";

static void base_text(const Type& t, std::string& out) {
    uint32_t b = t.ty_basic;
    // Codes with a spelling of their own are taken before the range test below, so that a code
    // such as the enum's is not looked up in the letter table. The shortcut in print_type_string
    // leaves out enums for the same reason.
    switch (b) {
    case TBIT:
        out += 'b';
        return;
    case T_BOOL:
        out += 'a';
        return;
    case TENUM:
        out += 'E';
        if (t.ty_link && t.ty_link->sy_number) out += std::to_string(t.ty_link->sy_number);
        return;
    case TELLIPSIS:
        out += "...";
        return;
    case TSTRUCT:
    case TUNION:
        out += 'S';
        if (t.ty_tag) out += std::to_string(t.ty_tag->sy_tagnum);
        return;
    default:
        break;
    }
    if (b >= TCHAR && b <= TVOID) {
        // An odd code is the unsigned partner of the even code just below it, and both share one
        // letter: the prefix u is added and the code made even before it is halved into an index.
        if (b & 1) {
            out += 'u';
            b -= 1;
        }
        out += basic_letters[b / 2];
        return;
    }
    out += '?';
}

namespace {
// In the lexical form one level is written and a typedef link appears by its name. Otherwise links
// are followed and the levels' prefixes run together until a basic type ends the string. The text
// is appended, so the delimiter already in out is kept.
void type_text(LexState& ls, const Type& type, bool lexical, bool dims, std::string& out) {
    if (lexical) {
        level_prefix(ls, type, out);
        if (type.ty_basic == TLINK && type.ty_link)
            out += symbol_pcode_name(ls, type.ty_link);
        else
            base_text(type, out);
        if (dims && type.ty_modif == MARRAY) out += "[" + std::to_string(type.ty_dim) + "]";
        return;
    }
    const Type* t = &type;
    // The bound stops a chain of links that runs in a circle; the string then ends with the levels
    // written so far.
    for (int guard = 0; guard < 1024; guard++) {
        level_prefix(ls, *t, out);
        if (t->ty_basic != TLINK) {
            base_text(*t, out);
            break;
        }
        Symbol* link = t->ty_link;
        if (!link) {
            out += '?';
            break;
        }
        // An array behind a link, or a link symbol flagged PROTO or VARARG, is named instead of
        // spelled out, since a dimension or a parameter list has no place in this string. The name
        // relies on that symbol's own record, which declare_type_ref asks for through the link.
        if (is_array_level(link->sy_type) || (link->sy_flags & (PROTO | VARARG))) {
            out += symbol_pcode_name(ls, link);
            break;
        }
        t = &link->sy_type;
    }
}
}  // namespace

const char* type_string(LexState& ls, const Type& type, bool lexical, bool, bool dims) {
    std::string out;
    type_text(ls, type, lexical, dims, out);
    // The local string ends with this call, so the caller gets cache_string's pointer.
    return cache_string(out.c_str());
}

void print_type_string(LexState& ls, const Type& type, char delimiter, FILE* stream) {
    // most levels written are a plain basic type: one or two letters
    if (type.ty_modif == MNORM && !type.ty_ref && !type.ty_qualif && type.ty_basic >= TCHAR &&
        type.ty_basic <= TVOID && type.ty_basic != TENUM) {
        put_char(delimiter, stream);
        if (type.ty_basic & 1) put_char('u', stream);
        put_char(basic_letters[(type.ty_basic & ~1u) / 2], stream);
        return;
    }
    bool lexical = delimiter == '\'';
    // The buffer is shared by the whole writer to save an allocation per type. That works because
    // the text is built and written out before returning; code called from type_text must not
    // print a type string itself.
    std::string& out = ls.writer->scratch;
    out.clear();
    out += delimiter;
    type_text(ls, type, lexical, lexical, out);
    put_text(out, stream);
}

// ---- expressions --------------------------------------------------------------

static void emit_sizeof(LexState& ls, TreeNode* n, FILE* stream) {
    put_text("-> ", stream);
    TreeNode* opnd = n->tn_left;
    // A type name, or an identifier not defined so far, is sized from its type. Other operands are
    // written as an expression after the # sign.
    bool type_form = opnd && (opnd->tn_op == OP_TYPENAME ||
                              (opnd->tn_op == OP_IDENT && opnd->tn_sym && !(opnd->tn_sym->sy_flags & DEFINED)));
    if (!type_form) {
        put_text("# ", stream);
        emit_expr(ls, opnd, stream);
        put_text(" ", stream);
    } else {
        // Works on a copy, because the loop strips levels off it and the node's own type must stay
        // whole.
        Type t = opnd->tn_type;
        // Each array level becomes a multiplication in front of the element's size. For a 3 by 4
        // array of T the text runs * 3 * 4 # T, followed by the type of the result. A missing or
        // zero dimension is written as 0, with an alert if the operand has a symbol.
        while (t.ty_modif == MARRAY) {
            put_text("* ", stream);
            TreeNode* dim = t.ty_dimexpr;
            if (!dim || (dim->tn_op == OP_ICONST && dim->tn_value == 0)) {
                if (opnd->tn_sym) alert_raise(353 /* "sizeof external array \"%s\" is zero" */, opnd->tn_sym->sy_name);
                put_text("0", stream);
            } else {
                emit_expr(ls, dim, stream);
            }
            put_text(" ", stream);
            t.ty_modif = MNORM;
            t.ty_dimexpr = nullptr;
            // Steps into a plain link to reach the next dimension. With a pointer or qualifier on
            // the level the step is not taken, and as the level is no longer an array the loop
            // ends: an array of pointers to arrays multiplies by its own dimension alone.
            if (t.ty_ref == 0 && t.ty_basic == TLINK && t.ty_link && t.ty_qualif == 0) t = t.ty_link->sy_type;
        }
        put_text("# ", stream);
        print_type_string(ls, t, '`', stream);
        put_text(" ", stream);
    }
    print_type_string(ls, n->tn_type, '`', stream);
}

// Writes the tree in prefix order: the operator's spelling, the left operand, then the right one
// for binary operators. Nothing is declared here, so declare_expression_symbols must have walked
// the same tree before the record was opened.
void emit_expr(LexState& ls, TreeNode* n, FILE* stream) {
    if (!n) {
        DB_ASSERT(!"missing expression");
        return;
    }
    switch (n->tn_op) {
    case OP_IDENT:
        if (n->tn_sym && n->tn_sym->sy_sclass == EMEM) {
            // An enumerator is written as its enum's number and its index in it, not by name:
            // index 2 of enum 4 is written . `E4 2. Without an owner the enum number is 0.
            uint32_t num = n->tn_sym->sy_owner ? n->tn_sym->sy_owner->sy_number : 0;
            put_text(". `E", stream);
            put_uint(num, stream);
            put_char(' ', stream);
            put_uint(n->tn_sym->sy_index, stream);
        } else if (n->tn_sym) {
            put_text(symbol_pcode_name(ls, n->tn_sym), stream);
        }
        return;
    case OP_ICONST:
        // A constant of plain void type is a bare number; others carry a conversion to their type.
        // A pointer to void has a nonzero ty_ref and so takes the second form.
        if (n->tn_type.ty_basic == TVOID && n->tn_type.ty_ref == 0) {
            print_integer(n, stream);
            put_char(' ', stream);
        } else {
            put_text("-> ", stream);
            print_integer(n, stream);
            put_char(' ', stream);
            print_type_string(ls, n->tn_type, '`', stream);
        }
        return;
    case OP_STRING:
        // Writing the leaf is what marks the string as used, so string_is_referenced gives its
        // answer for the expressions written up to that moment.
        string_mark_referenced(ls, n->tn_strnum);
        put_text(":s ", stream);
        put_uint(n->tn_strnum, stream);
        put_text(qualifier_letters(ls, n->tn_type.ty_qualif), stream);
        return;
    case OP_TYPENAME:
        print_type_string(ls, n->tn_type, '`', stream);
        return;
    case OP_MEMBER:
        put_uint(n->tn_member, stream);
        return;
    case OP_FCONST:
        if (n->tn_type.ty_basic == TDOUBLE && n->tn_type.ty_ref == 0) {
            put_char('.', stream);
            put_text(n->tn_text ? n->tn_text : "0", stream);
        } else {
            put_text("-> .", stream);
            put_text(n->tn_text ? n->tn_text : "0", stream);
            put_char(' ', stream);
            print_type_string(ls, n->tn_type, '`', stream);
        }
        return;
    case OP_121:
    case OP_UNIQUEID:
    case OP_ENUMLABEL:
        return;
    case OP_NOARGS:
        put_text("..", stream);
        return;
    case OP_SIZEOF:
        emit_sizeof(ls, n, stream);
        return;
    default:
        break;
    }
    const OperatorRow* row = operator_row(n->tn_op);
    if (!row || !row->op_code[0]) {
        DB_ASSERT(!"operator without spelling");
        return;
    }
    put_text(row->op_code, stream);
    put_char(' ', stream);
    if (!(row->op_kind & OK_BINARY)) {
        emit_expr(ls, n->tn_left, stream);
        return;
    }
    emit_expr(ls, n->tn_left, stream);
    put_char(' ', stream);
    if (n->tn_op == OP_CALL && n->tn_left) {
        const Type* fn = callee_function(n->tn_left->tn_type);
        const ParamList* pl = fn ? fn->ty_params : nullptr;
        // A call to a function with a known parameter list carries a count ahead of its arguments.
        // A list holding just void, or a callee without a list, adds nothing.
        if (pl && pl->count > 0 && !(pl->count == 1 && pl->types[0].ty_basic == TVOID && pl->types[0].ty_ref == 0)) {
            int count = pl->count;
            // An ellipsis at the end takes two off the count, itself and the entry before it: five
            // entries give 3, two give 0 and so no count.
            if (pl->types[pl->count - 1].ty_basic == TELLIPSIS) count -= 2;
            if (count > 0) {
                put_char('(', stream);
                // The count written is capped at 4, so a function of six parameters is written
                // with (4 as well.
                put_uint((unsigned)(count > 4 ? 4 : count), stream);
                put_char(' ', stream);
            }
        }
    }
    emit_expr(ls, n->tn_right, stream);
}

// ---- declarations before use ----------------------------------------------------

namespace {
// Whether a type can name anything that has a record: a plain basic level
// names nothing.
bool names_records(const Type& t) { return t.ty_link || t.ty_tag || t.ty_modif != MNORM; }

void declare_identifier(LexState& ls, Symbol* s, FILE* stream) {
    switch (s->sy_sclass) {
    case SEXTERN:
    case SSTATIC:
    case STYPEDEF:
        emit_variable(ls, s, stream);
        break;
    // Enumerators have no record of their own; the enum they belong to is declared instead.
    case EMEM:
        emit_enum(ls, s->sy_owner, stream);
        break;
    // Locals, arguments and register variables are not declared from an expression: their records
    // are written by other calls to emit_variable.
    case SAUTO:
    case SARG:
    case SREGISTER:
        break;
    default:
        DB_ASSERT(!"identifier of an unexpected storage class");
    }
}
}  // namespace

void declare_expression_symbols(LexState& ls, TreeNode* n, FILE* stream) {
    // the left operand first (recursively), then the right one in the loop
    while (n && n->tn_op != OP_NOARGS) {
        // constants are written with their type (a 0 cast to a pointer to a
        // struct, a function pointer type)
        if (n->tn_op == OP_TYPENAME || n->tn_op == OP_ICONST || n->tn_op == OP_FCONST) {
            if (names_records(n->tn_type)) declare_type(ls, n->tn_type, stream);
            return;
        }
        if (n->tn_op == OP_IDENT && n->tn_sym) {
            // An enumerator is passed on whatever its own flag says, because the flag that counts
            // is its enum's, which emit_enum tests.
            if (!(n->tn_sym->sy_flags & EMITTED) || n->tn_sym->sy_sclass == EMEM) declare_identifier(ls, n->tn_sym, stream);
            return;
        }
        const OperatorRow* row = operator_row(n->tn_op);
        if (row && (row->op_kind & OK_LEAF)) return;
        // An operator without a row is treated as unary, so its left operand is still searched.
        // Going round the loop for the right operand, not recursing, keeps the stack flat on long
        // chains that nest to the right.
        if (!(row && (row->op_kind & OK_BINARY))) {
            n = n->tn_left;
            continue;
        }
        declare_expression_symbols(ls, n->tn_left, stream);
        n = n->tn_right;
    }
}

void declare_type(LexState& ls, const Type& t, FILE* stream) { declare_type_ref(ls, t, stream, false); }

// Declares what the type's text will name, without writing the type itself. Parameter types are
// declared to the output stream and as ordinary references, even when the function type was
// reached from a layout; a tag still being laid out is then declared ahead.
void declare_type_ref(LexState& ls, const Type& t, FILE* stream, bool from_layout) {
    if (t.ty_modif == MFUNC && t.ty_params) {
        for (uint16_t i = 0; i < t.ty_params->count; i++) {
            const Type& p = t.ty_params->types[i];
            if (p.ty_basic == TELLIPSIS) continue;
            if (p.ty_basic == TVOID && p.ty_ref == 0 && t.ty_params->count == 1) continue;
            declare_type(ls, p, ls.writer->out);
        }
    }
    // A dimension can be an expression that names symbols, such as an enumerator, so these need
    // their records before the array's own.
    if (t.ty_modif == MARRAY) declare_expression_symbols(ls, t.ty_dimexpr, stream);
    switch (t.ty_basic) {
    case TENUM:
        if (t.ty_link && !(t.ty_link->sy_flags & EMITTED)) emit_enum(ls, t.ty_link, stream);
        break;
    case TLINK:
        if (t.ty_link && !(t.ty_link->sy_flags & EMITTED)) emit_variable(ls, t.ty_link, stream);
        break;
    case TSTRUCT:
    case TUNION:
        if (t.ty_tag) emit_struct_ref(ls, t.ty_tag, t.ty_basic, stream, from_layout);
        break;
    default:
        break;
    }
}

// ---- symbol and type records ------------------------------------------------------

static FILE* choose_stream(LexState& ls, Symbol* s, FILE* stream, bool is_variable) {
    // Picks where a record goes. Local symbols follow the caller's stream, or the body if there is
    // none. At file level, tags and variables not yet defined go to the declaration output. A null
    // result means no record now; callers return before setting EMITTED, so a later reference can
    // still write it.
    if (s->sy_lev > 0) return stream ? stream : ls.writer->body;
    if (stream) {
        if (!is_variable) return ls.writer->out;
        return (s->sy_flags & DEFINED) ? stream : ls.writer->out;
    }
    if (!is_variable) return nullptr;
    if (s->sy_flags & DEFINED) return s->sy_sclass == STYPEDEF ? nullptr : ls.writer->body;
    if (ls.set->lean || s->sy_sclass == STYPEDEF) return nullptr;
    return ls.writer->out;
}

static char storage_letter(const Symbol* s, std::string& extra) {
    char c;
    switch (s->sy_sclass) {
    case SARG:
        // A VARARG argument uses the letter r followed by its index, for example r2, where an
        // ordinary argument is a plain p.
        c = (s->sy_flags & VARARG) ? 'r' : 'p';
        if (s->sy_flags & VARARG) extra = std::to_string(s->sy_index);
        break;
    case SAUTO:
        c = 'a';
        break;
    case SEXTERN:
        c = 'e';
        break;
    case SREGISTER:
        c = 'r';
        break;
    case SSTATIC:
        c = 's';
        break;
    case STYPEDEF:
        c = 't';
        break;
    default:
        c = 'e';
        break;
    }
    // A register declaration is shown by the upper-case form of the letter, so a becomes A. The
    // shift relies on the letters chosen above being lower-case.
    if (s->sy_flags & REGDECL) c = (char)(c - 'a' + 'A');
    return c;
}

void emit_variable(LexState& ls, Symbol* s, FILE* stream) {
    if (!s || (s->sy_flags & EMITTED)) return;
    FILE* out = choose_stream(ls, s, stream, true);
    if (!out) return;
    const Type& t = s->sy_type;
    // A function may stand behind a link level that carries its qualifiers
    // (interrupt, reentrant); a bare link to a typedef gives no function info.
    bool bare_link = t.ty_basic == TLINK && t.ty_modif == MNORM && !t.ty_ref && !t.ty_qualif;
    bool is_fn = isftn(t) && !bare_link;
    if (is_fn && is_root_function(ls, s)) fprintf(out, "[v $root$%s `(v ~T0 @X0 0 e ]\n", symbol_pcode_name(ls, s));
    // The attribute and section fields; their "[t" and "[x" records go to
    // the declaration part first.
    std::string attrs = attribute_set_string(ls, s->sy_attrs, ls.writer->out);
    std::string section = section_field(s, ls.writer->out);
    // Everything the record will name is written before its opening bracket: the type, the lexical
    // type and the base object.
    declare_type(ls, t, out);
    if (ls.set->lextypes && s->sy_lextype) declare_type(ls, *s->sy_lextype, out);
    if (s->sy_base) emit_variable(ls, s->sy_base, out);
    s->sy_flags |= EMITTED;
    // The position comes after the dependencies, since their records may have moved the marker of
    // this same stream.
    emit_symbol_position(ls, out, s);
    put_text("[v ", out);
    put_text(symbol_pcode_name(ls, s), out);
    put_char(' ', out);
    print_type_string(ls, t, '`', out);
    if (ls.set->lextypes && s->sy_lextype) {
        put_char(' ', out);
        print_type_string(ls, *s->sy_lextype, '\'', out);
    }
    put_char(' ', out);
    put_text(attrs, out);
    put_char(' ', out);
    put_text(section, out);
    put_char(' ', out);
    // The size field: a defined array gives its dimension expression, and an array that is not
    // defined or has no dimension gives a typed 0. For the rest, 1 stands for defined and 0 for
    // declared.
    if (t.ty_modif == MARRAY) {
        if ((s->sy_flags & DEFINED) && t.ty_dimexpr)
            emit_expr(ls, t.ty_dimexpr, out);
        else
            put_text("-> 0 `x", out);
    } else {
        put_text((s->sy_flags & DEFINED) ? "1" : "0", out);
    }
    std::string pos;
    put_char(' ', out);
    put_char(storage_letter(s, pos), out);
    put_text(pos, out);
    const ParamList* pl = is_fn ? function_params(t) : nullptr;
    if (is_fn) {
        // A function that is neither defined nor flagged in its type gets a question mark, unless
        // the setting turns that off. PROTO is cleared on the symbol itself, so the f below is
        // left out and later type strings that link to this symbol see the change too.
        if (!(function_fflags(t) & 1) && !(s->sy_flags & DEFINED) && !ls.set->noproto_void) {
            put_char('?', out);
            s->sy_flags &= ~PROTO;
        }
        if (s->sy_flags & PROTO) put_char('f', out);
        bool void_list = pl && pl->count == 1 && pl->types[0].ty_basic == TVOID && pl->types[0].ty_ref == 0;
        if (pl && !void_list) {
            int count = pl->count;
            if (count && pl->types[count - 1].ty_basic == TELLIPSIS) count -= 2;
            if (count > 0) put_uint((unsigned)count, out);
        }
        if (s->sy_flags & VARARG) put_char('v', out);
    }
    // placed at an offset from another object (a bit of it), or absolute
    if (s->sy_base && (s->sy_flags & ABSADDR))
        fprintf(out, "@%s+%u", symbol_pcode_name(ls, s->sy_base), s->sy_address);
    else if (s->sy_flags & ABSADDR) {
        put_char('@', out);
        put_uint(s->sy_address, out);
    }
    if (pl && !(pl->count == 1 && pl->types[0].ty_basic == TVOID && pl->types[0].ty_ref == 0)) {
        for (uint16_t i = 0; i < pl->count; i++)
            if (pl->types[i].ty_basic != TELLIPSIS) print_type_string(ls, pl->types[i], '`', out);
    }
    if ((s->sy_flags & TEMPNAME) && s->sy_name[0] && !ls.set->shroud) fprintf(out, " %s", s->sy_name);
    put_text(" ]\n", out);
    if (s->sy_flags & KEEPNAME) fprintf(out, "[p i _%s ]\n", s->sy_name);
}

namespace {
// The layout and names records of a tag; without `members`, the records
// of a tag not complete yet (a later layout record completes it).
void write_layout(LexState& ls, Symbol* tag, uint32_t kind, FILE* out, bool members) {
    emit_symbol_position(ls, out, tag);
    fprintf(out, "[%c S%u", kind == TUNION ? 'u' : 's', tag->sy_tagnum);
    // The members form a ring that closes at the tag, so reaching the tag again ends the loop, as
    // does a null link. Without members the walk starts on the tag and ends at once, leaving an
    // empty layout such as [s S5 ].
    for (Symbol* m = members ? tag->sy_chain : tag; m && m != tag; m = m->sy_chain) {
        if (m->sy_flags & BITFLD) fprintf(out, " :%u", m->sy_width);
        put_char(' ', out);
        print_type_string(ls, m->sy_type, '`', out);
        if (ls.set->lextypes && m->sy_lextype) {
            put_char(' ', out);
            print_type_string(ls, *m->sy_lextype, '\'', out);
        }
        put_char(' ', out);
        if (m->sy_type.ty_modif == MARRAY && m->sy_type.ty_dimexpr)
            emit_expr(ls, m->sy_type.ty_dimexpr, out);
        else
            put_char('1', out);
    }
    put_text(" ]\n", out);
    if (!ls.set->shroud) {
        // The names follow the order of the members in the layout, with a dot for an unnamed tag
        // or member so that the positions still correspond.
        fprintf(out, "[n S%u %s ", tag->sy_tagnum, tag->sy_name[0] ? tag->sy_name : ".");
        for (Symbol* m = members ? tag->sy_chain : tag; m && m != tag; m = m->sy_chain)
            fprintf(out, "%s ", m->sy_name[0] ? m->sy_name : ".");
        put_text("]\n", out);
    }
}
}  // namespace

void emit_struct(LexState& ls, Symbol* tag, uint32_t kind, FILE* stream) {
    emit_struct_ref(ls, tag, kind, stream, true);
}

void emit_struct_ref(LexState& ls, Symbol* tag, uint32_t kind, FILE* stream, bool from_layout) {
    if (!tag) return;
    if (tag->sy_flags & EMITTED) {
        // A record other than a layout names a tag whose layout is being
        // written (its members' types are declared first, and one of them
        // points back at it): the tag is declared ahead, as an incomplete
        // one, so that no record uses it before its declaration.
        auto open = std::find(ls.writer->open_layouts.begin(), ls.writer->open_layouts.end(), tag);
        // For tag 7 with a member pointing to it through a not yet written typedef, the typedef's
        // record needs S7 first: an empty [s S7 ] goes out, then the typedef, then the full
        // layout. A direct member pointer to S7 comes with from_layout set and adds no record. The
        // set holds this to one forward record.
        if (!from_layout && open != ls.writer->open_layouts.end() && !ls.writer->forward_tags.count(tag)) {
            ls.writer->forward_tags.insert(tag);
            if (FILE* out = choose_stream(ls, tag, stream, false)) write_layout(ls, tag, kind, out, false);
        }
        return;
    }
    FILE* out = choose_stream(ls, tag, stream, false);
    if (!out) return;
    // Flagged before the members are visited, otherwise a struct that points to itself would
    // recurse without end. The entry in open_layouts tells such a tag apart from one whose layout
    // is complete.
    tag->sy_flags |= EMITTED;
    ls.writer->open_layouts.push_back(tag);
    for (Symbol* m = tag->sy_chain; m && m != tag; m = m->sy_chain) {
        declare_type_ref(ls, m->sy_type, out, true);
        if (ls.set->lextypes && m->sy_lextype) declare_type_ref(ls, *m->sy_lextype, out, true);
    }
    ls.writer->open_layouts.pop_back();
    ls.writer->forward_tags.erase(tag);
    write_layout(ls, tag, kind, out, true);
}

// Enumerators are written as plain values, so nothing has to be declared first and the flag can be
// set last. Enum 4 with the values 0, 1 and 5 gives [c E4 0 1 5 .. ]. The marker is the current
// reading position, not the tag's own.
void emit_enum(LexState& ls, Symbol* tag, FILE* stream) {
    if (!tag || (tag->sy_flags & EMITTED)) return;
    FILE* out = choose_stream(ls, tag, stream, false);
    if (!out) return;
    marker_here(ls, out);
    fprintf(out, "[c E%u", tag->sy_number);
    // The walk ends at the first symbol that is not an enumerator, or at a null link.
    for (Symbol* m = tag->sy_chain; m && m->sy_sclass == EMEM; m = m->sy_chain)
        fprintf(out, " %lld", (long long)m->sy_value);
    put_text(" .. ]\n", out);
    if (!ls.set->shroud) {
        fprintf(out, "[n E%u %s ", tag->sy_number, tag->sy_name[0] ? tag->sy_name : ".");
        for (Symbol* m = tag->sy_chain; m && m->sy_sclass == EMEM; m = m->sy_chain) fprintf(out, "%s ", m->sy_name);
        put_text(" ]\n", out);
    }
    tag->sy_flags |= EMITTED;
}

void emit_switch(LexState& ls, TreeNode* expr, const std::vector<SwitchCase>& cases, uint32_t default_label) {
    FILE* out = ls.writer->body;
    // The record runs over several lines, one for each case, so the symbols of the switch
    // expression and of all case values are declared before it opens.
    declare_expression_symbols(ls, expr, out);
    for (const SwitchCase& c : cases) declare_expression_symbols(ls, c.value, out);
    flush_source_lines(ls, out);
    marker_here(ls, out);
    put_text("[e [\\ ", out);
    if (expr)
        emit_expr(ls, expr, out);
    else
        put_text("1", out);
    for (const SwitchCase& c : cases) {
        put_text(" , $ ", out);
        if (c.value)
            emit_expr(ls, c.value, out);
        else
            put_text("1", out);
        fprintf(out, " %u\n", c.label);
    }
    // The default label closes the record and is written for each switch, so the caller must pass
    // one even when the source has no default.
    fprintf(out, " %u ]\n", default_label);
}

void emit_asm_statement(LexState& ls, const AsmStatement& st) {
    // Operands come first, in their given order, then the clobbers. An output named r with
    // constraint =d and expression x, plus the clobber w0, gives o[r]"=d"(x) !w0 after a space.
    // With neither operands nor clobbers, a null suffix leaves the lines bare.
    std::string suffix;
    for (const AsmOperand& o : st.xa_opnds)
        suffix += std::string(" ") + o.kind + "[" + o.name + "]\"" + o.constraint + "\"(" + o.expr + ")";
    for (const std::string& c : st.xa_clobbers) suffix += " !" + c;
    emit_asm_lines(ls, st.xa_template.c_str(), suffix.empty() ? nullptr : suffix.c_str());
}
