// Message engine: first cut. Reports print their number; the fatal numbers
// of the support library end the program through cleanup. The catalogue,
// overrides and line formats follow.
#include "alert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
unsigned g_errors, g_warnings, g_limit = 20;
int g_level;
alert_prehook_fn g_prehook;
alert_output_fn g_outhook;

bool is_fatal(unsigned n) { return n == 4 || n == 141 || n == 296 || n == 919 || n == 1058 || n == 1503; }

void deliver(const char* line) {
    if (g_outhook) g_outhook(line);
    else { std::fputs(line, stderr); std::fflush(stderr); }
}
[[noreturn]] void die() { cleanup(1); std::exit(1); }
}

int alert_vraise(unsigned number, va_list) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%u) message %u\n", number, number);
    if (g_prehook) g_prehook();
    deliver(buf);
    if (is_fatal(number)) die();
    ++g_errors;
    return 1;
}
int alert_raise(unsigned number, ...) { va_list ap; va_start(ap, number); int r = alert_vraise(number, ap); va_end(ap); return r; }
int alert_raiseNoLine(unsigned number, ...) { va_list ap; va_start(ap, number); int r = alert_vraise(number, ap); va_end(ap); return r; }
int alert_vraiseOnce(unsigned number, va_list ap) { return alert_vraise(number, ap); }
int alert_raiseOnce(unsigned number, ...) { va_list ap; va_start(ap, number); int r = alert_vraise(number, ap); va_end(ap); return r; }
int alert_vraiseOnceNoLine(unsigned number, va_list ap) { return alert_vraise(number, ap); }
int alert_raiseOnceNoLine(unsigned number, ...) { va_list ap; va_start(ap, number); int r = alert_vraise(number, ap); va_end(ap); return r; }
int alert_vtyped(unsigned, const char* type, const char* format, va_list ap) {
    alert_vprintf(format, ap);
    if (type && (*type == 'F' || *type == 'f')) die();
    return 1;
}
int alert_typed(unsigned number, const char* type, const char* format, ...) { va_list ap; va_start(ap, format); int r = alert_vtyped(number, type, format, ap); va_end(ap); return r; }
int alert_typedf(const char* type, const char* format, ...) { va_list ap; va_start(ap, format); int r = alert_vtyped(0, type, format, ap); va_end(ap); return r; }

MessageRecord* alert_lookup(unsigned number) {
    auto* r = static_cast<MessageRecord*>(std::malloc(sizeof(MessageRecord)));
    *r = {is_fatal(number) ? ALERT_FATAL : ALERT_ERROR, number, "", 0};
    return r;
}
void alert_init() {}
int alert_loadMessageFile(const char*) { return 0; }
MessageTable* alert_parseMessageFiles(const char*) { return nullptr; }
const char* alert_messageFilePath() { return "en_msgs.txt"; }
const char* alert_messageFileName() { return nullptr; }
const char* alert_writeEmbeddedTable() { return nullptr; }
int alert_lastMsgAtLeast(unsigned) { return 0; }
std::size_t alert_tableCount(const MessageTable*) { return 0; }
void alert_setFormats(const char*, const char*, const char*) {}
void alert_setUseFormats(int) {}
void alert_setWarnAsError(int) {}
unsigned alert_setErrorLimit(unsigned n) { unsigned o = g_limit; g_limit = n; return o; }
int alert_setWarningLevel(int level) { int o = g_level; g_level = level; return o; }
void alert_setLocation(const char*, const uint32_t*, const char* const*, const char* const*) {}
void alert_setLocation(const char*, const int64_t*, const char* const*, const char* const*) {}
int alert_failed() { return g_errors != 0; }
unsigned alert_errorCount() { return g_errors; }
unsigned alert_warningCount() { return g_warnings; }
void alert_warningState(unsigned, int) {}
int alert_getOverride(unsigned) { return 0; }
void alert_disableList(const char*) {}
void alert_setPreHook(alert_prehook_fn hook) { g_prehook = hook; }
alert_prehook_fn alert_getPreHook() { return g_prehook; }
void alert_setOutputHook(alert_output_fn hook) { g_outhook = hook; }
void alert_setSourceContext(alert_context_fn) {}
void alert_print(unsigned number, int, const char*, va_list) { std::fprintf(stderr, "(%u)\n", number); }
void alert_vprintf(const char* format, va_list ap) {
    char buf[8192];
    std::vsnprintf(buf, sizeof buf - 1, format, ap);
    std::strcat(buf, "\n");
    deliver(buf);
}
void alert_printf(const char* format, ...) { va_list ap; va_start(ap, format); alert_vprintf(format, ap); va_end(ap); }
void alert_appendf(const char*, ...) {}
int lang_fromName(const char*) { return 255; }
const char* lang_code(int id) { return id == 7 ? "de" : id == 12 ? "fr" : "en"; }
int lang_default() { return 9; }
