// Installation manifest: the text list of the SHA-256 digest of every file
// under a directory, one line "<hex> *<path>" per file; its writer, reader
// and verifier (the functions keep the shahash_ names their callers use).
#pragma once
#include <cstdint>

struct Vector;

// One line of a digest list: interned texts.
struct ShaListEntry {
    const char* hex;
    const char* path;
};

// Platform-flag bit that makes the listed paths use "\\" separators.
inline constexpr uint32_t SHAHASH_BACKSLASH_PATHS = 0x10000;

// Walks `dir` and appends a new ShaListEntry for every regular file (or
// link to one) below it, the listed path being `prefix`, the separator and
// the path below `dir`. A link to a directory is walked as the directory,
// each directory (device and inode) once, under the first name reached. A
// file that cannot be read ends the program (shahash_cannotOpen).
void process_dir(uint32_t osFlags, Vector* entries, const char* dir, const char* prefix);
// Writes the manifest of `dir` to `out`; true when every write succeeded.
// The output file itself is never listed.
bool shahash_writeList(uint32_t osFlags, const char* dir, const char* out);
bool shahash_writeListDefault(const char* dir, const char* out);
// The files the manifest of `dir` lists, in the same order, without their
// digests: a new vector of ShaListEntry whose hex is null (fill it in, then
// write with shahash_writeEntries); `opened`, when given, gets the path to
// read each file by. `out` is left out as by the writer.
Vector* shahash_listFiles(uint32_t osFlags, const char* dir, const char* out, Vector* opened);
// Writes one manifest line per entry to `out`, through a temporary file;
// false when a write fails or an entry has no digest.
bool shahash_writeEntries(Vector* entries, const char* out);
// The list as a new vector of ShaListEntry (free with shahash_freeList),
// paths joined to `base` when given; null when the file cannot be opened,
// is empty or has a line without a blank.
Vector* shahash_readList(const char* listPath, const char* base);
void shahash_freeList(Vector* list);
// 1 when `path` names a readable file whose hex SHA-256 equals `hex`
// exactly, else 0.
int shahash_checkFile(const char* hex, const char* path);
// 1 when every line of the list names an existing file whose digest
// matches (paths taken relative to `dir` when given), else 0.
int shahash_verifyListFile(const char* dir, const char* listPath);
