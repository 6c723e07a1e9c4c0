// Message line printer: builds one diagnostic line from a report (plain form,
// line formats with placeholder codes, or the source-line form with a caret)
// and delivers it to the output hook or to standard error.
#include "alertprint.h"

#include "qvdebug.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern const char* component_name;

namespace {

constexpr std::size_t LINE_SIZE = 8192;  // at most 8190 characters and a line feed
constexpr std::size_t TEXT_SIZE = 512;   // at most 510 characters of text

// The printer of a run: its settings and the line it is building.
struct PrinterState {
    AlertPrinter printer;  // formats, source position and hooks (shared with the engine)
    char line[LINE_SIZE];  // the line being built, NUL-terminated
    std::size_t len = 0;   // its length
};
PrinterState st;

enum class Form { Error, Warning, Message };

Form form_of(int kind) {
    switch (kind) {
    case 1:
    case 3:
    case 'E':
    case 'e':
    case 'F':
    case 'f':
        return Form::Error;
    case 2:
    case 'M':
    case 'm':
        return Form::Message;
    default:
        return Form::Warning;
    }
}

void put(const char* s, std::size_t n) {
    std::size_t room = (LINE_SIZE - 1) - st.len;
    if (n > room) n = room;
    std::memcpy(st.line + st.len, s, n);
    st.len += n;
    st.line[st.len] = '\0';
}
void put(const char* s) { put(s, std::strlen(s)); }

void vput(const char* format, va_list ap) {
    std::size_t room = LINE_SIZE - st.len;  // vsnprintf counts the NUL
    int n = std::vsnprintf(st.line + st.len, room, format, ap);
    if (n < 0) {
        st.line[st.len] = '\0';
        return;
    }
    st.len += (std::size_t(n) < room) ? std::size_t(n) : room - 1;
}
void fput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fput(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vput(format, ap);
    va_end(ap);
}

bool has_line() { return st.printer.line32 || st.printer.line64; }

std::string line_number_text() {
    if (st.printer.line64) return std::to_string(static_cast<long long>(*st.printer.line64));
    if (st.printer.line32) return std::to_string(static_cast<unsigned>(*st.printer.line32));
    return std::string();
}

void put_line_number() { put(line_number_text().c_str()); }

void put_file() {
    if (st.printer.noLine)
        put("Non line specific message");
    else if (st.printer.file)
        put(st.printer.file);
}

std::string column_text() {
    if (st.printer.position && st.printer.lineStart && *st.printer.position && *st.printer.lineStart)
        return std::to_string(*st.printer.position - *st.printer.lineStart);
    return std::string();
}

bool place_code(char c) { return c == 'f' || c == 'l' || c == 'c'; }

// What a place code shows as a place field: nothing for a report that is
// not tied to a line.
std::string place_field(char code) {
    if (st.printer.noLine) return std::string();
    if (code == 'f') return st.printer.file ? st.printer.file : "";
    return code == 'l' ? line_number_text() : column_text();
}

// The place fields a format begins with ("%f:%l:%c: ", "%f: %l: "): each a
// place code, a colon and any blanks. A field with nothing to show is left
// out with its colon, so a report with no column reads "file:12: ..." and
// one with no place at all loses the fields; gcc-style tools then name the
// command the user ran, which a front end leaves in the environment. The
// index in the format after the fields.
std::size_t put_place_fields(const std::string& format) {
    std::vector<std::pair<std::string, std::string>> shown;  // fields with something to show, separators
    std::string last_separator;
    std::size_t i = 0;
    while (i + 2 < format.size() && format[i] == '%' && place_code(format[i + 1]) && format[i + 2] == ':') {
        std::size_t end = i + 3;
        while (end < format.size() && format[end] == ' ') ++end;
        last_separator = format.substr(i + 2, end - i - 2);
        std::string field = place_field(format[i + 1]);
        if (!field.empty()) shown.emplace_back(std::move(field), last_separator);
        i = end;
    }
    if (i == 0) return 0;
    if (shown.empty()) {
        const char* name = std::getenv(ALERT_PROGRAM_VARIABLE);
        if (name && *name) put((std::string(name) + ": ").c_str());
        return i;
    }
    // the last field shown ends as the format's last field does
    shown.back().second = last_separator;
    for (const auto& [field, separator] : shown) {
        put(field.c_str());
        put(separator.c_str());
    }
    return i;
}

// The template with every %m replaced by the saved system error text (by
// nothing when that number is 0). The error text is spliced in as literal
// text: its own '%' characters are doubled so they never act as conversions.
std::string expand_template(const char* tmpl) {
    std::string out;
    if (!tmpl) return out;
    for (const char* p = tmpl; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == 'm') {
            if (st.printer.savedErrno != 0)
                for (const char* e = std::strerror(st.printer.savedErrno); *e; ++e) {
                    if (*e == '%') out += '%';
                    out += *e;
                }
            ++p;
        } else {
            out += '%';
            if (p[1]) out += *++p;
        }
    }
    return out;
}

// Replaces the codes of a line format.
void put_formatted(const std::string& format, unsigned number, const char* text) {
    for (std::size_t i = put_place_fields(format); i < format.size(); ++i) {
        char ch = format[i];
        if (ch != '%') {
            put(&ch, 1);
            continue;
        }
        if (++i == format.size()) break;  // a lone '%' ends the line
        switch (format[i]) {
        case 'a':
            put(component_name ? component_name : "");
            break;
        case 'c':
            put(column_text().c_str());
            break;
        case 'f':
            put_file();
            break;
        case 'l':
            if (!st.printer.noLine) put_line_number();
            break;
        case 'm':
            put(std::strerror(st.printer.savedErrno));
            break;
        case 'n':
            fput("%u", number);
            break;
        case 's':
            put(text);
            break;
        default:
            put(&format[i], 1);
            break;
        }
    }
}

// The source-line form applies when the registered position lies inside the
// registered line text, just past the line start at the earliest.
bool position_in_line() {
    if (!st.printer.contextHook || !st.printer.position || !st.printer.lineStart) return false;
    const char* pos = *st.printer.position;
    const char* start = *st.printer.lineStart;
    if (!pos || !start || pos <= start) return false;
    return pos <= start + std::strlen(start);
}

void put_source_line(const char* text, Form form) {
    const char* start = *st.printer.lineStart;
    const char* marked = *st.printer.position - 1;
    st.printer.contextHook(start, st.printer.file);
    alertprint_clear();  // the hook may have printed through the line buffer
    int column = 0;
    for (const char* p = start; p < marked; ++p) column = (*p == '\t') ? (column / 8 + 1) * 8 : column + 1;
    if (std::strlen(text) + 1 >= std::size_t(column))
        fput("\t%*c %s", column + 1, '^', text);
    else if (std::size_t(column) + 64 < LINE_SIZE)
        fput("\t%*s ^", column - 1, text);
    else
        fput("\t%s ^", text);  // a column past what one line holds: the text is kept, not aligned
    if (form == Form::Warning) put(" (warning)");
}

void finish_and_deliver() {
    if (st.len == LINE_SIZE - 1) st.line[--st.len] = '\0';
    put("\n", 1);
    if (qvdebug_flags() & QVDEBUG_ALERTS) qvdebug_alert(st.line);
    if (st.printer.outputHook)
        st.printer.outputHook(st.line);
    else {
        std::fputs(st.line, stderr);
        std::fflush(stderr);
    }
}

}  // namespace

AlertPrinter& alertprint_state() { return st.printer; }

void alertprint_loadFormats(const char* error, const char* warning, const char* message) {
    auto pick = [](std::string& slot, const char* env, const char* program, const char* builtin) {
        const char* e = std::getenv(env);
        slot = e ? e : program ? program : builtin;
    };
    pick(st.printer.errFormat, "OBC_ERR_FORMAT", error, ALERT_DEFAULT_ERR_FORMAT);
    pick(st.printer.warnFormat, "OBC_WARN_FORMAT", warning, ALERT_DEFAULT_WARN_FORMAT);
    pick(st.printer.msgFormat, "OBC_MSG_FORMAT", message, ALERT_DEFAULT_MSG_FORMAT);
}

void alertprint_reset() {
    st.printer = AlertPrinter{};
    alertprint_clear();
}

void alertprint_clear() {
    st.len = 0;
    st.line[0] = '\0';
}

void alert_print(unsigned number, int kind, const char* tmpl, va_list ap) {
    Form form = form_of(kind);
    char text[TEXT_SIZE];
    int pre = 0;
    if (!st.printer.useFormats && form != Form::Message) pre = std::snprintf(text, TEXT_SIZE, "(%u) ", number);
    std::string expanded = expand_template(tmpl);
    std::vsnprintf(text + pre, TEXT_SIZE - 1 - pre, expanded.c_str(), ap);
    text[TEXT_SIZE - 2] = '\0';  // the text never passes 510 characters

    if (st.printer.useFormats) {
        put_formatted(form == Form::Error     ? st.printer.errFormat
                      : form == Form::Warning ? st.printer.warnFormat
                                              : st.printer.msgFormat,
                      number, text);
    } else if (form != Form::Message && position_in_line()) {
        put_source_line(text, form);
    } else {
        if (st.printer.file) {
            put_file();
            put(": ");
        }
        if (has_line() && !st.printer.noLine) {
            put_line_number();
            put(": ");
        }
        put(text);
        if (form == Form::Warning) put(" (warning)");
    }
    finish_and_deliver();
}

void alert_vprintf(const char* format, va_list ap) {
    st.printer.savedErrno = errno;
    alertprint_clear();
    vput(format, ap);
    finish_and_deliver();
}

void alert_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    alert_vprintf(format, ap);
    va_end(ap);
}

void alert_appendf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vput(format, ap);
    va_end(ap);
}

void alert_setOutputHook(alert_output_fn hook) { st.printer.outputHook = hook; }
void alert_setSourceContext(alert_context_fn hook) { st.printer.contextHook = hook; }
