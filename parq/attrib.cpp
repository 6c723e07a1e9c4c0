// Attributes and named sections: the attribute specs the driver defines
// (-T), the instances an __attribute__ or __interrupt group makes, their
// placement on symbols, the "[t" records that carry them, and the sections
// of __section with their "[x" records.
#include "attrib.h"

#include <cctype>
#include <cstring>

#include "alert.h"
#include "cmode.h"
#include "decl.h"
#include "emit.h"
#include "expr.h"
#include "irq.h"
#include "lex.h"
#include "qualif.h"
#include "reg.h"
#include "sym.h"
#include "vector.h"

namespace {

const char* const kInterrupt = "__interrupt";

// "__" name "__" for a name that does not begin with "_".
std::string stored_name(const std::string& name) { return name[0] == '_' ? name : "__" + name + "__"; }

char type_letter(int type) {
    static const char letters[] = "?isdvk";
    return type >= 1 && type <= 5 ? letters[type] : '?';
}

// A parameter type word of -T: a letter, optionally after ".".
bool param_word(const std::string& w, AttrParam* p) {
    size_t i = 0;
    p->optional = false;
    if (!w.empty() && w[0] == '.') {
        p->optional = true;
        i = 1;
    }
    if (w.size() != i + 1) return false;
    const char* at = strchr("isdvk", w[i]);
    if (!at || !w[i]) return false;
    p->type = (int)(at - "isdvk") + 1;
    return true;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string w = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!w.empty()) words.push_back(w);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return words;
}

[[noreturn]] void bad_option(const char* text) { alert_fatal(1321 /* "bad attribute -T option \"%s\"" */, text); }

Attribute* new_instance(AttribState& state, const AttrSpec* spec) {
    state.made.push_back(std::make_unique<Attribute>());
    Attribute* a = state.made.back().get();
    a->spec = spec;
    a->name = spec->stored;
    a->qualifiers = spec->qualifiers;
    a->set_number = state.next_set++;
    return a;
}

// A deep copy for a symbol: its own values, its own interrupt specifier;
// the set number stays (one use, one set).
Attribute* copy_instance(LexState& ls, const Attribute* from) {
    AttribState& state = *ls.attrib;
    state.made.push_back(std::make_unique<Attribute>(*from));
    Attribute* a = state.made.back().get();
    if (from->isp) a->isp = isp_copy(ls, from->isp);
    return a;
}

bool is_interrupt(const Attribute* a) { return a && a->name == kInterrupt; }

[[noreturn]] void invalid_argument(const Attribute* a) {
    alert_fatal(1318 /* "invalid argument to attribute/specifier \"%s\"" */, a->name.c_str());
}

// The text of a token of a token-sequence parameter.
std::string token_word(LexState& ls, int t) {
    switch (t) {
    case T_IDENT:
        return ls.val.lexid ? ls.val.lexid->sy_name : "";
    case T_ICONST:
        // numbers in their decimal form
        return (ls.val.itype & 1) ? std::to_string((unsigned long long)ls.val.ival)
                                   : std::to_string((long long)ls.val.ival);
    case T_STRING:
        return ls.val.bytes;
    case T_LPAREN:
        return "(";
    case T_RPAREN:
        return ")";
    case OP_COMMA:
        return ",";
    case T_QUAL:
    case T_TYPE:
    case T_SCLASS:
    case T_DEFAULT:
        return ls.ident;
    default:
        // operators by their spelling (those of the compound forms as the
        // records spell them); names by their text
        if (const OperatorRow* row = operator_row((uint32_t)t); row && row->op_code && *row->op_code)
            return row->op_code;
        return ls.ident;
    }
}

// Feeds the specifier one word; a word it cannot place ends the run.
void feed_interrupt(LexState& ls, Attribute* a, const std::string& w) {
    if (w == ",") return;  // separates list items; not a word of its own
    if (isp_update(ls, a->isp, w) == 2) invalid_argument(a);
}

// Skips the rest of a parenthesised group whose "(" was read; the end of
// the file inside it is fatal.
void skip_group(LexState& ls) {
    for (int depth = 1; depth > 0;) {
        int t = next_token(ls);
        if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
        if (t == T_LPAREN) depth++;
        if (t == T_RPAREN) depth--;
    }
}

// One parameter's value of `type`, starting at token `t`; returns the
// token that ends it ("," or ")" when well formed).
int read_value(LexState& ls, Attribute* a, int type, int t, std::vector<AttrValue>& out) {
    AttrValue v;
    v.kind = type;
    switch (type) {
    case AT_INT: {
        ls.pending = t;
        uint32_t basic = 0;
        TreeNode* leaf = decl_const_expr(ls, nullptr, &basic, EM_ARGUMENT);
        // an integer constant of one of the types int to unsigned long
        if (!leaf || basic < TINT || basic > TLONG + 1) invalid_argument(a);
        v.number = leaf->tn_value;
        free_tree(leaf);
        out.push_back(v);
        return next_token(ls);
    }
    case AT_STRING:
        if (t != T_STRING) {
            alert_raise(318 /* "string expected" */);
            invalid_argument(a);
        }
        v.text = ls.val.bytes;
        out.push_back(v);
        return next_token(ls);
    case AT_IDENT:
        if (t != T_IDENT || !ls.val.lexid) {
            alert_raise(321 /* "label identifier expected" */);
            invalid_argument(a);
        }
        v.symbol = ls.val.lexid;
        out.push_back(v);
        return next_token(ls);
    case AT_TOKENS:
        for (int depth = 0;; t = next_token(ls)) {
            if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
            if (depth == 0 && (t == OP_COMMA || t == T_RPAREN)) return t;
            if (t == T_LPAREN) depth++;
            if (t == T_RPAREN) depth--;
            v.text = token_word(ls, t);
            out.push_back(v);
            if (a->isp) feed_interrupt(ls, a, v.text);
        }
    default:
        alert_fatal(1319 /* "invalid type \"%s\" for attibute/specifier \"%s\"" */,
                    std::string(1, type_letter(type)).c_str(), a->name.c_str());
    }
}

void read_positional(LexState& ls, Attribute* a) {
    const std::vector<AttrParam>& ps = a->spec->params;
    a->values.resize(ps.size());
    bool all_optional = true;
    for (const AttrParam& p : ps) all_optional &= p.optional;
    int t = next_token(ls);
    if (t != T_LPAREN) {
        ls.pending = t;
        if (!all_optional) alert_raise(317 /* "\"(\" expected" */);
        return;
    }
    for (size_t i = 0; i < ps.size(); i++) {
        t = next_token(ls);
        if (t == OP_COMMA || t == T_RPAREN) {
            if (!ps[i].optional)
                alert_fatal(1317 /* "missing argument to attribute/specifier \"%s\"" */, a->name.c_str());
        } else {
            t = read_value(ls, a, ps[i].type, t, a->values[i]);
        }
        if (t == T_RPAREN) {
            for (size_t j = i + 1; j < ps.size(); j++)
                if (!ps[j].optional)
                    alert_fatal(1317 /* "missing argument to attribute/specifier \"%s\"" */, a->name.c_str());
            return;
        }
        // a missing separator, or more arguments than parameters
        if (t != OP_COMMA || i + 1 == ps.size()) invalid_argument(a);
    }
}

void read_named(LexState& ls, Attribute* a) {
    int t = next_token(ls);
    if (t != T_LPAREN) {
        ls.pending = t;
        return;
    }
    t = next_token(ls);
    if (t == T_RPAREN) return;
    for (;;) {
        if (t != T_IDENT || !ls.val.lexid) invalid_argument(a);
        std::string pname = ls.val.lexid->sy_name;
        auto it = a->spec->named.find(pname);
        if (it == a->spec->named.end()) invalid_argument(a);
        if (next_token(ls) != OP_ASSIGN) invalid_argument(a);
        std::vector<AttrValue> vals;
        t = read_value(ls, a, it->second.type, next_token(ls), vals);
        a->named.emplace_back(stored_name(pname), std::move(vals));
        if (t == T_RPAREN) return;
        if (t != OP_COMMA) invalid_argument(a);
        t = next_token(ls);
    }
}

// The tokens an interrupt instance was given, in order.
std::vector<std::string> interrupt_words(const Attribute* a) {
    std::vector<std::string> words;
    for (const auto& list : a->values)
        for (const AttrValue& v : list) words.push_back(v.text);
    return words;
}

// Two or more __interrupt instances in one vector become one: the first
// gets a fresh specifier fed the words of all of them, the rest go.
void merge_interrupts(LexState& ls, Vector* vec) {
    Attribute* first = nullptr;
    unsigned count = 0;
    for (uint32_t i = 0; i < vec_size(vec); i++) {
        Attribute* a = (Attribute*)vec_elementAt(vec, i);
        if (!a->isp) continue;
        if (!first) first = a;
        count++;
    }
    if (count < 2) return;
    first->isp = isp_new(ls);
    // each word was reported when it was read
    ls.irq->quiet = true;
    std::vector<AttrValue> all;
    for (uint32_t i = 0; i < vec_size(vec);) {
        Attribute* a = (Attribute*)vec_elementAt(vec, i);
        if (!a->isp) {
            i++;
            continue;
        }
        for (const std::string& w : interrupt_words(a)) {
            AttrValue v;
            v.kind = AT_TOKENS;
            v.text = w;
            all.push_back(v);
            feed_interrupt(ls, first, w);
        }
        if (a == first) {
            i++;
        } else {
            vec_removeAt(vec, i);
        }
    }
    first->values.assign(1, all);
    isp_finish(ls, first->isp);
    ls.irq->quiet = false;
}

void remove_where(Vector* vec, bool (*pred)(const Attribute*), void (*report)(const Attribute*)) {
    if (!vec) return;
    for (uint32_t i = 0; i < vec_size(vec);) {
        Attribute* a = (Attribute*)vec_elementAt(vec, i);
        if (pred(a)) {
            if (report) report(a);
            vec_removeAt(vec, i);
        } else {
            i++;
        }
    }
}

void report_not_function(const Attribute*) {
    alert_raiseOnce(2012 /* "%s attribute/specifier is only applicable to functions " */, kInterrupt);
}

void report_ignored(const Attribute* a) {
    alert_raiseOnce(1316 /* "attribute/specifier \"%s\" ignored" */, a->name.c_str());
}

bool any_attribute(const Attribute*) { return true; }

// A text value as it stands, with characters that would break the record's
// line (control characters) written as "\" and three octal digits.
std::string record_text(const std::string& s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

void write_values(LexState& ls, const std::vector<AttrValue>& values, FILE* stream) {
    for (const AttrValue& v : values) {
        switch (v.kind) {
        case AT_INT:
            fprintf(stream, " %lld", (long long)v.number);
            break;
        case AT_IDENT:
            fprintf(stream, " %s", v.symbol ? symbol_pcode_name(ls, v.symbol) : "");
            break;
        default:
            fprintf(stream, " %s", record_text(v.text).c_str());
            break;
        }
    }
}

void write_template(AttrSpec* spec, FILE* stream) {
    if (spec->template_written) return;
    spec->template_written = true;
    fprintf(stream, "[t ~ %s", spec->stored.c_str());
    for (const AttrParam& p : spec->params) fprintf(stream, "%s %c", p.optional ? " ." : "", type_letter(p.type));
    for (const std::string& n : spec->named_order) {
        const AttrParam& p = spec->named.at(n);
        fprintf(stream, " p %s%s %c", stored_name(n).c_str(), p.optional ? " ." : "", type_letter(p.type));
    }
    fputs(" ]\n", stream);
}

bool only_qualifier(const Attribute* a) { return a->qualifiers && !a->spec->has_params(); }
}  // namespace

AttribState& attrib_state(LexState& ls) { return *ls.attrib; }

void attrib_reset(LexState& ls) { *ls.attrib = AttribState{}; }

void attrib_init(LexState& ls) {
    if (!find_attribute_spec(ls, kInterrupt)) define_attribute_spec(ls, "__interrupt,.k");
}

const AttrSpec* find_attribute_spec(LexState& ls, const std::string& name) {
    AttribState& state = *ls.attrib;
    auto it = state.spec_by_name.find(name);
    return it == state.spec_by_name.end() ? nullptr : it->second;
}

void define_attribute_spec(LexState& ls, const char* text) {
    AttribState& state = *ls.attrib;
    const char* option = text ? text : "";
    std::vector<std::string> words = split_commas(option);
    if (words.empty()) bad_option(option);
    if (find_attribute_spec(ls, words[0]))
        alert_fatal(1320 /* "attribute/specifier \"%s\" already exists" */, words[0].c_str());
    auto spec = std::make_unique<AttrSpec>();
    spec->name = words[0];
    spec->stored = stored_name(words[0]);
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& w = words[i];
        AttrParam p;
        if (w[0] == 'Q' && w.size() > 1) {
            std::string q = w.substr(1);
            uint64_t m = qualifier_mask(ls, q.c_str());
            if (!m) m = qualifier_mask(ls, ("__" + q).c_str());
            if (!m) {
                alert_raise(1322 /* "unknown qualifier \"%s\" given to -T " */, q.c_str());
                break;  // the rest of the option is dropped
            }
            spec->qualifiers = m;
        } else if (w == "p") {
            // a named parameter: its name and its type ("p" is no type)
            if (!spec->params.empty() || i + 2 >= words.size()) bad_option(option);
            if (words[i + 2] == "p" || !param_word(words[i + 2], &p)) bad_option(option);
            const std::string& pname = words[i + 1];
            spec->named_order.push_back(pname);
            spec->named[pname] = p;
            spec->named[stored_name(pname)] = p;
            i += 2;
        } else if (param_word(w, &p)) {
            if (!spec->named_order.empty()) bad_option(option);
            spec->params.push_back(p);
        } else {
            bad_option(option);
        }
    }
    AttrSpec* s = spec.get();
    state.specs.push_back(std::move(spec));
    state.spec_by_name[s->name] = s;
    state.spec_by_name[s->stored] = s;
}

bool attribute_list_open(LexState& ls) { return ls.attrib->in_list; }

bool parse_attribute(LexState& ls, std::string name) {
    AttribState& state = *ls.attrib;
    const AttrSpec* spec = find_attribute_spec(ls, name);
    bool was_open = state.in_list;
    state.in_list = false;  // the arguments are ordinary tokens
    if (!spec) {
        alert_raise(1429 /* "attribute \"%s\" is not understood by the compiler; this attribute will be ignored" */,
                    name.c_str());
        int t = next_token(ls);
        if (t == T_LPAREN)
            skip_group(ls);
        else
            ls.pending = t;
        state.in_list = was_open;
        return false;
    }
    Attribute* a = new_instance(state, spec);
    state.pending.push_back(a);
    if (is_interrupt(a)) a->isp = isp_new(ls);
    if (!spec->named_order.empty())
        read_named(ls, a);
    else if (!spec->params.empty())
        read_positional(ls, a);
    if (a->isp) {
        isp_finish(ls, a->isp);
        isp_trace(ls, a->isp, ls.file, (int)ls.line);
    }
    state.in_list = was_open;
    return true;
}

void parse_attribute_list(LexState& ls) {
    AttribState& state = *ls.attrib;
    // "((": the token read instead of either stays pending
    for (int i = 0; i < 2; i++) {
        int t = next_token(ls);
        if (t != T_LPAREN) {
            alert_raise(317 /* "\"(\" expected" */);
            ls.pending = t;
            return;
        }
    }
    state.in_list = true;
    int t = next_token(ls);
    while (t != T_RPAREN) {
        if (t != T_ATTRIB) {
            // not a name: the rest of the list is passed over
            alert_raise(1323 /* "attribute expected" */);
            state.in_list = false;
            // inside "((" and, for a "(", one more
            if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
            for (int depth = t == T_LPAREN ? 3 : 2; depth > 0;) {
                t = next_token(ls);
                if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
                if (t == T_LPAREN) depth++;
                if (t == T_RPAREN) depth--;
            }
            return;
        }
        parse_attribute(ls, std::string(ls.ident));
        t = next_token(ls);
        if (t == OP_COMMA) {
            t = next_token(ls);
        } else if (t == T_ATTRIB) {
            alert_raise(372 /* "\",\" expected" */);
        } else if (t != T_RPAREN) {
            alert_raise(194 /* "\")\" expected" */);
            state.in_list = false;
            ls.pending = t;
            return;
        }
    }
    state.in_list = false;
    t = next_token(ls);
    if (t != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        ls.pending = t;
    }
}

void attach_attributes(LexState& ls, Vector* vec, uint64_t* mask) {
    AttribState& state = *ls.attrib;
    std::vector<Attribute*> taken;
    taken.swap(state.pending);
    for (Attribute* a : taken) {
        if (mask) *mask |= a->qualifiers;
        if (vec) vec_add(vec, a);
    }
    if (vec) {
        merge_interrupts(ls, vec);
        return;
    }
    // No place to keep them: said rather than dropped unseen (an attribute
    // that only adds a qualifier has done its work).
    for (Attribute* a : taken)
        if (!only_qualifier(a)) {
            if (is_interrupt(a))
                report_not_function(a);
            else
                report_ignored(a);
        }
}

void apply_declarator_attributes(LexState& ls, Symbol* sym, Vector* declaration) {
    AttribState& state = *ls.attrib;
    if (!sym) {
        attach_attributes(ls, nullptr, nullptr);
        return;
    }
    // most declarations carry no attribute: their symbols get no vector
    bool any = !state.pending.empty() || (declaration && vec_size(declaration) > 0);
    if (!any && !sym->sy_attrs) return;
    if (!sym->sy_attrs) sym->sy_attrs = vec_new();
    if (declaration)
        for (uint32_t i = 0; i < vec_size(declaration); i++)
            vec_add(sym->sy_attrs, copy_instance(ls, (Attribute*)vec_elementAt(declaration, i)));
    uint64_t q = 0;
    attach_attributes(ls, sym->sy_attrs, &q);
    if (q && (sym->sy_flags & TYPED)) sym->sy_type.ty_qualif |= q;
    check_interrupt_attributes(ls, sym);
}

void check_interrupt_attributes(LexState& ls, Symbol* sym) {
    if (!sym || !sym->sy_attrs) return;
    if (isftn(sym->sy_type)) {
        merge_interrupts(ls, sym->sy_attrs);
        return;
    }
    remove_where(sym->sy_attrs, is_interrupt, report_not_function);
}

void reject_attributes(Vector* vec) {
    remove_where(vec, any_attribute, [](const Attribute* a) {
        if (is_interrupt(a))
            report_not_function(a);
        else
            alert_raise(1316 /* "attribute/specifier \"%s\" ignored" */, a->name.c_str());
    });
}

void drop_interrupt_attributes(Vector* vec) { remove_where(vec, is_interrupt, report_ignored); }

Attribute* symbol_attribute(const Symbol* sym, const char* name) {
    if (!sym || !sym->sy_attrs) return nullptr;
    for (uint32_t i = 0; i < vec_size(sym->sy_attrs); i++) {
        Attribute* a = (Attribute*)vec_elementAt(sym->sy_attrs, i);
        if (a->name == name || a->spec->name == name) return a;
    }
    return nullptr;
}

bool symbol_has_attribute(const Symbol* sym, const char* name) { return symbol_attribute(sym, name) != nullptr; }

const std::vector<AttrValue>* attribute_param(const Attribute* a, size_t index) {
    if (!a || index >= a->values.size()) return nullptr;
    return &a->values[index];
}

void apply_address_attribute(Symbol* sym) {
    Attribute* a = symbol_attribute(sym, "__address__");
    if (!a) return;
    const std::vector<AttrValue>* v = attribute_param(a, 0);
    if (v && !v->empty() && v->front().kind == AT_INT) {
        uint32_t address = (uint32_t)v->front().number;
        if ((sym->sy_flags & ABSADDR) && sym->sy_address != address)
            alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, sym->sy_name,
                        sym->sy_file ? sym->sy_file : "", (int)sym->sy_line);
        sym->sy_address = address;
        sym->sy_flags |= ABSADDR;
    }
    vec_remove(sym->sy_attrs, a);
}

void warn_at_sign(LexState& ls) {
    AttribState& state = *ls.attrib;
    if (!cmode_is(CMODE_IAR)) return;
    const char* file = ls.file ? ls.file : "";
    const char* inst = reg_instdir(0);
    if (inst && *inst && strncmp(file, inst, strlen(inst)) == 0) return;
    for (const std::string& f : state.at_warned)
        if (f == file) return;
    state.at_warned.push_back(file);
    alert_raise(1441 /* "use __at() instead of '@' and ensure the address is applicable" */);
}

void check_attribute_use(const TreeNode* node) {
    if (!node || node->tn_op != OP_IDENT || !node->tn_sym) return;
    const Symbol* s = node->tn_sym;
    if (symbol_has_attribute(s, "__deprecated__"))
        alert_raiseOnce(1385 /* "%s \"%s\" is deprecated (declared at %s:%u)" */,
                        isftn(s->sy_type) ? "function" : "variable", s->sy_name, s->sy_file ? s->sy_file : "",
                        (unsigned)s->sy_line);
    if (const Attribute* u = symbol_attribute(s, "__unsupported__")) {
        const std::vector<AttrValue>* v = attribute_param(u, 0);
        std::string text = v && !v->empty() ? v->front().text : "";
        alert_raiseOnce(1404 /* "unsupported: %s" */, text.c_str());
    }
}

// ---- sections ----------------------------------------------------------------------

Section* find_or_make_section(LexState& ls, const std::string& name) {
    AttribState& state = *ls.attrib;
    auto it = state.section_by_name.find(name);
    Section* s;
    if (it != state.section_by_name.end()) {
        s = it->second;
    } else {
        state.sections.push_back(std::make_unique<Section>());
        s = state.sections.back().get();
        s->number = (uint32_t)state.sections.size();
        s->name = name;
        state.section_by_name[name] = s;
    }
    state.current = s;
    return s;
}

void clear_section(LexState& ls) { ls.attrib->current = nullptr; }

Section* take_section(LexState& ls, SectionSlots* slots, int slot) {
    AttribState& state = *ls.attrib;
    if (!state.current) return slots ? slots->entry[slot] : nullptr;
    Section* s = state.current;
    state.current = nullptr;
    if (!slots) return s;
    Section*& held = slots->entry[slot];
    if (held && held != s)
        alert_raise(1430 /* "section redefined from \"%s\" to \"%s\"" */, held->name.c_str(), s->name.c_str());
    held = s;
    return s;
}

void apply_section(Symbol* sym, Section* section) {
    if (!sym) return;
    if (sym->sy_lev == 0 && (sym->sy_sclass == SSTATIC || sym->sy_sclass == SEXTERN)) {
        if (!section) return;
        if (sym->sy_section && sym->sy_section != section)
            alert_raise(1430 /* "section redefined from \"%s\" to \"%s\"" */, sym->sy_section->name.c_str(),
                        section->name.c_str());
        sym->sy_section = section;
        return;
    }
    sym->sy_section = nullptr;
    if (section)
        alert_raiseOnce(
            1431 /* "the __section specifier is applicable only to variable and function definitions at file-scope" */);
}

Section* symbol_section(const Symbol* sym) { return sym ? sym->sy_section : nullptr; }

DeclarationAttributes::DeclarationAttributes() : attrs(vec_new()) {}

DeclarationAttributes::~DeclarationAttributes() { vec_destroy(attrs); }

void DeclarationAttributes::specifiers_read(LexState& ls) { take_section(ls, &slots, 0); }

void DeclarationAttributes::declared(LexState& ls, Symbol* sym) {
    take_section(ls, &slots, 1);
    apply_address_attribute(sym);
    apply_section(sym, slots.entry[1] ? slots.entry[1] : slots.entry[0]);
    slots.entry[1] = nullptr;
}

// ---- records -------------------------------------------------------------------------

void emit_attr_type(LexState& ls, Attribute* a, FILE* stream) {
    AttribState& state = *ls.attrib;
    if (!a || !stream) return;
    if (state.written_sets.count(a->set_number)) return;
    state.written_sets.insert(a->set_number);
    write_template(const_cast<AttrSpec*>(a->spec), stream);
    fprintf(stream, "[t T%u %s", a->set_number, a->name.c_str());
    if (a->isp) {
        fputs(isp_to_string(ls, a->isp).c_str(), stream);
    } else if (!a->named.empty()) {
        for (const auto& nv : a->named) {
            fprintf(stream, " %s", nv.first.c_str());
            write_values(ls, nv.second, stream);
            fputs(" ,", stream);
        }
    } else {
        for (const auto& list : a->values) write_values(ls, list, stream);
    }
    fputs(" ]\n", stream);
}

std::string attribute_set_string(LexState& ls, Vector* vec, FILE* stream) {
    AttribState& state = *ls.attrib;
    std::string field = "~";
    bool any = false;
    for (uint32_t i = 0; vec && i < vec_size(vec); i++) {
        Attribute* a = (Attribute*)vec_elementAt(vec, i);
        if (a->name == "__unsupported__" || only_qualifier(a)) continue;
        Attribute* named = a;
        if (!a->spec->has_params()) {
            auto it = state.first_written.find(a->name);
            if (it == state.first_written.end())
                state.first_written[a->name] = a;
            else
                named = it->second;
        }
        emit_attr_type(ls, named, stream);
        field += "T" + std::to_string(named->set_number);
        any = true;
    }
    return any ? field : "~T0";
}

std::string section_field(const Symbol* sym, FILE* stream) {
    Section* s = symbol_section(sym);
    if (!s) return "@X0";
    if (!s->written && stream) {
        s->written = true;
        // a name that is not valid (1432) is still made: one that would
        // break the record's line is written escaped
        fprintf(stream, "[x X%u %s ]\n", s->number, record_text(s->name).c_str());
    }
    return "@X" + std::to_string(s->number);
}
