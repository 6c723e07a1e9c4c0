// Trace facility: --qvdebug= settings, the trace file and its records, the
// package zip, assertion modes, the debugger hand-off and the settings a
// program passes on to the programs it runs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Vector;

// Flag bits of the settings.
enum : uint64_t { QVDEBUG_ON = 0x1, QVDEBUG_SDB = 0x2, QVDEBUG_DWARF = 0x4, QVDEBUG_ALERTS = 0x8, QVDEBUG_ADT = 0x10 };

enum DebugCaller { DBC_QVT = 0, DBC_DRIVER = 1 };

// The flag word: 0 while tracing is off. Other modules trace only when it
// is not 0.
uint64_t qvdebug_flags(void);

void qvdebug_parseOptions(const char* text);
char* qvdebug_childOption(DebugCaller caller, const char* child);  // new string or null
void qvdebug_setDriverName(const char* name);
void qvdebug_traceArgs(Vector* args);
void qvdebug_traceArgv(int argc, char* const argv[]);
// The words of a pass as one argument line, behind `first` (the command
// file's word; left out when null).
void qvdebug_traceWords(const char* first, const std::vector<std::string>& words);

void tracef(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void trace(const char* file, int line, const char* text);
void qvdebug_enter(const char* file, int line, const char* func, const char* fmt, ...);
void qvdebug_exit(const char* file, int line, const char* func, const char* fmt, ...);
void qvdebug_hexdump(const char* name, const void* addr, size_t size, unsigned perRow, int chars, const char* file,
                     int line);
void qvdebug_tracePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void qvdebug_traceVprintf(const char* fmt, va_list ap);
void qvdebug_traceLine(const char* text);
void qvdebug_alert(const char* line);
int qvdebug_alertFrom(int (*report)(unsigned, va_list), const char* file, int line, unsigned number, ...);
void db_assert(const char* cond, const char* file, int line);
void qvdebug_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void qvdebug_zipAdd(const char* path, const char* comment);
void qvdebug_zipAddFile(const char* path);
// argv: null-terminated, element 0 the program name; may be null.
int qvdebug_runDebugger(const char* path, char* const argv[], int force);
void qvdebug_finish(void);
const char* qvdebug_outPath(void);

void qvdebug_indent(void);
void qvdebug_outdent(void);
void qvdebug_setIndentLevel(uint32_t level);
uint32_t qvdebug_indentLevel(void);
void qvdebug_setIndentWidth(uint32_t width);
uint32_t qvdebug_indentWidth(void);
uint32_t qvdebug_indentColumns(void);
uint32_t qvdebug_traceWidth(void);
void qvdebug_setTraceWidth(uint32_t width);

// Source-located trace calls; each does nothing while tracing is off.
// QV_ENTER and QV_EXIT take a format (or nullptr) after the function name.
#define QV_TRACEF(...)                                                                                                 \
    do {                                                                                                               \
        if (qvdebug_flags()) tracef(__FILE__, __LINE__, __VA_ARGS__);                                                  \
    } while (0)
#define QV_ENTER(func, ...)                                                                                            \
    do {                                                                                                               \
        if (qvdebug_flags()) qvdebug_enter(__FILE__, __LINE__, func, __VA_ARGS__);                                     \
    } while (0)
#define QV_EXIT(func, ...)                                                                                             \
    do {                                                                                                               \
        if (qvdebug_flags()) qvdebug_exit(__FILE__, __LINE__, func, __VA_ARGS__);                                      \
    } while (0)
#define DB_ASSERT(cond)                                                                                                \
    do {                                                                                                               \
        if (!(cond)) db_assert(#cond, __FILE__, __LINE__);                                                             \
    } while (0)

// The debugger used by qvdebug_runDebugger ("/usr/bin/lldb"); tests point it
// at a stand-in. Setting it makes the next run check for it again.
void qvdebug_setDebuggerPath(const char* path);
// The text of the debugger's command file.
extern const char qvdebug_debuggerCommands[];
