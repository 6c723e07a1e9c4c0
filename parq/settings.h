// Settings of one run of the parser, set from the command line (and a few by
// pragmas) and read by every module (lexer keywords, writer forms, type
// sizes). The run's record owns them (`MainState::set`); the modules reach
// them through the lexer's binding, `ls.set`.
#pragma once

#include <cstdint>
#include <string>

struct ParqSettings {
    bool lean = true;               // --leanparq / --richparq
    bool shroud = false;            // --shroud
    bool lib = false;               // --lib: installation-relative names in markers
    bool constauto = false;         // --constauto
    bool bool_type = false;         // --bool
    bool long_long = false;         // -O, --longlong
    bool legacy_config = true;      // --legacy_config
    bool noproto_void = true;       // --no-prototype-is-void
    bool lextypes = false;          // --lextypes=on
    bool kvg = true;                // cleared by --minkvg
    bool minkvg = false;            // --minkvg: static objects get the __minkvg qualifier
    bool unsigned_char = false;     // -U
    bool bit_keywords = false;      // -B
    bool int24 = false;             // -J
    bool strict = false;            // -strict
    bool listing = false;           // -L
    bool source_lines = false;      // -S
    bool no_tail_share = false;     // -V
    bool mainexit = false;          // -M
    bool init_by_assign = false;    // -R
    bool builtins = false;          // -RI
    unsigned narrow_level = 0;      // count of -Y
    bool persistent_far = false;    // -F<text> other than -fp
    bool printf_records = false;    // -fp
    unsigned ident_len = 31;        // -N
    int msg_level = 0;              // -E
    bool init_copy_assign = false;  // -I=
    std::string proto_file;         // -P / -p
    bool proto_full = false;        // -p: with parameter lists
    std::string xref_file;          // -C
    std::string fipath;             // --fipath
    std::string udf;                // --udf
};

#include "cmode.h"
// Either of the two dialects of the former 18-family compiler.
inline constexpr uint32_t CMODE_TOVAN_ANY = CMODE_TOVAN | CMODE_TOVANE;
