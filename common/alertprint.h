// Message line printer: turns one report of the message engine into one line,
// in the plain form or through the error, warning and message line formats,
// and delivers it to the program's output hook or to standard error.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

typedef void (*alert_output_fn)(const char* line);
typedef void (*alert_context_fn)(const char* lineText, const char* fileName);

// Line formats used while the use-formats flag is on.
inline constexpr const char* ALERT_DEFAULT_ERR_FORMAT = "%f: %l: (%n) %s (error)";
inline constexpr const char* ALERT_DEFAULT_WARN_FORMAT = "%f: %l: (%n) %s (warning)";
inline constexpr const char* ALERT_DEFAULT_MSG_FORMAT = "%f: %l: %s";

// The environment variable in which a gcc-style front end leaves the name of
// the command the user ran; a formatted report with no place names it.
inline constexpr const char* ALERT_PROGRAM_VARIABLE = "OBC_PROGRAM";

// Printer state shared with the engine: formats, the registered source
// position (read at print time), and the per-report flags.
struct AlertPrinter {
    std::string errFormat = ALERT_DEFAULT_ERR_FORMAT;
    std::string warnFormat = ALERT_DEFAULT_WARN_FORMAT;
    std::string msgFormat = ALERT_DEFAULT_MSG_FORMAT;
    bool useFormats = false;
    const char* file = nullptr;
    const uint32_t* line32 = nullptr;
    const int64_t* line64 = nullptr;
    const char* const* lineStart = nullptr;
    const char* const* position = nullptr;
    bool noLine = false;  // set while a "no line" report is printed
    int savedErrno = 0;   // system error number at the start of the report
    alert_output_fn outputHook = nullptr;
    alert_context_fn contextHook = nullptr;
};

AlertPrinter& alertprint_state();
// Takes each format from its environment variable, else the program's
// default (when not null), else the built-in default.
void alertprint_loadFormats(const char* error, const char* warning, const char* message);
// Clears the line buffer.
void alertprint_clear();
// Built-in formats, no position, no hooks and an empty line (tests).
void alertprint_reset();

// Builds and delivers one report line; `kind` is a record kind (1 fatal,
// 2 message, 3 error, 4 warning, 0 malformed) or an explicit type letter.
void alert_print(unsigned number, int kind, const char* tmpl, va_list ap);
// A raw line: the formatted text and a line feed.
void alert_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void alert_vprintf(const char* format, va_list ap);
// Appends formatted text to the line buffer.
void alert_appendf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void alert_setOutputHook(alert_output_fn hook);
void alert_setSourceContext(alert_context_fn hook);
