// Message engine: the numbered message catalogue, per-number overrides,
// warning levels, once-per-location filtering, error counting and limits,
// and the line printer that builds and delivers each diagnostic line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "alertprint.h"

// ---------------------------------------------------------------------------
// What every program linking this library must define in its main module
// (unit-test programs included):
//
//   void cleanup(int status);
//       The program's exit routine. The engine calls it with status 1 after a
//       fatal message and after the "too many errors" line; when it returns,
//       the engine ends the process with status 1 itself. It must not raise
//       a fatal message. What each program's cleanup does:
//       - passes (aszor, stowr, dump, burnix, weavel) and the front ends
//         (qvt-cc, zor-as, qvt-ar, sanctor): their own last steps (stowr
//         closes, packages and removes its temporary library; burnix packages
//         and removes its temporary outputs; the front ends trace an entry
//         record "cleanup", sanctor also "Exiting with status code %d"), then
//         qvdebug_finish, then end the process with `status`, the registered
//         temporary files being removed by the exit handler; never return;
//       - parq closes standard input and output and its output streams,
//         packages and removes its temporary output and cross-reference
//         files, calls qvdebug_finish, and returns;
//       - qvt traces the entry record, calls qvdebug_finish, and returns.
//
//   const char* component_name = "driver";
//       The program's own word: printed for %a in line formats, in the
//       version banner and in trace file names ("assembler", "driver",
//       "parser", "preprocessor", "librarian", "qvt-cc", ...).
//
// Optional program hooks are registered at start-up: alert_setPreHook,
// alert_setOutputHook, and alert_setSourceContext (parq registers its
// print_source_context(line text, file name) there: it prints the file
// header and the numbered source line on standard error, once per line,
// before the caret line that the printer then builds).
// ---------------------------------------------------------------------------
void cleanup(int status);
extern const char* component_name;

// Kinds of a catalogue entry.
enum : uint32_t {
    ALERT_MALFORMED = 0,  // type field of the catalogue line was not understood
    ALERT_FATAL = 1,
    ALERT_MESSAGE = 2,
    ALERT_ERROR = 3,
    ALERT_WARNING = 4,
    ALERT_SUPPRESSED = 5,  // only ever set by an override
};

// One catalogue entry. `text` is interned and never freed.
struct MessageRecord {
    uint32_t kind;
    uint32_t number;
    const char* text;
    int32_t level;  // meaningful for ALERT_WARNING only
};

// A loaded catalogue: records indexed by message number (absent numbers null).
struct MessageTable;

// Override states (alert_warningState operations 0..4) and stack operations.
enum : int {
    ALERT_OVR_NONE = 0,
    ALERT_OVR_DISABLE = 1,        // warning/message suppressed; errors, fatals kept
    ALERT_OVR_ERROR_AS_WARN = 2,  // error shown as a warning at the current level
    ALERT_OVR_WARN_AS_ERROR = 3,
    ALERT_OVR_SUPPRESS = 4,  // everything but fatal messages suppressed
    ALERT_OVR_PUSH = 5,
    ALERT_OVR_POP = 6,
    ALERT_OVR_DISABLE_ALL = 7,  // state 1 for every warning and message
    ALERT_OVR_CLEAR = 8,
};

// ---- reporting ------------------------------------------------------------
// Each returns 1 when the line was printed, 0 when it was dropped.
int alert_raise(unsigned number, ...);
int alert_vraise(unsigned number, va_list ap);
int alert_raiseNoLine(unsigned number, ...);
int alert_raiseOnce(unsigned number, ...);
int alert_vraiseOnce(unsigned number, va_list ap);
int alert_raiseOnceNoLine(unsigned number, ...);
int alert_vraiseOnceNoLine(unsigned number, va_list ap);
// A fatal message: raised like alert_raise, and the program ends through
// cleanup even where an override or a message file made the number milder.
// Use it only with numbers that the catalogue gives kind F (the catalogue
// test checks every call site).
[[noreturn]] void alert_fatal(unsigned number, ...);
[[noreturn]] void alert_vfatal(unsigned number, va_list ap);
// A text that is not in the catalogue, with an explicit type: "F", "E", "M"
// (either case) or a warning level such as "-1" or "3".
int alert_typed(unsigned number, const char* type, const char* format, ...) __attribute__((format(printf, 3, 4)));
int alert_vtyped(unsigned number, const char* type, const char* format, va_list ap);
// alert_typed with number 0, running the pre-report hook first.
int alert_typedf(const char* type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- catalogue ------------------------------------------------------------
// A new copy of the entry with the top override frame applied; free() it.
MessageRecord* alert_lookup(unsigned number);
void alert_init();
int alert_loadMessageFile(const char* path);
MessageTable* alert_parseMessageFiles(const char* path);
const char* alert_messageFilePath();
const char* alert_messageFileName();
const char* alert_writeEmbeddedTable();
int alert_lastMsgAtLeast(unsigned n);
// Number of entries of a table (null: the current table).
std::size_t alert_tableCount(const MessageTable* table);
// Whether two printf templates consume the same arguments in the same order
// (a text read from a message file replaces a built-in text only then).
bool alert_sameConversions(const char* a, const char* b);

// ---- settings -------------------------------------------------------------
void alert_setFormats(const char* error, const char* warning, const char* message);
void alert_setUseFormats(int flag);
void alert_setWarnAsError(int flag);
unsigned alert_setErrorLimit(unsigned n);
int alert_setWarningLevel(int level);
// Where %f, %l and %c are read at print time. Any pointer may be null; an
// empty file name counts as none. The line number is read as unsigned 32-bit,
// or as signed 64-bit through the second form (the assembler's counter).
void alert_setLocation(const char* file, const uint32_t* line, const char* const* lineStart,
                       const char* const* position);
void alert_setLocation(const char* file, const int64_t* line, const char* const* lineStart,
                       const char* const* position);
int alert_failed();
// A program's exit status once its standard output has taken everything
// printed: a write that failed there is error 413 and turns a status of 0
// into 1 (a listing, a report or a version text lost on a full disk or a
// closed pipe is no success).
int alert_stdoutStatus(int status);
unsigned alert_errorCount();
unsigned alert_warningCount();
// The engine and its printer as in a fresh program: nothing counted, no
// catalogue loaded, no overrides, once keys, hooks or formats (tests).
void alert_reset();

// ---- overrides ------------------------------------------------------------
void alert_warningState(unsigned number, int operation);
int alert_getOverride(unsigned number);
void alert_disableList(const char* text);

// ---- hooks ----------------------------------------------------------------
// The pre-report hook runs before each report is printed (programs refresh
// the location with it). The output hook (alertprint.h) takes finished lines
// instead of standard error; alert_setSourceContext (alertprint.h) turns on
// the source-line form: errors and warnings whose registered position lies
// inside the line text call the hook, then print a caret line.
typedef void (*alert_prehook_fn)();
void alert_setPreHook(alert_prehook_fn hook);
alert_prehook_fn alert_getPreHook();

// ---- languages ------------------------------------------------------------
int lang_fromName(const char* name);
const char* lang_code(int id);
int lang_default();
