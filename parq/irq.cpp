// Interrupt specifiers: the words of an __interrupt group checked by a small
// state machine, the interrupt sources and vector-table base the driver
// names (--irq, --ivtbase), and the canonical text of a finished specifier.
#include "irq.h"

#include "lex.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "lex.h"
#include "qvdebug.h"

namespace {

const char* const kName = "__interrupt";

// A message of the state machine; none while a merge feeds words that were
// reported when they were first read.
void say(IrqState& state, bool once, unsigned number, ...) {
    if (state.quiet) return;
    va_list ap;
    va_start(ap, number);
    if (once)
        alert_vraiseOnce(number, ap);
    else
        alert_vraise(number, ap);
    va_end(ap);
}

enum WordClass { W_LOW, W_HIGH, W_IRQ, W_BASE, W_OPEN, W_CLOSE, W_DEFAULT, W_NUMBER, W_SOURCE, W_BAD };

// A keyword in its plain or "__"-prefixed spelling.
bool is_word(const std::string& w, const char* plain) {
    if (w == plain) return true;
    return w.size() > 2 && w.compare(0, 2, "__") == 0 && w.compare(2, std::string::npos, plain) == 0;
}

bool all_digits(const std::string& w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!isdigit((unsigned char)c)) return false;
    return true;
}

WordClass classify(IrqState& state, const std::string& w) {
    if (is_word(w, "low_priority")) return W_LOW;
    if (is_word(w, "high_priority")) return W_HIGH;
    if (is_word(w, "irq")) return W_IRQ;
    if (is_word(w, "base")) return W_BASE;
    if (w == "(") return W_OPEN;
    if (w == ")") return W_CLOSE;
    if (is_word(w, "default")) return W_DEFAULT;
    if (all_digits(w)) return W_NUMBER;
    if (isp_is_source(state, w)) return W_SOURCE;
    return W_BAD;
}

// A word of digits as a number; one too large for 64 bits reads as the
// largest value (no IRQ or address is that large, so it is reported).
uint64_t number_of(const std::string& w) {
    errno = 0;
    unsigned long long v = strtoull(w.c_str(), nullptr, 10);
    if (errno == ERANGE) return UINT64_MAX;
    return v;
}

bool after_keyword(const InterruptSpec* s) { return s->state == ISP_AFTER_BASE || s->state == ISP_AFTER_IRQ; }

int expect_open(IrqState& state) {
    say(state, true, 317 /* "\"(\" expected" */);
    return 18;
}

int misplaced_keyword(IrqState& state, const std::string& w) {
    say(state, true, 2000 /* "%s attribute/specifier has a misplaced keyword (%s)" */, kName, w.c_str());
    return 8;
}

int priority(IrqState& state, InterruptSpec* s, const std::string& w, bool high) {
    if (after_keyword(s)) return expect_open(state);
    if (s->state == ISP_IN_BASE || s->state == ISP_IN_IRQ) return misplaced_keyword(state, w);
    if (high ? s->low : s->high) {
        say(state, true, 2002 /* "__interrupt attribute/specifier has conflicting priority-levels" */);
        return 17;
    }
    if (high ? s->high : s->low) {
        say(state, true, 2003 /* "%s attribute/specifier has a duplicate keyword (%s)" */, kName, w.c_str());
        return high ? 6 : 5;
    }
    (high ? s->high : s->low) = true;
    return 0;
}

// "irq" or "base": opens its list when it stands at the start.
int list_keyword(IrqState& state, InterruptSpec* s, const std::string& w, bool irq) {
    if (s->state == ISP_START) {
        if (!state.multi_vector)
            say(state, false, 2013 /* "argument \"%s\" used by \"%s\" attribute/specifier not supported by this device" */,
                irq ? "irq" : "base", kName);
        if (irq) {
            s->state = ISP_AFTER_IRQ;
            s->irq_count = 0;
        } else {
            s->state = ISP_AFTER_BASE;
            s->base_count = 0;
        }
        return 0;
    }
    // "irq ( base" and "base ( irq" are misplaced; "base irq" lacks its "("
    if (s->state == (irq ? ISP_AFTER_BASE : ISP_AFTER_IRQ)) return expect_open(state);
    return misplaced_keyword(state, w);
}

int close_paren(IrqState& state, InterruptSpec* s) {
    if (s->state == ISP_IN_BASE) {
        s->state = ISP_START;
        if (state.multi_vector && s->base_count == 0) {
            say(state, true, 2005 /* "__interrupt attribute/specifier has an empty \"base\" list" */);
            return 16;
        }
        return 0;
    }
    if (s->state == ISP_IN_IRQ) {
        s->state = ISP_START;
        if (state.multi_vector && s->irq_count == 0 && !s->dflt) {
            say(state, true, 2004 /* "__interrupt attribute/specifier has an empty \"irq\" list" */);
            return 13;
        }
        return 0;
    }
    say(state, true, 2001 /* "%s attribute/specifier has a misplaced parenthesis" */, kName);
    return 10;
}

int add_irq(IrqState& state, InterruptSpec* s, uint64_t irq, const std::string& w) {
    if (s->irqs.count(irq)) {
        say(state, true, 2006 /* "__interrupt attribute/specifier has a duplicate \"irq\" (%s)" */, w.c_str());
        return 14;
    }
    s->irqs.insert(irq);
    s->irq_count++;
    return 0;
}

int number(IrqState& state, InterruptSpec* s, const std::string& w) {
    if (after_keyword(s)) return expect_open(state);
    if (s->state == ISP_IN_BASE) {
        if (!state.multi_vector) return 0;
        uint64_t b = number_of(w);
        if (b < state.ivt_base) {
            say(state, true, 2011 /* "__interrupt attribute/specifier has a base (%s) not supported by this device " */,
                w.c_str());
            return 20;
        }
        if (s->bases.count(b)) {
            say(state, true, 2007 /* "__interrupt attribute/specifier has a duplicate \"base\"" */);
            return 15;
        }
        s->bases.insert(b);
        s->base_count++;
        return 0;
    }
    if (s->state == ISP_IN_IRQ) {
        if (!state.multi_vector) return 0;
        uint64_t n = number_of(w);
        if (s->irqs.count(n)) return add_irq(state, s, n, w);
        if (!state.known_irqs.count(n)) {
            say(state, false, 2008 /* "unknown \"irq\" (%s) in __interrupt attribute/specifier" */, w.c_str());
            return 4;
        }
        return add_irq(state, s, n, w);
    }
    say(state, true, 2009 /* "%s attribute/specifier has a misplaced number (%s)" */, kName, w.c_str());
    return 12;
}
}  // namespace

IrqState& irq_state(LexState& ls) { return *ls.irq; }

void irq_reset(LexState& ls) { *ls.irq = IrqState{}; }

InterruptSpec* isp_new(LexState& ls) {
    IrqState& state = *ls.irq;
    state.made.push_back(std::make_unique<InterruptSpec>());
    InterruptSpec* s = state.made.back().get();
    s->unique = state.next_unique++;
    return s;
}

void isp_free(InterruptSpec*) {}

InterruptSpec* isp_copy(LexState& ls, const InterruptSpec* spec) {
    InterruptSpec* s = isp_new(ls);
    uint32_t unique = s->unique;
    *s = *spec;
    s->unique = unique;
    return s;
}

int isp_update(LexState& ls, InterruptSpec* s, const std::string& w) {
    IrqState& state = *ls.irq;
    switch (classify(state, w)) {
    case W_LOW:
        return priority(state, s, w, false);
    case W_HIGH:
        return priority(state, s, w, true);
    case W_IRQ:
        return list_keyword(state, s, w, true);
    case W_BASE:
        return list_keyword(state, s, w, false);
    case W_OPEN:
        if (s->state == ISP_AFTER_BASE || s->state == ISP_AFTER_IRQ) {
            s->state = s->state == ISP_AFTER_BASE ? ISP_IN_BASE : ISP_IN_IRQ;
            return 0;
        }
        say(state, true, 2001 /* "%s attribute/specifier has a misplaced parenthesis" */, kName);
        return 9;
    case W_CLOSE:
        return close_paren(state, s);
    case W_DEFAULT:
        if (after_keyword(s)) return expect_open(state);
        if (s->state != ISP_IN_IRQ) return misplaced_keyword(state, w);
        if (!state.multi_vector) return 0;
        if (s->dflt) {
            say(state, true, 2003 /* "%s attribute/specifier has a duplicate keyword (%s)" */, kName, w.c_str());
            return 7;
        }
        s->dflt = true;
        return 0;
    case W_NUMBER:
        return number(state, s, w);
    case W_SOURCE:
        if (after_keyword(s)) return expect_open(state);
        if (s->state == ISP_IN_IRQ) return state.multi_vector ? add_irq(state, s, isp_source_irq(state, w), w) : 0;
        say(state, true, 2010 /* "__interrupt attribute/specifier contains a misplaced interrupt source name (%s)" */,
            w.c_str());
        return 11;
    case W_BAD:
        if (after_keyword(s)) return expect_open(state);
        if (s->state == ISP_IN_IRQ || s->state == ISP_IN_BASE) {
            // without a source table the lists are taken as they stand
            if (!state.multi_vector) return 0;
            if (s->state == ISP_IN_IRQ) {
                say(state, false, 2008 /* "unknown \"irq\" (%s) in __interrupt attribute/specifier" */, w.c_str());
                return 3;
            }
        }
        return 2;
    }
    return 2;
}

int isp_finish(LexState& ls, InterruptSpec* s) {
    IrqState& state = *ls.irq;
    int was = s->state;
    s->state = ISP_FINISHED;
    if (was == ISP_AFTER_BASE || was == ISP_AFTER_IRQ) return expect_open(state);
    if (was == ISP_IN_BASE || was == ISP_IN_IRQ) {
        say(state, true, 194 /* "\")\" expected" */);
        return 19;
    }
    return 0;
}

std::string isp_to_string(LexState& ls, const InterruptSpec* s) {
    IrqState& state = *ls.irq;
    std::string t = " ";
    auto word = [&t](const std::string& w) { t += w + " "; };
    if (s->low) word("low_priority");
    if (s->high) word("high_priority");
    if (s->dflt || !s->irqs.empty()) {
        word("irq");
        word("(");
        if (s->dflt) word("default");
        for (uint64_t n : s->irqs) word(std::to_string(n));
        word(")");
    }
    if (state.multi_vector) {
        word("base");
        word("(");
        if (s->bases.empty()) word(std::to_string(state.ivt_base));
        for (uint64_t b : s->bases) word(std::to_string(b));
        word(")");
    }
    return t;
}

void isp_add_source(LexState& ls, uint64_t irq, const std::string& name) {
    IrqState& state = *ls.irq;
    state.sources[name] = irq;
    state.known_irqs.insert(irq);
    state.multi_vector = true;
}

void isp_set_base(LexState& ls, uint64_t address) { ls.irq->ivt_base = address; }

uint64_t isp_source_irq(const IrqState& state, const std::string& name) {
    auto it = state.sources.find(name);
    return it == state.sources.end() ? 0 : it->second;
}

bool isp_is_source(const IrqState& state, const std::string& name) { return state.sources.count(name) != 0; }

bool isp_is_empty(const InterruptSpec* s) {
    return !s->low && !s->high && !s->dflt && s->irqs.empty() && s->bases.empty();
}

namespace {
bool overlap(const std::set<uint64_t>& a, const std::set<uint64_t>& b) {
    for (uint64_t n : a)
        if (b.count(n)) return true;
    return false;
}
}  // namespace

unsigned isp_compare(const InterruptSpec* a, const InterruptSpec* b) {
    if (a == b || isp_is_empty(a) || isp_is_empty(b)) return 0;
    unsigned r = 0;
    if ((a->low && b->high) || (a->high && b->low)) r |= 1;
    if (a->dflt != b->dflt) r |= 2;
    if (a->irqs != b->irqs) r |= 4;
    if (a->bases != b->bases) r |= 8;
    if (overlap(a->irqs, b->irqs)) r |= 16;
    if (overlap(a->bases, b->bases)) r |= 32;
    return r;
}

void isp_merge(InterruptSpec* a, const InterruptSpec* b) {
    a->low |= b->low;
    a->high |= b->high;
    a->dflt |= b->dflt;
    a->irqs.insert(b->irqs.begin(), b->irqs.end());
    a->bases.insert(b->bases.begin(), b->bases.end());
}

void isp_trace(LexState& ls, const InterruptSpec* s, const char* file, int line) {
    if (!qvdebug_flags()) return;
    tracef(file, line, "Interrupt Specifier: 0x%p", (const void*)s);
    tracef(file, line, "\tunique     : %u", s->unique);
    tracef(file, line, "\tlo pri     : %d", s->low);
    tracef(file, line, "\thi pri     : %d", s->high);
    tracef(file, line, "\tdefault    : %d", s->dflt);
    std::string irq_line = "\tIRQs       :";
    if (s->irqs.empty()) irq_line += " <none>";
    for (uint64_t n : s->irqs) {
        // the source that names the number, when there is one
        const char* name = "";
        for (const auto& src : ls.irq->sources)
            if (src.second == n) name = src.first.c_str();
        irq_line += " " + std::string(name) + " " + std::to_string(n);
    }
    tracef(file, line, "%s", irq_line.c_str());
    std::string base_line = "\tBase Addrs :";
    if (s->bases.empty()) base_line += " <none>";
    char hex[32];
    for (uint64_t b : s->bases) {
        snprintf(hex, sizeof hex, " 0x%llX", (unsigned long long)b);
        base_line += " " + std::string(hex);
    }
    tracef(file, line, "%s", base_line.c_str());
}

namespace {
// A number as the driver writes it: decimal, "0x" hexadecimal or "0" octal.
bool option_number(const char* text, const char* end, uint64_t* out) {
    if (text == end) return false;
    std::string digits(text, end);
    char* stop = nullptr;
    errno = 0;
    unsigned long long v = strtoull(digits.c_str(), &stop, 0);
    if (errno || *stop || !isdigit((unsigned char)digits[0])) return false;
    *out = v;
    return true;
}
}  // namespace

bool irq_option(LexState& ls, const char* text) {
    const char* comma = strchr(text, ',');
    uint64_t n = 0;
    // Without the "," (or without a name or a number) no source can be
    // defined: said once on the message channel, and the run goes on.
    if (!comma || !comma[1] || !option_number(text, comma, &n)) {
        alert_typedf("0", "%s%s%s", "ignoring option \"--irq=", text, "\": expected <number>,<name>");
        return false;
    }
    isp_add_source(ls, n, comma + 1);
    return true;
}

bool ivtbase_option(LexState& ls, const char* text) {
    uint64_t n = 0;
    if (!option_number(text, text + strlen(text), &n)) {
        alert_typedf("0", "%s%s%s", "ignoring option \"--ivtbase=", text, "\": expected a number");
        return false;
    }
    isp_set_base(ls, n);
    return true;
}
