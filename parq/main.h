// The parser's main routine: command line and options, the input, output
// and temporary files, the top-level loop, the assembly of the output file
// with its string part, and the exit and signal routines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "emit.h"
#include "lex.h"
#include "qualif.h"
#include "sym.h"
#include "settings.h"
#include "stmt.h"
#include "depth.h"
#include "decl.h"
#include "program.h"
#include "pragma.h"
#include "config.h"
#include "printf_check.h"
#include "irq.h"
#include "attrib.h"

// The run: the files the main routine opened and what its exit and signal
// routines must undo. parq_main makes one for each run and hands it to its
// steps (the option rows included).
struct MainState {
    ParqSettings set;              // the run's settings; `ls.set` points here while it runs
    QualState quals;               // its qualifier table (`ls.quals`), -Q's rows and the built-in ones
    EmitState writer;              // its p-code writer (`ls.writer`); the streams are opened and closed here
    SymState syms;                 // its symbol table (`ls.syms`) and the store of its records
    StmtState stmts;               // its statement reader's record (`ls.stmts`)
    DepthState depths;  // its nesting counter (`ls.depths`)
    DeclState decl;  // its declaration reader's record (`ls.decl`)
    ProgramState program;  // its file level's record (`ls.program`)
    PragmaState pragmas;  // its pragmas' record (`ls.pragmas`)
    ConfigState config;   // its configuration macro map (`ls.config`), read by --cfgmap
    FormatScanner printf_scan;  // its printf format scanner (`ls.printf_scan`)
    IrqState irq;  // its interrupt sources (--irq, --ivtbase) and specifiers (`ls.irq`)
    AttribState attrib;  // its attribute specs (-T), instances and sections (`ls.attrib`)
    // The lexer's record, handed down the readers as their first parameter;
    // bound to the four above while the run lasts.
    LexState lex;
    std::string size_list;         // -Z, taken once every option is known
    bool size_list_given = false;  // -Z was given
    std::string udf_file;          // --udf: the information page
    std::string string_path;       // the string temporary file
    std::string body_path;         // the body temporary file
    bool string_open = false;      // the string file is open
    bool body_open = false;        // the body file is open
    // Copies of the temporary paths for the signal handler, which may not
    // allocate: plain arrays filled before the handler is installed.
    char sig_string_path[4096] = {};
    char sig_body_path[4096] = {};
    bool in_cleanup = false;             // the exit routine has begun
    std::vector<std::string> file_args;  // input, output and string file names
    std::string command_file;            // the argument file, when the words came from one
    std::string proto_wanted;            // -P / -p: made once the inputs are known
    std::vector<std::string> g_pragmas;  // -G texts, handled once the output streams are open
    char inbuf[4096] = {};               // buffer of the input stream
    char copy_block[32768] = {};         // the body is copied behind the declarations through this
    char body_buffer[65536] = {};        // the buffer of the body file while it is written
};
int parq_main(int argc, char** argv);
// Binds the run's lexer to the run's other records; done before the
// options are read, and a reset of the lexer keeps the bindings.
void parq_bind(MainState& run);
void parq_cleanup();
void parq_interrupt(int sig);
void parse_translation_unit(LexState& ls);

// One option word, into the settings and `run`; returns false for an
// unknown option (message 168 raised).
bool parq_option(MainState& run, const char* arg);
// Settings that take effect once all options are read (-N clamp, -Z).
void parq_finish_options(MainState& run);

// The string part: reads the entries of the string file and writes the "[a"
// records of the referenced ones, sorted and with their tails shared.
void write_string_part(LexState& ls, FILE* strings, const char* strings_path, FILE* out);
