// Pragmas: the text of "#pragma" lines, _Pragma operators and -G options,
// turned into "[p" records for the code generator or into changes of the
// parser's settings and of the message module's warning states.
#include "pragma.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <strings.h>

#include "alert.h"
#include "cfgdata.h"
#include "config.h"
#include "emit.h"
#include "lex.h"
#include "cmode.h"
#include "decl.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"

void pragma_reset(LexState& ls) { *ls.pragmas = PragmaState{}; }

uint64_t pragma_string_qualifiers(LexState& ls) { return ls.pragmas->string_qualifiers; }

void pragma_set_pending_address(LexState& ls, uint32_t address) {
    ls.pragmas->pending_address = true;
    ls.pragmas->address = address;
}

void pragma_start_placement(LexState& ls, uint32_t address) {
    ls.pragmas->running = true;
    ls.pragmas->running_address = address;
}

void handle_pragma(LexState& ls, const char* text) { do_pragma(ls, text); }

namespace {

// Joined record texts are kept within this many bytes; longer input is
// reported rather than cut silently.
constexpr size_t kRecordLimit = 256;
// The highest number a "warning" pragma may name.
constexpr unsigned kHighestMessage = 2999;

const char* const kFirstCut = " \t\r\n,():";
const char* const kWordCut = " \t\r\n,()";
const char* const kBlankCut = " \t\r\n";

// A cursor over the pragma's text.
struct Words {
    std::string text;
    size_t pos = 0;

    std::string next(const char* cut) {
        while (pos < text.size() && strchr(cut, text[pos])) ++pos;
        size_t start = pos;
        while (pos < text.size() && !strchr(cut, text[pos])) ++pos;
        return text.substr(start, pos - start);
    }
    std::string peek(const char* cut) {
        size_t keep = pos;
        std::string w = next(cut);
        pos = keep;
        return w;
    }
    // The rest of the line after the blanks and one separator.
    std::string rest() {
        while (pos < text.size() && strchr(kBlankCut, text[pos])) ++pos;
        return text.substr(pos);
    }
};

FILE* body(LexState& ls) { return ls.writer->body; }
FILE* output(LexState& ls) { return ls.writer->out; }

void record(LexState& ls, FILE* stream, const std::string& text) {
    if (stream) emit_pragma_text(ls, stream, text.c_str());
}

// A record whose text holds a number after a fixed word.
void record_number(LexState& ls, const char* word, long n) { record(ls, body(ls), std::string(word) + " " + std::to_string(n)); }

bool starts_with_digit(const std::string& w) { return !w.empty() && isdigit((unsigned char)w[0]); }

bool iequal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Appends `word` to `joined` behind `sep`, within the record limit.
void join_word(std::string& joined, const char* sep, const std::string& word, const char* name) {
    std::string add = joined.empty() ? word : std::string(sep) + word;
    if (joined.size() + add.size() > kRecordLimit) {
        alert_raise(1378 /* "syntax error in pragma \"%s\"" */, name);
        return;
    }
    joined += add;
}

// ---- warning -----------------------------------------------------------------------------

// Applies `state` to each number of the list; the list ends at a 0 or a
// word that is not a number. Returns whether a number was met.
bool warning_numbers(const std::string& list, int state) {
    Words w{list};
    bool any = false;
    for (;;) {
        std::string word = w.next(kWordCut);
        if (!starts_with_digit(word)) break;
        unsigned long n = strtoul(word.c_str(), nullptr, 10);
        if (n == 0) break;
        any = true;
        if (n > kHighestMessage)
            alert_raise(1409 /* "warning number used with pragma \"warning\" is invalid" */);
        else
            alert_warningState((unsigned)n, state);
    }
    return any;
}

void pragma_warning(LexState& ls, Words& w) {
    std::string action = w.next(kWordCut);
    // A bare "warning" pragma names no action: nothing to do.
    if (action.empty()) return;
    if (iequal(action, "push")) {
        alert_warningState(0, ALERT_OVR_PUSH);
        record(ls, body(ls), "k");
        return;
    }
    if (iequal(action, "pop")) {
        alert_warningState(0, ALERT_OVR_POP);
        record(ls, body(ls), "o");
        return;
    }
    struct Kind {
        const char* word;
        const char* letter;
        int state;
    };
    static const Kind kinds[] = {
        {"disable", "n", ALERT_OVR_DISABLE},
        {"enable", "y", ALERT_OVR_NONE},
        {"error", "e", ALERT_OVR_WARN_AS_ERROR},
        {"warning", "g", ALERT_OVR_ERROR_AS_WARN},
    };
    for (const Kind& k : kinds) {
        if (!iequal(action, k.word)) continue;
        // one separator after the action word belongs to it
        if (w.pos < w.text.size() && strchr(kWordCut, w.text[w.pos])) ++w.pos;
        std::string list = w.text.substr(w.pos);
        size_t b = list.find_first_not_of(kBlankCut);
        if (b == std::string::npos) {
            if (k.state == ALERT_OVR_NONE) {
                alert_warningState(0, ALERT_OVR_CLEAR);
                record(ls, body(ls), "y");
            } else if (k.state == ALERT_OVR_DISABLE) {
                alert_raise(1412 /* "missing argument to pragma \"warning disable\"" */);
            }
            return;
        }
        record(ls, body(ls), std::string(k.letter) + " " + list);
        warning_numbers(list, k.state);
        return;
    }
    alert_raise(335 /* "unknown pragma \"%s\"" */, action.c_str());
}

// ---- the incompatible pair ----------------------------------------------------------------

void note_libnum_or_kvg(LexState& ls, bool libnum) {
    if (ls.pragmas->saw_minkvg_subsets) {
        alert_typedf("E", "%s",
                     libnum ? "#pragma minkvg_subsets and libnum are incompatible"
                            : "#pragma minkvg_subsets and kvg are incompatible");
        return;
    }
    (libnum ? ls.pragmas->saw_libnum : ls.pragmas->saw_kvg) = true;
}

void note_minkvg_subsets(LexState& ls) {
    if (ls.pragmas->saw_libnum) {
        alert_typedf("E", "%s", "#pragma minkvg_subsets and libnum are incompatible");
        ls.pragmas->saw_libnum = false;
    }
    if (ls.pragmas->saw_kvg) {
        alert_typedf("E", "%s", "#pragma minkvg_subsets and kvg are incompatible");
        ls.pragmas->saw_kvg = false;
    }
    ls.pragmas->saw_minkvg_subsets = true;
}

// A non-negative number after "libnum" or "minkvg_subsets": false after
// the message.
bool count_argument(Words& w, const char* name, long& n) {
    std::string word = w.next(kWordCut);
    if (word.empty()) {
        alert_raise(1377 /* "missing argument to pragma \"%s\"" */, name);
        return false;
    }
    char* end = nullptr;
    n = strtol(word.c_str(), &end, 0);
    if (*end || n < 0) {
        alert_raise(1378 /* "syntax error in pragma \"%s\"" */, name);
        return false;
    }
    return true;
}

// ---- the function-list pragmas ----------------------------------------------------------

// "regsused", "callname", "callsizes": a declared function, then words
// joined into one record; the function's "[v" record goes first.
void function_list_pragma(LexState& ls, Words& w, const char* letter, const char* sep, const char* name) {
    std::string fn = w.next(kWordCut);
    if (fn.empty()) {
        alert_raise(1377 /* "missing argument to pragma \"%s\"" */, name);
        return;
    }
    Symbol* s = lookup_symbol(ls, fn.c_str());
    if (!(s->sy_flags & TYPED) || s->sy_type.ty_modif != MFUNC) {
        alert_raise(254 /* "undefined %s: \"%s\"" */, "function", fn.c_str());
        return;
    }
    if (!(s->sy_flags & EMITTED) && ls.writer->out) emit_variable(ls, s, ls.writer->out);
    // regsused joins with "," right after the name; the others keep a blank
    std::string text = std::string(letter) + " _" + fn + " ";
    std::string joined;
    for (std::string word = w.next(kWordCut); !word.empty(); word = w.next(kWordCut)) {
        if (text.size() + joined.size() + word.size() + 1 >= 254) {
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, name);
            break;
        }
        joined += joined.empty() ? word : sep + word;
    }
    record(ls, body(ls), text + joined);
}

// ---- the function-list table --------------------------------------------------------------

// A qualifier by name; 0 when the table does not hold it.
uint64_t named_qualifier(LexState& ls, const char* name) { return qualifier_mask(ls, name); }

// A new entry; when the name has one already the first one stays. The
// entry is applied at once to a function declared already when asked.
void add_function_marks(LexState& ls, const FunctionMarks& m, bool apply_now) {
    ls.pragmas->function_list.emplace(m.name, m);
    if (!apply_now) return;
    Symbol* s = find_symbol(ls, m.name.c_str());
    if (s && (s->sy_flags & TYPED)) apply_function_marks(ls, s, s->sy_type);
}

// ---- fastcall16 mode ----------------------------------------------------------------------

const char* const kFastCut = " \t\r\n:,()";
const char* const kHandlerCut = " \t\r\n:,();";

// An unsigned number: "0x" hexadecimal, a leading "0" octal, else decimal.
bool unsigned_word(const std::string& w, uint32_t* out) {
    if (w.empty() || !isdigit((unsigned char)w[0])) return false;
    char* end = nullptr;
    unsigned long v = strtoul(w.c_str(), &end, 0);
    if (*end) return false;
    *out = (uint32_t)v;
    return true;
}

// abs_address n: the objects declared from here on are placed one behind
// the other from n (the running address of the placement); end_abs_address
// ends the placement.
void placement_pragma(LexState& ls, const std::string& word, Words& w) {
    if (iequal(word, "end_abs_address")) {
        ls.pragmas->running = false;
        return;
    }
    std::string n = w.next(kFastCut);
    uint32_t address = 0;
    if (n.empty()) {
        alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "abs_address");
    } else if (!unsigned_word(n, &address)) {
        alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "abs_address");
    } else {
        pragma_start_placement(ls, address);
    }
}

// The pragmas of the fastcall16 mode; false when `word` is none of them.
bool fastcall16_pragma(LexState& ls, const std::string& word, Words& w) {
    bool handler = iequal(word, "interrupt_handler");
    bool ioport = iequal(word, "ioport");
    if (iequal(word, "abs_address") || iequal(word, "end_abs_address")) {
        placement_pragma(ls, word, w);
        return true;
    }
    if (!handler && !ioport && !iequal(word, "fastcall16")) return false;
    const char* cut = handler ? kHandlerCut : kFastCut;
    FunctionMarks m;
    m.name = w.next(cut);
    if (m.name.empty()) return true;
    if (handler || ioport) unsigned_word(w.next(cut), &m.number);
    m.fastcall16 = !handler && !ioport;
    m.interrupt_handler = handler;
    m.ioport = ioport;
    add_function_marks(ls, m, !ioport);
    return true;
}

// ---- the tovan modes ----------------------------------------------------------------------

// Tokens of a pragma's text: type 2 word, 1 word beginning with ".",
// 3 "(", 4 ")", 5 "=", 6 a double quote, 7 ",", 0 the end.
enum : int {
    PT_END = 0,
    PT_DOTWORD = 1,
    PT_WORD = 2,
    PT_OPEN = 3,
    PT_CLOSE = 4,
    PT_EQUALS = 5,
    PT_QUOTE = 6,
    PT_COMMA = 7
};
enum : int { PK_SAVE = 0, PK_NOSAVE = 1, PK_SECTION = 2, PK_ACCESS = 3, PK_OVERLAY = 4, PK_OTHER = 5 };

struct PragmaToken {
    int type;
    int kind;
    std::string text;
};

bool word_char(unsigned char c) { return isalnum(c) || c == '_' || c == '.'; }

// The tokens, ended by a PT_END token; false after "lexical error in
// pragma" for a character no token begins with.
bool pragma_tokens(const std::string& text, std::vector<PragmaToken>& out) {
    static const char* const kinds[] = {"save", "nosave", "section", "access", "overlay"};
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            i++;
            continue;
        }
        const char* singles = "()=\",";
        if (const char* at = strchr(singles, c); at && c) {
            out.push_back({PT_OPEN + (int)(at - singles), PK_OTHER, std::string(1, (char)c)});
            i++;
            continue;
        }
        if (!word_char(c)) {
            alert_typedf("E", "%s", "lexical error in pragma");
            return false;
        }
        size_t start = i;
        while (i < text.size() && word_char((unsigned char)text[i])) i++;
        PragmaToken t{c == '.' ? PT_DOTWORD : PT_WORD, PK_OTHER, text.substr(start, i - start)};
        for (int k = 0; k < 5; k++)
            if (t.text == kinds[k]) t.kind = k;
        out.push_back(t);
    }
    out.push_back({PT_END, PK_OTHER, ""});
    return true;
}

bool identifier_word(const std::string& w) {
    if (w.empty() || !(isalpha((unsigned char)w[0]) || w[0] == '_')) return false;
    for (char c : w)
        if (!(isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

void section_error() { alert_typedf("E", "%s", "Syntax error in section pragma"); }

// "code", "romdata" (ROM kinds 1, 2), "udata", "idata" (RAM kinds 4, 8):
// attributes, an optional name and address, then the record after a full
// marker line.
void section_pragma(LexState& ls, const std::string& text, int kind) {
    std::vector<PragmaToken> tk;
    if (!pragma_tokens(text, tk)) return;
    bool ram = kind == 4 || kind == 8;
    int overlay = 0, access = 0;
    size_t i = 0;
    for (; tk[i].type == PT_WORD && (tk[i].kind == PK_ACCESS || tk[i].kind == PK_OVERLAY); i++) {
        if (tk[i].kind == PK_OVERLAY)
            overlay = 1;
        else if (ram)
            access = 1;
        else
            alert_typedf("E", "%s", "access attribute can't be used with a ROM section");
    }
    if (tk[i].type != PT_END && tk[i].type != PT_WORD && tk[i].type != PT_DOTWORD) {
        section_error();
        return;
    }
    std::string name;
    if (tk[i].type == PT_WORD || tk[i].type == PT_DOTWORD) {
        name = tk[i++].text;
        if (!identifier_word(name)) {
            alert_typedf("E", "section name in pragma (%s) not valid", name.c_str());
            return;
        }
    }
    std::string address;
    if (tk[i].type == PT_EQUALS) {
        i++;
        uint32_t a = 0;
        if (tk[i].type == PT_WORD && unsigned_word(tk[i].text, &a))
            address = " @ " + std::to_string(a);
        else
            section_error();
        if (tk[i].type != PT_END) i++;
    }
    if (tk[i].type != PT_END) {
        section_error();
        return;
    }
    static const char letters[] = {0, 'c', 'r', 0, 'u', 0, 0, 0, 'i'};
    if (!ls.writer->out) return;
    // always a full marker: the record belongs to this line of this file
    ls.writer->other_cache = MarkerCache{};
    emit_line_marker(ls, ls.file, ls.line, ls.writer->out);
    std::string rec = std::string("S ") + letters[kind] + " " + std::to_string(overlay) + " " + std::to_string(access) +
                      " " + name + address;
    record(ls, ls.writer->out, rec);
}

void interrupt_error() { alert_typedf("E", "%s", "Syntax error in interrupt pragma"); }

bool nosave_location(const std::string& n, bool in_section, bool high) {
    static const char* const plain[] = {"FSR0", "TBLPTR", "TBLPTRU", "TABLAT", "PCLATH", "PCLATU", "PROD"};
    for (const char* p : plain)
        if (n == p) return true;
    if (in_section && (n == ".tmpdata" || n == "MATH_DATA")) return true;
    if (!high && (n == "WREG" || n == "BSR" || n == "STATUS")) return true;
    return false;
}

// The list after "save =" or "nosave =": names and section("name") items
// separated by ","; false after a message.
bool save_list(const std::vector<PragmaToken>& tk, size_t& i, bool nosave, bool high, std::string& names,
               std::string& sections) {
    for (;;) {
        if (tk[i].type == PT_WORD && tk[i].kind == PK_SECTION) {
            if (tk[i + 1].type != PT_OPEN || tk[i + 2].type != PT_QUOTE) return interrupt_error(), false;
            i += 3;
            if (tk[i].type != PT_WORD && tk[i].type != PT_DOTWORD) return interrupt_error(), false;
            std::string n = tk[i++].text;
            if (nosave) {
                if (!nosave_location(n, true, high)) return alert_typedf("E", "%s", "Invalid nosave location"), false;
            } else {
                if (n[0] == '.') n = n.substr(1);
                if (!identifier_word(n)) return interrupt_error(), false;
            }
            if (tk[i].type != PT_QUOTE || tk[i + 1].type != PT_CLOSE) return interrupt_error(), false;
            i += 2;
            sections += (sections.empty() ? "" : ",") + n;
        } else if (tk[i].type == PT_WORD || tk[i].type == PT_DOTWORD) {
            const std::string& n = tk[i++].text;
            if (nosave ? !nosave_location(n, false, high) : !identifier_word(n)) {
                if (nosave) return alert_typedf("E", "%s", "Invalid nosave location"), false;
                return interrupt_error(), false;
            }
            names += (names.empty() ? "" : ",") + n;
        } else {
            return interrupt_error(), false;
        }
        if (tk[i].type != PT_COMMA) return true;
        i++;
    }
}

// "interrupt" and "interruptlow": the function, then its temporary
// section and its save and nosave lists in any order.
void interrupt_pragma(LexState& ls, const std::string& text, bool high) {
    std::vector<PragmaToken> tk;
    if (!pragma_tokens(text, tk)) return;
    if (tk[0].type != PT_WORD) return interrupt_error();
    std::string fn = tk[0].text, temp;
    bool temp_given = false;
    std::string save, save_sections, nosave, nosave_sections;
    for (size_t i = 1; tk[i].type != PT_END;) {
        const PragmaToken& t = tk[i];
        if (t.type == PT_WORD && (t.kind == PK_SAVE || t.kind == PK_NOSAVE)) {
            if (tk[i + 1].type != PT_EQUALS) return interrupt_error();
            i += 2;
            bool ok = t.kind == PK_SAVE ? save_list(tk, i, false, high, save, save_sections)
                                        : save_list(tk, i, true, high, nosave, nosave_sections);
            if (!ok) return;
        } else if (t.type == PT_WORD) {
            if (temp_given) {
                alert_typedf("E", "%s", "Redfined interrupt temp section");
                temp.clear();
            } else {
                temp = t.text;
                temp_given = true;
            }
            i++;
        } else {
            return interrupt_error();
        }
    }
    record(ls, body(ls), "I " + std::to_string(high ? 1 : 0) + " " + fn + " (" + temp + ") (" + save + ") (" + save_sections +
                       ") (" + nosave + ") (" + nosave_sections + ")");
    FunctionMarks m;
    m.name = fn;
    m.interrupt = true;
    m.low = !high;
    add_function_marks(ls, m, true);
}

// The rest of the line as words cut at blanks and joined by one blank.
std::string blank_joined(Words& w) {
    std::string joined;
    for (std::string word = w.next(kBlankCut); !word.empty(); word = w.next(kBlankCut))
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

void tovan_pragma(LexState& ls, const std::string& word, Words& w) {
    if (word == "varlocate" || word == "tmpdata") {
        alert_raiseOnce(1403 /* "pragma \"%s\" ignored" */, word.c_str());
        return;
    }
    static const struct {
        const char* name;
        int kind;
    } sections[] = {{"code", 1}, {"romdata", 2}, {"udata", 4}, {"idata", 8}};
    for (const auto& s : sections)
        if (word == s.name) return section_pragma(ls, blank_joined(w), s.kind);
    if (word == "interrupt" || word == "interruptlow") return interrupt_pragma(ls, w.rest(), word == "interrupt");
    alert_raise(335 /* "unknown pragma \"%s\"" */, word.c_str());
}

// ---- the iar mode ------------------------------------------------------------------------

void iar_pragma(LexState& ls, const std::string& word, Words& w) {
    if (word == "__printf_args") {
        ls.pragmas->iar_printf_args = true;
        return;
    }
    if (word.compare(0, 6, "inline") == 0) {
        ls.pragmas->iar_inline = true;
        if (word.size() > 6 || !w.next(kWordCut).empty())
            alert_raise(1438 /* "pragma \"%s\" options ignored" */, "inline");
        return;
    }
    if (word == "message") {
        std::string rest = w.rest();
        size_t open = rest.find('"');
        size_t close = open == std::string::npos ? open : rest.find('"', open + 1);
        if (close == std::string::npos)
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "message");
        else
            alert_raise(1439 /* "message: %s" */, rest.substr(open + 1, close - open - 1).c_str());
        return;
    }
    static const char* const ignored[] = {
        "object_attribute", "location",       "data_alignment", "pack",         "segment",    "section",
        "bitfields",        "optimize",       "language",       "required",     "rtmodel",    "__scanf_args",
        "swi_number",       "type_attribute", "weak",           "diag_default", "diag_error", "diag_remark",
        "diag_suppress",    "diag_warning",   "include_alias",
    };
    for (const char* name : ignored)
        if (word.compare(0, strlen(name), name) == 0) {
            alert_raise(1403 /* "pragma \"%s\" ignored" */, name);
            return;
        }
    alert_raise(335 /* "unknown pragma \"%s\"" */, word.c_str());
}

// ---- one pragma word ---------------------------------------------------------------------

// What a pragma step made of the word it was given: not its word, or
// taken, the next word of the line naming another pragma or not.
enum class Took { NOT_MINE, NEXT_WORD, LINE_DONE };

// The pragmas that take a number: pack, return_offset, interrupt_level,
// libnum and minkvg_subsets.
Took number_pragma(LexState& ls, const std::string& word, Words& w) {
    if ((word == "pack" && !cmode_is(CMODE_IAR)) || word == "return_offset") {
        std::string n = w.peek(kWordCut);
        if (!starts_with_digit(n)) {
            if (word == "pack")
                alert_raise(212 /* "missing number after pragma \"pack\"" */);
            else
                alert_raise(213 /* "missing number after pragma \"return_offset\"" */);
            return Took::NEXT_WORD;  // the word is read as the next pragma
        }
        w.next(kWordCut);
        record_number(ls, word == "pack" ? "p" : "r", atoi(n.c_str()));
        return Took::NEXT_WORD;
    }
    if (word == "interrupt_level") {
        bool any = false;
        while (starts_with_digit(w.peek(kWordCut))) {
            int n = atoi(w.next(kWordCut).c_str());
            if (n >= 8) alert_raise(332 /* "\"interrupt_level\" should be 0 to 7" */);
            record_number(ls, "l", n);
            any = true;
        }
        if (!any) alert_raise(214 /* "missing number after pragma \"interrupt_level\"" */);
        return Took::NEXT_WORD;
    }
    if (word == "libnum") {
        long n = 0;
        if (!count_argument(w, "libnum", n)) return Took::NEXT_WORD;
        note_libnum_or_kvg(ls, true);
        record_number(ls, "libnum", n);
        return Took::NEXT_WORD;
    }
    if (word == "minkvg_subsets") {
        long n = 0;
        if (!count_argument(w, "minkvg_subsets", n)) return Took::NEXT_WORD;
        note_minkvg_subsets(ls);
        ls.set->kvg = n == 0;
        record_number(ls, "minkvg_subsets", n);
        return Took::NEXT_WORD;
    }
    return Took::NOT_MINE;
}

// The pragmas that switch a setting: warning, regarg, jis, strings, kvg
// and config.
Took setting_pragma(LexState& ls, const std::string& word, Words& w) {
    if (iequal(word, "warning")) {
        pragma_warning(ls, w);
        return Took::LINE_DONE;
    }
    if (word == "regarg" || word == "noregarg") {
        ls.pragmas->regarg = word == "regarg";
        return Took::NEXT_WORD;
    }
    if (word == "jis" || word == "nojis") {
        ls.multibyte = word == "jis";
        return Took::NEXT_WORD;
    }
    if (word == "strings") {
        std::string q = w.peek(kWordCut);
        if (!q.empty()) {
            uint64_t m = qualifier_mask(ls, q.c_str());
            if (m) {
                w.next(kWordCut);
                ls.pragmas->string_qualifiers |= m;
            } else {
                alert_raise(333 /* "unrecognized qualifier name after \"strings\"" */);
            }
        }
        return Took::NEXT_WORD;
    }
    if (word == "config" && cfg_isEnabled()) {
        // the configuration module takes the rest of the line
        config_pragma(ls, w.rest().c_str());
        return Took::LINE_DONE;
    }
    if (word == "kvg") {
        std::string arg = w.next(kWordCut);
        if (arg.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "kvg");
            return Took::LINE_DONE;
        }
        if (iequal(arg, "on"))
            ls.set->kvg = true;
        else if (iequal(arg, "off"))
            ls.set->kvg = false;
        else
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "kvg");
        note_libnum_or_kvg(ls, false);
        for (std::string extra = w.next(kWordCut); !extra.empty(); extra = w.next(kWordCut))
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "kvg");
        return Took::LINE_DONE;
    }
    return Took::NOT_MINE;
}

// The pragmas of one word that go to the p-code as a record: switch, text,
// psect, stack_size and addrqual.
Took one_word_pragma(LexState& ls, const std::string& word, Words& w) {
    struct OneWord {
        const char* name;
        const char* prefix;
        bool to_output;
        unsigned missing;  // message when the word is missing
    };
    static const OneWord one_words[] = {
        {"switch", "w ", false, 215},
        {"text", "s text=", true, 216},
        {"psect", "s ", false, 216},
        {"stack_size", "b ", true, 217},
    };
    for (const OneWord& o : one_words) {
        if (word != o.name) continue;
        std::string arg = w.next(kWordCut);
        if (arg.empty()) {
            // 215 "missing argument to pragma \"switch\"", 216 "missing name after pragma
            // \"text\" or \"psect\"", 217 "missing argument to pragma \"stack_size\""
            alert_raise(o.missing);
            return Took::NEXT_WORD;
        }
        std::string joined;
        join_word(joined, "", arg, o.name);
        record(ls, o.to_output ? output(ls) : body(ls), o.prefix + joined);
        return Took::NEXT_WORD;
    }
    if (iequal(word, "addrqual")) {
        std::string arg = w.next(kWordCut);
        if (arg.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "addrqual");
            return Took::NEXT_WORD;
        }
        if (!iequal(arg, "ignore") && !iequal(arg, "request") && !iequal(arg, "require") && !iequal(arg, "reject"))
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "addrqual");
        std::string joined;
        join_word(joined, "", arg, "addrqual");
        record(ls, output(ls), "addrqual " + joined);
        return Took::NEXT_WORD;
    }
    return Took::NOT_MINE;
}

// The pragmas whose words are a list for a record: regsused, callname,
// callsizes, varregs, qv and dump.
Took list_pragma(LexState& ls, const std::string& word, Words& w) {
    if (word == "regsused" || word == "callname" || word == "callsizes") {
        function_list_pragma(ls, w,
                             word == "regsused"   ? "u"
                             : word == "callname" ? "c"
                                                  : "a",
                             word == "regsused" ? "," : " ", word.c_str());
        return Took::NEXT_WORD;
    }
    if (word == "varregs") {
        std::string joined;
        for (std::string r = w.next(kBlankCut); !r.empty(); r = w.next(kBlankCut)) join_word(joined, ",", r, "varregs");
        record(ls, body(ls), "v " + (joined.empty() ? std::string(",") : joined));
        return Took::NEXT_WORD;
    }
    if (word == "qv") {
        std::string joined;
        for (std::string r = w.next(kBlankCut); !r.empty(); r = w.next(kBlankCut)) join_word(joined, " ", r, "qv");
        if (joined.empty())
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "qv");
        else
            record(ls, output(ls), "z " + joined);
        return Took::NEXT_WORD;
    }
    if (word == "dump") {
        std::string a = w.next(kWordCut);
        std::string b = w.next(kWordCut);
        if (b.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "dump");
            return Took::NEXT_WORD;
        }
        std::string joined;
        join_word(joined, " ", a, "dump");
        join_word(joined, " ", b, "dump");
        record(ls, body(ls), "d " + joined);
        return Took::NEXT_WORD;
    }
    return Took::NOT_MINE;
}

// The pragmas that mark a function by its name: inline, intrinsic and
// printf_check.
Took function_name_pragma(LexState& ls, const std::string& word, Words& w) {
    if (word == "inline" && !cmode_is(CMODE_IAR)) {
        FunctionMarks m;
        m.name = w.next(kWordCut);
        if (m.name.empty()) {
            alert_raise(218 /* "missing name after pragma \"inline\"" */);
            return Took::NEXT_WORD;
        }
        m.inline_ = true;
        add_function_marks(ls, m, false);
        return Took::NEXT_WORD;
    }
    if (word == "intrinsic") {
        std::string name = w.next(kWordCut);
        if (name.empty()) {
            alert_raise(1434 /* "missing name after pragma \"intrinsic\"" */);
            return Took::NEXT_WORD;
        }
        lookup_symbol(ls, name.c_str())->sy_flags |= KEEPNAME;
        return Took::NEXT_WORD;
    }
    if (word == "printf_check") {
        std::string name = w.next(kWordCut);
        if (name.empty()) {
            alert_raise(219 /* "missing name after pragma \"printf_check\"" */);
            return Took::NEXT_WORD;
        }
        Symbol* s = lookup_symbol(ls, name.c_str());
        s->sy_flags |= PFCHECK;
        std::string q = w.peek(kWordCut);
        if (!q.empty()) {
            uint64_t m = qualifier_mask(ls, q.c_str());
            if (m) {
                w.next(kWordCut);
                s->sy_fmtqual = m;
            } else {
                alert_raise(334 /* "unknown qualifier in pragma \"printf_check\"" */);
            }
        }
        return Took::NEXT_WORD;
    }
    return Took::NOT_MINE;
}

constexpr Took (*pragma_steps[])(LexState&, const std::string&, Words&) = {
    setting_pragma, number_pragma, one_word_pragma, list_pragma, function_name_pragma,
};

// Handles the pragma named `word`; returns true when the next word of the
// line names another pragma. Each word belongs to one step at most; a word
// none takes is the dialect's.
bool one_pragma(LexState& ls, const std::string& word, Words& w) {
    for (auto step : pragma_steps) {
        Took t = step(ls, word, w);
        if (t != Took::NOT_MINE) return t == Took::NEXT_WORD;
    }
    if (cmode_is(CMODE_TOVAN_ANY))
        tovan_pragma(ls, word, w);
    else if (cmode_is(CMODE_IAR))
        iar_pragma(ls, word, w);
    else
        alert_raise(335 /* "unknown pragma \"%s\"" */, word.c_str());
    return false;
}

}  // namespace

void do_pragma(LexState& ls, const char* text) {
    if (!text) return;
    Words w{text};
    std::string word = w.next(kFirstCut);
    // the fastcall16 pragmas exist once their qualifier is defined
    bool fastcall16 = qualifier_mask(ls, "__fastcall16") != 0;
    while (!word.empty()) {
        if (fastcall16 && fastcall16_pragma(ls, word, w)) return;
        if (!one_pragma(ls, word, w)) return;
        word = w.next(kFirstCut);
    }
}

void apply_function_marks(LexState& ls, Symbol* sym, Type& type) {
    if (!sym || !sym->sy_name) return;
    auto it = ls.pragmas->function_list.find(sym->sy_name);
    if (it == ls.pragmas->function_list.end()) return;
    const FunctionMarks& m = it->second;
    if (m.fastcall16) {
        qualify_function(ls, type, named_qualifier(ls, "__fastcall16"));
    } else if (m.interrupt_handler) {
        if (type.ty_modif != MFUNC) return;
        qualify_function(ls, type, ls.quals->known.interrupt);
        sym->sy_address = m.number;
        if (m.number) sym->sy_flags |= ABSADDR;
    } else if (m.ioport) {
        type.ty_qualif |= named_qualifier(ls, "__ioport");
        sym->sy_address = m.number;
        sym->sy_flags |= ABSADDR;
    } else if (m.inline_) {
        qualify_function(ls, type, ls.quals->known.inline_);
    } else if (m.interrupt) {
        uint64_t q = ls.quals->known.interrupt;
        if (m.low) q |= named_qualifier(ls, "low_priority");
        qualify_function(ls, type, q);
    }
}

void pragma_declared(LexState& ls, Symbol* sym, bool is_typedef) {
    if (!sym) return;
    // a function the function-list marks have put behind a link is one too
    if (cmode_is(CMODE_IAR) && (sym->sy_flags & TYPED) && isftn(sym->sy_type)) {
        if (ls.pragmas->iar_printf_args) sym->sy_flags |= PFCHECK;
        if (ls.pragmas->iar_inline) qualify_function(ls, sym->sy_type, ls.quals->known.inline_);
        ls.pragmas->iar_printf_args = ls.pragmas->iar_inline = false;
    }
    auto place = [sym](uint32_t a) {
        if ((sym->sy_flags & ABSADDR) && sym->sy_address != a)
            alert_fatal(1098 /* "conflicting declarations for variable \"%s\" (%s:%d)" */, sym->sy_name,
                        sym->sy_file ? sym->sy_file : "", (int)sym->sy_line);
        sym->sy_address = a;
        sym->sy_flags |= ABSADDR;
    };
    if (ls.pragmas->pending_address) {
        place(ls.pragmas->address);
        ls.pragmas->pending_address = false;
    }
    // a function's code has no size the parser knows: only objects are placed
    if (ls.pragmas->running && !is_typedef && !isftn(sym->sy_type)) {
        place(ls.pragmas->running_address);
        ls.pragmas->running_address += (uint32_t)typeSize(ls, sym->sy_type);
    }
}
