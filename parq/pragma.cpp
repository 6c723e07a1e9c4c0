// Pragmas: the text of "#pragma" lines, _Pragma operators and -G options,
// turned into "[p" records for the code generator or into changes of the
// parser's settings and of the message module's warning states.
#include "pragma.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "alert.h"
#include "cfgdata.h"
#include "config.h"
#include "emit.h"
#include "lex.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"

PragmaState pragmas;

void pragma_reset() { pragmas = PragmaState{}; }

void handle_pragma(const char* text) { do_pragma(text); }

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

FILE* body() { return writer.body; }
FILE* output() { return writer.out; }

void record(FILE* stream, const std::string& text) {
    if (stream) emit_pragma_text(stream, text.c_str());
}

// A record whose text holds a number after a fixed word.
void record_number(const char* word, long n) { record(body(), std::string(word) + " " + std::to_string(n)); }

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

void pragma_warning(Words& w) {
    std::string action = w.next(kWordCut);
    // A bare "warning" pragma names no action: nothing to do.
    if (action.empty()) return;
    if (iequal(action, "push")) {
        alert_warningState(0, ALERT_OVR_PUSH);
        record(body(), "k");
        return;
    }
    if (iequal(action, "pop")) {
        alert_warningState(0, ALERT_OVR_POP);
        record(body(), "o");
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
                record(body(), "y");
            } else if (k.state == ALERT_OVR_DISABLE) {
                alert_raise(1412 /* "missing argument to pragma \"warning disable\"" */);
            }
            return;
        }
        record(body(), std::string(k.letter) + " " + list);
        warning_numbers(list, k.state);
        return;
    }
    alert_raise(335 /* "unknown pragma \"%s\"" */, action.c_str());
}

// ---- the incompatible pair ----------------------------------------------------------------

void note_libnum_or_kvg(bool libnum) {
    if (pragmas.saw_minkvg_subsets) {
        alert_typedf("E", "%s",
                     libnum ? "#pragma minkvg_subsets and libnum are incompatible"
                            : "#pragma minkvg_subsets and kvg are incompatible");
        return;
    }
    (libnum ? pragmas.saw_libnum : pragmas.saw_kvg) = true;
}

void note_minkvg_subsets() {
    if (pragmas.saw_libnum) {
        alert_typedf("E", "%s", "#pragma minkvg_subsets and libnum are incompatible");
        pragmas.saw_libnum = false;
    }
    if (pragmas.saw_kvg) {
        alert_typedf("E", "%s", "#pragma minkvg_subsets and kvg are incompatible");
        pragmas.saw_kvg = false;
    }
    pragmas.saw_minkvg_subsets = true;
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
void function_list_pragma(Words& w, const char* letter, const char* sep, const char* name) {
    std::string fn = w.next(kWordCut);
    if (fn.empty()) {
        alert_raise(1377 /* "missing argument to pragma \"%s\"" */, name);
        return;
    }
    Symbol* s = lookup_symbol(fn.c_str());
    if (!(s->sy_flags & TYPED) || s->sy_type.ty_modif != MFUNC) {
        alert_raise(254 /* "undefined %s: \"%s\"" */, "function", fn.c_str());
        return;
    }
    if (!(s->sy_flags & EMITTED) && writer.out) emit_variable(s, writer.out);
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
    record(body(), text + joined);
}

// ---- one pragma word ---------------------------------------------------------------------

// Handles the pragma named `word`; returns true when the next word of the
// line names another pragma.
bool one_pragma(const std::string& word, Words& w) {
    if (iequal(word, "warning")) {
        pragma_warning(w);
        return false;
    }
    if (word == "pack" || word == "return_offset") {
        std::string n = w.peek(kWordCut);
        if (!starts_with_digit(n)) {
            if (word == "pack")
                alert_raise(212 /* "missing number after pragma \"pack\"" */);
            else
                alert_raise(213 /* "missing number after pragma \"return_offset\"" */);
            return true;  // the word is read as the next pragma
        }
        w.next(kWordCut);
        record_number(word == "pack" ? "p" : "r", atoi(n.c_str()));
        return true;
    }
    if (word == "interrupt_level") {
        bool any = false;
        while (starts_with_digit(w.peek(kWordCut))) {
            int n = atoi(w.next(kWordCut).c_str());
            if (n >= 8) alert_raise(332 /* "\"interrupt_level\" should be 0 to 7" */);
            record_number("l", n);
            any = true;
        }
        if (!any) alert_raise(214 /* "missing number after pragma \"interrupt_level\"" */);
        return true;
    }
    if (word == "regarg" || word == "noregarg") {
        pragmas.regarg = word == "regarg";
        return true;
    }
    if (word == "jis" || word == "nojis") {
        lex.multibyte = word == "jis";
        return true;
    }
    if (word == "strings") {
        std::string q = w.peek(kWordCut);
        if (!q.empty()) {
            uint64_t m = qualifier_mask(q.c_str());
            if (m) {
                w.next(kWordCut);
                pragmas.string_qualifiers |= m;
            } else {
                alert_raise(333 /* "unrecognized qualifier name after \"strings\"" */);
            }
        }
        return true;
    }
    if (word == "regsused" || word == "callname" || word == "callsizes") {
        function_list_pragma(w, word == "regsused" ? "u" : word == "callname" ? "c" : "a",
                             word == "regsused" ? "," : " ", word.c_str());
        return true;
    }
    if (word == "varregs") {
        std::string joined;
        for (std::string r = w.next(kBlankCut); !r.empty(); r = w.next(kBlankCut)) join_word(joined, ",", r, "varregs");
        record(body(), "v " + (joined.empty() ? std::string(",") : joined));
        return true;
    }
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
            return true;
        }
        std::string joined;
        join_word(joined, "", arg, o.name);
        record(o.to_output ? output() : body(), o.prefix + joined);
        return true;
    }
    if (iequal(word, "addrqual")) {
        std::string arg = w.next(kWordCut);
        if (arg.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "addrqual");
            return true;
        }
        if (!iequal(arg, "ignore") && !iequal(arg, "request") && !iequal(arg, "require") && !iequal(arg, "reject"))
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "addrqual");
        std::string joined;
        join_word(joined, "", arg, "addrqual");
        record(output(), "addrqual " + joined);
        return true;
    }
    if (word == "qv") {
        std::string joined;
        for (std::string r = w.next(kBlankCut); !r.empty(); r = w.next(kBlankCut)) join_word(joined, " ", r, "qv");
        if (joined.empty())
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "qv");
        else
            record(output(), "z " + joined);
        return true;
    }
    if (word == "intrinsic") {
        std::string name = w.next(kWordCut);
        if (name.empty()) {
            alert_raise(1434 /* "missing name after pragma \"intrinsic\"" */);
            return true;
        }
        lookup_symbol(name.c_str())->sy_flags |= KEEPNAME;
        return true;
    }
    if (word == "printf_check") {
        std::string name = w.next(kWordCut);
        if (name.empty()) {
            alert_raise(219 /* "missing name after pragma \"printf_check\"" */);
            return true;
        }
        Symbol* s = lookup_symbol(name.c_str());
        s->sy_flags |= PFCHECK;
        std::string q = w.peek(kWordCut);
        if (!q.empty()) {
            uint64_t m = qualifier_mask(q.c_str());
            if (m) {
                w.next(kWordCut);
                s->sy_fmtqual = m;
            } else {
                alert_raise(334 /* "unknown qualifier in pragma \"printf_check\"" */);
            }
        }
        return true;
    }
    if (word == "config" && cfg_isEnabled()) {
        // the configuration module takes the rest of the line
        config_pragma(w.rest().c_str());
        return false;
    }
    if (word == "kvg") {
        std::string arg = w.next(kWordCut);
        if (arg.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "kvg");
            return false;
        }
        if (iequal(arg, "on"))
            parq_set.kvg = true;
        else if (iequal(arg, "off"))
            parq_set.kvg = false;
        else
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "kvg");
        note_libnum_or_kvg(false);
        for (std::string extra = w.next(kWordCut); !extra.empty(); extra = w.next(kWordCut))
            alert_raise(1378 /* "syntax error in pragma \"%s\"" */, "kvg");
        return false;
    }
    if (word == "dump") {
        std::string a = w.next(kWordCut);
        std::string b = w.next(kWordCut);
        if (b.empty()) {
            alert_raise(1377 /* "missing argument to pragma \"%s\"" */, "dump");
            return true;
        }
        std::string joined;
        join_word(joined, " ", a, "dump");
        join_word(joined, " ", b, "dump");
        record(body(), "d " + joined);
        return true;
    }
    if (word == "libnum") {
        long n = 0;
        if (!count_argument(w, "libnum", n)) return true;
        note_libnum_or_kvg(true);
        record_number("libnum", n);
        return true;
    }
    if (word == "minkvg_subsets") {
        long n = 0;
        if (!count_argument(w, "minkvg_subsets", n)) return true;
        note_minkvg_subsets();
        parq_set.kvg = n == 0;
        record_number("minkvg_subsets", n);
        return true;
    }
    alert_raise(335 /* "unknown pragma \"%s\"" */, word.c_str());
    return false;
}

}  // namespace

void do_pragma(const char* text) {
    if (!text) return;
    Words w{text};
    std::string word = w.next(kFirstCut);
    while (!word.empty()) {
        if (!one_pragma(word, w)) return;
        word = w.next(kFirstCut);
    }
}
