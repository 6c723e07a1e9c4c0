// Path registry: the directories of the path kinds (bin, lib, dat, include,
// sources, ...) below the installation, per-kind overrides and the name of
// the standard C library appended to the library, source and include paths.
#pragma once

enum {
    REG_BASE = 0,
    REG_BIN = 1,
    REG_LIB = 2,
    REG_HELP = 3,
    REG_INC = 4,
    REG_DAT = 5,
    REG_SRC = 6,
    REG_RESOURCES = 7,
    REG_DOCS = 8,
    REG_CINC = 10
};

void reg_set_c_stdlib(const char* name);
const char* reg_get_c_stdlib(void);
// Forgets the standard library's name and every override (tests).
void reg_reset();
int reg_set_path(int kind, const char* dir);
int reg_clear_path(int kind);
// Results are interned strings (never freed), or null.
const char* reg_instdir(int kind);
const char* reg_create_path(const char* base, int kind);
const char* reg_mkpath(int kind, const char* name);
int reg_saveInstdir(const char* path);
