// Configuration statements: programs the device's configuration registers
// and ID locations in the configuration data from __config statements,
// "#pragma config" lines and register-named initialised variables, and
// writes each setting or register once as a "[p x" record.
#include "config.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "alert.h"
#include "cfgdata.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "opnode.h"
#include "settings.h"
#include "strcache.h"
#include "sym.h"
#include "type.h"
#include "vector.h"

namespace {

// ---- writing ------------------------------------------------------------------------

// A setting's record, once: by number, by value name, or (not chosen) none.
void write_setting(LexState& ls, ConfigSetting* s) {
    // The mark is tested before the state, so a setting that is programmed again after its record
    // went out gets no second record.
    if (s->cs_mark) return;
    if (s->cs_state == CFG_BY_NUMBER)
        emit_pragma(ls, ls.writer->body, "x %s=0x%lX", cfg_get_setting_name(s), (unsigned long)s->cs_choiceBits);
    else if (s->cs_state == CFG_BY_VALUE && s->cs_choiceValue)
        emit_pragma(ls, ls.writer->body, "x %s=%s", cfg_get_setting_name(s), cfg_get_value_name(s->cs_choiceValue));
    // The mark is set even when neither branch wrote a record, so a setting with no choice is
    // passed over on later calls too.
    s->cs_mark = 1;
}

// A register's settings, or the register itself when it has none.
void write_register(LexState& ls, ConfigRegister* r) {
    // A register with settings is written only through them. Its own value is used just when the
    // count is 0.
    uint32_t n = cfg_registerSettingCount(r);
    if (n) {
        Vector* v = cfg_register_settings(r);
        for (uint32_t i = 0; i < n; i++) write_setting(ls, static_cast<ConfigSetting*>(vec_elementAt(v, i)));
        return;
    }
    if (r->cr_state == CFG_REG_PROGRAMMED && !r->cr_mark) {
        emit_pragma(ls, ls.writer->body, "x %s=0x%lX", cfg_register_name(r), (unsigned long)r->cr_value);
        r->cr_mark = 1;
    }
}

// The text comes from `cache_sprintf`, so callers pass it straight on and do not free it; 10 gives
// "0xA".
const char* hex_text(uint64_t v) { return cache_sprintf("0x%lX", (unsigned long)v); }

// ---- the statements' arguments -------------------------------------------------------

}  // namespace

void config_skip_arguments(LexState& ls) {
    int depth = 0;
    for (;;) {
        int t = next_token(ls);
        // Depth is tested before it is counted, so the statement's own ")" is met at depth 0 and
        // stops the skip. With "1, (2))" left to read, depth goes 0, 1, 0 and the last ")" is left
        // pending. A ";" stops the skip at whatever depth.
        if ((t == T_RPAREN && depth == 0) || t == T_SEMI || t == T_EOF) {
            ls.pending = t;
            return;
        }
        if (t == T_LPAREN) depth++;
        if (t == T_RPAREN) depth--;
    }
}

namespace {

// A string literal argument; false (318, skipped) otherwise.
bool string_argument(LexState& ls, std::string& out) {
    int t = next_token(ls);
    if (t != T_STRING) {
        alert_raise(318 /* "string expected" */);
        // The wrong token is put back before the skip, so that a ")" standing here ends the skip
        // at once instead of being lost.
        ls.pending = t;
        config_skip_arguments(ls);
        return false;
    }
    // Copying by range keeps a zero byte inside the literal from cutting the text short.
    out.assign(ls.val.bytes.begin(), ls.val.bytes.end());
    return true;
}

// `count` integer constants separated by ","; false (236 or 372, skipped)
// after an error.
bool integer_arguments(LexState& ls, int64_t* values, int count) {
    // Values are stored as they are read, so after a failure the first ones may already be filled
    // in; the callers drop the whole array on false.
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            int t = next_token(ls);
            if (t != OP_COMMA) {
                alert_raise(372 /* "\",\" expected" */);
                ls.pending = t;
                config_skip_arguments(ls);
                return false;
            }
        }
        TreeNode* n = parse_expr_mode(ls, EM_ARGUMENT);
        expr_set_mode(EM_PLAIN);
        if (n) n = make_operator_node(ls, OP_END, n, nullptr);
        bool ok = n && const_value(ls, n, &values[i]);
        // The tree is freed whether or not it had a constant value. Below, `n` is only compared
        // with null, never followed.
        free_tree(n);
        if (!ok) {
            // 236 is raised only when there was an expression that is not constant. With no tree
            // at all, the arguments are skipped without this message.
            if (n) alert_raise(236 /* "simple integer expression required" */);
            config_skip_arguments(ls);
            return false;
        }
    }
    return true;
}

// The text reads whole as a decimal, "0x" hexadecimal or "0" octal number.
bool reads_as_number(const std::string& w) {
    // The digit test keeps out signs and leading blanks, which strtoull would accept. Base 0 then
    // picks the radix, and the whole word must be used up: "0x1F" passes, "12ab" and "08" do not.
    // Overflow shows in errno, which is why it is cleared first.
    if (w.empty() || !isdigit((unsigned char)w[0])) return false;
    errno = 0;
    char* end = nullptr;
    strtoull(w.c_str(), &end, 0);
    return errno == 0 && end && *end == 0;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of blanks only has to return here, as the length below needs a first and a last
    // character. For "  a b " these are at 2 and 4, which gives length 3.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool register_exists(const std::string& name) { return cfg_findRegister(name.c_str()) != nullptr; }

// ---- the handlers -----------------------------------------------------------------------

void config_macros(LexState& ls) {
    std::string text;
    if (!string_argument(ls, text)) return;
    size_t pos = 0;
    while (pos < text.size()) {
        // Runs of "&", blanks and tabs count as one separator, so "A & B" gives the words A and B.
        // A bad word is reported and the loop goes on to the next.
        size_t start = text.find_first_not_of("& \t", pos);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of("& \t", start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        pos = end;
        auto it = ls.config->map.find(word);
        // The map is asked before the number test, so a map entry spelt as a number is still used.
        // A word with no pairs is accepted and configures nothing.
        if (it != ls.config->map.end()) {
            for (const auto& [setting, value] : it->second) configure(ls, setting.c_str(), value.c_str());
        } else if (reads_as_number(word)) {
            alert_typedf("E", "Cannot use literal values (%s) with __CONFIG(), use __PROG_CONFIG() instead",
                         word.c_str());
        } else {
            alert_typedf("E", "Unknown macro (%s) used in __CONFIG()", word.c_str());
        }
    }
}

void config_word_missing(int64_t n) {
    alert_typedf("0", "Can't find config word %ld used in in __PROG_CONFIG()", (long)n);
}

// 18 family: the word's two bytes go to its L and H registers.
void prog_config_bytes(LexState& ls) {
    int64_t v[2];
    if (!integer_arguments(ls, v, 2)) return;
    std::string base = "CONFIG" + std::to_string(v[0]);
    bool low = register_exists(base + "L"), high = register_exists(base + "H");
    uint64_t value = (uint64_t)v[1];
    // For the arguments 1, 0x1234, CONFIG1L gets 0x34 and CONFIG1H gets 0x12. If the device has
    // only one of the two, the other byte is dropped without a message.
    if (low) configure(ls, (base + "L").c_str(), hex_text(value & 0xFF));
    if (high) configure(ls, (base + "H").c_str(), hex_text((value >> 8) & 0xFF));
    if (low || high) return;
    // Reached only when neither half exists; the undivided register then takes the low byte alone.
    if (register_exists(base))
        configure(ls, base.c_str(), hex_text(value & 0xFF));
    else
        config_word_missing(v[0]);
}

// The other families: the whole word to its register.
void prog_config_word(LexState& ls) {
    int64_t v[2];
    if (!integer_arguments(ls, v, 2)) return;
    std::string name = "CONFIG" + std::to_string(v[0]);
    // A device may call its only word plain "CONFIG". Word number 1 stands for it, and other
    // numbers are reported as missing.
    if (!register_exists(name) && v[0] == 1 && register_exists("CONFIG")) name = "CONFIG";
    if (register_exists(name))
        configure(ls, name.c_str(), hex_text((uint64_t)v[1]));
    else
        config_word_missing(v[0]);
}

void idloc_string(LexState& ls) {
    std::string text;
    if (!string_argument(ls, text)) return;
    // Each character's position picks the register: "1A" puts 0x1 in IDLOC0 and 0xA in IDLOC1.
    for (size_t i = 0; i < text.size(); i++) {
        std::string name = "IDLOC" + std::to_string(i);
        char c = text[i];
        if (isxdigit((unsigned char)c)) {
            configure(ls, name.c_str(), cache_sprintf("0x%c", c));
        } else {
            alert_raise(1436 /* "\"%c\" is not a valid nibble; use hexidecimal digits only" */, c);
            // A bad character still programs a 0 in its place, and the characters after it keep
            // their own registers.
            configure(ls, name.c_str(), "0");
        }
    }
}

void idloc7(LexState& ls) {
    int64_t v[4];
    // The four values are read before the first is programmed, so a bad argument leaves the ID
    // locations untouched. Each keeps its low seven bits: 0xFF becomes 0x7F.
    if (!integer_arguments(ls, v, 4)) return;
    for (int i = 0; i < 4; i++) configure(ls, ("IDLOC" + std::to_string(i)).c_str(), hex_text((uint64_t)v[i] & 0x7F));
}

struct StatementRow {
    const char* key;  // statement name joined with the architecture word
    void (*handler)(LexState&);
};
// `config_statement` compares whole keys, so a "zor18" pair cannot match a "zor" row and the order
// of the rows is free. A pair without a row, such as __IDLOC7 with zor18, is reported as unknown.
constexpr StatementRow kStatements[] = {
    {"__CONFIGzor18", config_macros},
    {"__CONFIGzor", config_macros},
    {"__PROG_CONFIGzor18", prog_config_bytes},
    {"__PROG_CONFIGzor", prog_config_word},
    {"__IDLOCzor18", idloc_string},
    {"__IDLOCzor", idloc_string},
    {"__IDLOC7zor", idloc7},
};

}  // namespace

// This also clears `map_read`, so a map file can be read again afterwards.
void config_reset(LexState& ls) { *ls.config = ConfigState{}; }

void config_statement(LexState& ls, const char* name, const char* arch) {
    std::string key = std::string(name ? name : "") + (arch ? arch : "");
    for (const StatementRow& row : kStatements)
        if (key == row.key) {
            row.handler(ls);
            return;
        }
    alert_typedf("E", "Unknown config statement (%s, %s)", name ? name : "", arch ? arch : "");
    config_skip_arguments(ls);
}

void configure(LexState& ls, const char* name, const char* value) {
    // Registers come before settings: once the name is a register, the setting lookup is not
    // tried, even if programming the value fails.
    if (ConfigRegister* r = cfg_findRegister(name)) {
        if (cfg_programValue(r, value)) write_register(ls, r);
        return;
    }
    if (ConfigSetting* s = cfg_setSetting(name, value)) write_setting(ls, s);
}

void config_from_initialiser(LexState& ls, Symbol* sym, TreeNode* value) {
    if (!sym || !sym->sy_name || !sym->sy_name[0] || !value) return;
    // The lookup leaves out the first character of the stored name, so "_CONFIG1" finds CONFIG1.
    // The empty-name test above keeps the +1 inside the string.
    ConfigRegister* r = cfg_findRegister(sym->sy_name + 1);
    if (!r || sym->sy_sclass == SAUTO || !is_scalar(sym->sy_type)) return;
    int64_t v;
    // An initialiser that is not constant programs nothing, and no message is raised here.
    if (!const_value(ls, value, &v)) return;
    if (cfg_setRegisterValue(r, (uint64_t)v)) write_register(ls, r);
}

void read_config_map(LexState& ls, FILE* stream) {
    ConfigState& config = *ls.config;
    if (config.map_read || !stream) return;
    // Set before reading, so even an empty file counts as the one map. A null stream returns above
    // and does not count.
    config.map_read = true;
    std::string line;
    char piece[512];
    auto one_line = [&config](std::string text) {
        text = trim(text);
        if (text.empty() || text[0] == '#') return;
        std::vector<std::string> words;
        size_t pos = 0;
        for (;;) {
            // "FOO : WDT=OFF" is cut into FOO, WDT and OFF. The two separators are
            // interchangeable, and words after the third are ignored.
            size_t e = text.find_first_of(":=", pos);
            words.push_back(trim(text.substr(pos, e == std::string::npos ? std::string::npos : e - pos)));
            if (e == std::string::npos) break;
            pos = e + 1;
        }
        // The entry is made before the checks below, so a macro whose line is faulty is still
        // known to `config_macros` and stands for nothing if no other line gives it pairs.
        auto& pairs = config.map[words[0]];
        if (words.size() == 1) return;  // the macro stands for nothing
        if (words[1].empty()) {
            alert_typedf("E", "macro (%s) mapping missing pragma config setting", words[0].c_str());
            return;
        }
        if (words.size() < 3 || words[2].empty()) {
            alert_typedf("E", "macro (%s) mapping missing pragma config value", words[0].c_str());
            return;
        }
        // New pairs go to the front, so `config_macros` applies a macro's latest line first: A=1
        // followed by B=2 is configured as B, then A.
        pairs.insert(pairs.begin(), {words[1], words[2]});
    };
    // pieces of at most 511 characters make up a line
    while (fgets(piece, sizeof piece, stream)) {
        line += piece;
        // A piece without a newline is part of a longer line, or the end of the file, so it is
        // kept until the rest arrives.
        if (!line.empty() && line.back() == '\n') {
            one_line(line);
            line.clear();
        }
    }
    // The last line may lack its newline and is still taken.
    if (!line.empty()) one_line(line);
}

void config_map_option(LexState& ls, const char* value) {
    if (strcasecmp(value, "disabled") == 0) {
        cfg_disable();
        return;
    }
    FILE* f = fopen(value, "r");
    if (!f) {
        alert_typedf("E", "Can't open configuration macro map file %s", value);
        return;
    }
    // For a second map file this returns at once; the file is opened and closed but adds nothing.
    read_config_map(ls, f);
    fclose(f);
}

namespace {
// Adapter for `cfg_parse_pragma`: the untyped pointer must be the LexState that `config_pragma`
// hands over with the callback.
void pragma_pair(void* ls, const char* name, const char* value) { configure(*static_cast<LexState*>(ls), name, value); }
}  // namespace

void config_pragma(LexState& ls, const char* text) {
    // pieces: cut at double quotes, blanks, ",", carriage returns, tabs and parentheses
    Vector* pieces = vec_new();
    std::string t = text ? text : "";
    std::vector<std::string> kept;
    size_t pos = 0;
    while (pos < t.size()) {
        // "=" is not a separator: "WDT = OFF" gives three pieces, while "WDT=OFF" stays one.
        size_t b = t.find_first_not_of("\" \t\r\n,()", pos);
        if (b == std::string::npos) break;
        size_t e = t.find_first_of("\" \t\r\n,()", b);
        if (e == std::string::npos) e = t.size();
        kept.push_back(t.substr(b, e - b));
        pos = e;
    }
    if (kept.empty()) {
        alert_raise(1361 /* "syntax error in configuration argument" */);
    } else if (!ls.set->legacy_config) {
        // In this mode nothing is checked or programmed; the pieces go out in one record, joined
        // by single blanks.
        std::string record = "x";
        for (const std::string& p : kept) record += " " + p;
        emit_pragma(ls, ls.writer->body, "%s", record.c_str());
    } else {
        // The vector holds bare pointers, so it is given cached copies of the pieces, not pointers
        // into `kept`.
        for (const std::string& p : kept) vec_add(pieces, (void*)cache_string(p.c_str()));
        cfg_parse_pragma(pieces, pragma_pair, &ls);
    }
    // No branch above returns early, so the vector is released on each path, the syntax error
    // included.
    vec_destroy(pieces);
}
