// Program metadata file: the binary file beginning "!QVTMETA" that carries
// facts about a compiled program from the code generator to the drivers.
// This module makes and frees the object, reads a file into it and writes
// it back; every failure is a false/0 result and an error code kept in the
// object. The queries over the object are c/common/metadata's.
#pragma once
#include <cstdint>
#include <cstdio>

struct Metadata;
struct MdFunction;
struct MdCallee;
struct MdRoot;
struct MdIntLevel;

// Error codes (md_errorCode); md_strerror gives their texts.
enum MdError : uint32_t {
    MD_OK = 0,
    MD_ENULL = 1,
    MD_EEMPTY = 2,
    MD_ENOMEM = 3,
    MD_EHDR_MAGIC = 4,
    MD_EHDR_TITLE = 5,
    MD_EHDR_VERSION = 6,
    MD_EHDR_RESERVED = 7,
    MD_EGEN_MAGIC = 8,
    MD_EGEN_LIST = 9,
    MD_EPRF_MAGIC = 10,
    MD_EPRF_LIST = 11,
    MD_ELINE = 12,
    MD_ESTACK = 13,
    MD_ECIRCULAR = 14,
    MD_EFUN_MAGIC = 15,
    MD_EFUN_LIST = 16,
    MD_ECALLEE_NOFUNC = 17,
    MD_ECALLEE_NONE = 18,
    MD_ECALLEE_MAGIC = 19,
    MD_ECALLEE_LIST = 20,
    MD_EMASK = 21,
    MD_ELVL_MAGIC = 22,
    MD_ELVL_LIST = 23,
    MD_EROOT_NOFUNC = 24,
    MD_EROOT_MAGIC = 25,
    MD_EROOT_LIST = 26,
    MD_EFOREIGN = 27,
};

Metadata* md_new();
void md_destroy(Metadata* md);
// Reads a whole file into the object (emptied first). Every count and id is
// checked against the file; a bad file gives false and an error code.
bool md_read(Metadata* md, FILE* in);
bool md_write(Metadata* md, FILE* out);
uint32_t md_errorCode(const Metadata* md);  // 1 for a null object
const char* md_strerror(uint32_t code);     // "Unknown error" outside 0..27
void md_clearError(Metadata* md);
const char* md_title(const Metadata* md);  // the 128 title bytes (NUL-padded)
uint16_t md_versionMajor(const Metadata* md);
uint16_t md_versionMinor(const Metadata* md);
