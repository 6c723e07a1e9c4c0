// File identification: what kind of file a path names, as a FileKind mask
// of group bits and one bit per exact extension, decided by the extension
// and, where extensions are shared or unknown, by the content. Also the
// file copy and append used by the manifest writer, and the two stream
// readers (NUL-terminated strings, object records) the content tests use.
// Nothing here reports a message: every test answers 0 or false.
#pragma once
#include <cstdint>
#include <cstdio>

typedef uint64_t FileKind;

inline constexpr FileKind FID_SOURCE = 0x1;
inline constexpr FileKind FID_C = 0x2;
inline constexpr FileKind FID_PREPROC = 0x4;
inline constexpr FileKind FID_ASM = 0x8;
inline constexpr FileKind FID_LIBRARY = 0x10;
inline constexpr FileKind FID_OBJECT = 0x20;
inline constexpr FileKind FID_PCODE = 0x40;
inline constexpr FileKind FID_IMAGE = 0x80;
inline constexpr FileKind FID_BINARY = 0x100;
inline constexpr FileKind FID_TEXT = 0x200;
inline constexpr FileKind FID_AUX = 0x400;
inline constexpr FileKind FID_HEADER = 0x800;
inline constexpr FileKind FID_MISSING = 0x1000;
inline constexpr FileKind FID_PCODE_LIB = 0x2000;
inline constexpr FileKind FID_OBJECT_LIB = 0x4000;
inline constexpr FileKind FID_ARCHIVE = 0x8000;
inline constexpr FileKind FID_OBJ_CONFIRMED = 0x10000;
inline constexpr FileKind FID_OBJ_UNCONFIRMED = 0x20000;
inline constexpr FileKind FID_EXT_PARQ = 0x40000;
inline constexpr FileKind FID_EXT_PRE = 0x80000;
inline constexpr FileKind FID_EXT_I = 0x100000;
inline constexpr FileKind FID_EXT_AS = 0x200000;
inline constexpr FileKind FID_EXT_ASM = 0x400000;
inline constexpr FileKind FID_EXT_S = 0x800000;
inline constexpr FileKind FID_EXT_HEX = 0x1000000;
inline constexpr FileKind FID_ELF = 0x2000000;
inline constexpr FileKind FID_EXT_COF = 0x4000000;
inline constexpr FileKind FID_EXT_LKR = 0x8000000;
inline constexpr FileKind FID_EXT_INI = 0x10000000;
inline constexpr FileKind FID_EXT_CFGMAP = 0x20000000;
inline constexpr FileKind FID_EXT_CFGDATA = 0x40000000;
inline constexpr FileKind FID_EXT_CMF = 0x80000000;
inline constexpr FileKind FID_EXT_SYM = 0x100000000;
inline constexpr FileKind FID_EXT_SDB = 0x200000000;
inline constexpr FileKind FID_EXT_DEP = 0x400000000;
inline constexpr FileKind FID_EXT_INC = 0x800000000;
inline constexpr FileKind FID_EXT_MAP = 0x1000000000;
inline constexpr FileKind FID_EXT_HXL = 0x2000000000;
inline constexpr FileKind FID_EXT_SX = 0x4000000000;
inline constexpr FileKind FID_EXT_CRF = 0x8000000000;
inline constexpr FileKind FID_EXT_LST = 0x10000000000;
inline constexpr FileKind FID_EXT_RLF = 0x20000000000;
inline constexpr FileKind FID_EXT_DMP = 0x40000000000;
inline constexpr FileKind FID_EXT_USB = 0x80000000000;
inline constexpr FileKind FID_EXT_XML = 0x100000000000;
inline constexpr FileKind FID_EXT_QVTAPP = 0x200000000000;
inline constexpr FileKind FID_ELF_ZOR = 0x400000000000;
inline constexpr FileKind FID_ELF_VEXA = 0x800000000000;
inline constexpr FileKind FID_ELF_MIREL = 0x1000000000000;
inline constexpr FileKind FID_ELF_MIPS = 0x2000000000000;
inline constexpr FileKind FID_ELF_ARM = 0x4000000000000;
inline constexpr FileKind FID_EXT_H = 0x8000000000000;
inline constexpr FileKind FID_METADATA = 0x10000000000000;

// Whole values that callers test.
inline constexpr FileKind FID_KIND_OBJECT = 0x10020;  // confirmed object module
inline constexpr FileKind FID_KIND_OBJECT_LIB = 0x4010;
inline constexpr FileKind FID_KIND_PCODE_LIB = 0x2010;
inline constexpr FileKind FID_KIND_MIXED_LIB = 0x6010;
inline constexpr FileKind FID_KIND_ELF = 0x2000180;  // any 32-bit ELF file
inline constexpr FileKind FID_KIND_METADATA = 0x10000000000500;

// Kind of a path: the extension first, the content where needed;
// FID_MISSING added when the path does not exist (always set for c, usb).
FileKind fileid(const char* path);
// Kind from the content alone; 0 when not recognised.
FileKind scan(const char* path);
// ELF mask of a 32-bit ELF file, else 0.
FileKind which_elf(const char* path);
bool fileid_is_elf(const char* path);
// 0 not a library, 1 object modules only, 2 p-code modules only, 3 both.
int fileid_is_library(const char* path);
bool fileid_is_obj(const char* path);       // named obj or o, reads as an object module
bool fileid_is_obj_fp(FILE* fp);            // from the current position
bool fileid_is_parq(const char* path);      // named parq or o, holds p-code
bool fileid_is_parq_fp(FILE* fp);           // begins with the p-code signature
bool fileid_is_metadata(const char* path);  // reads as a program metadata file
bool fileid_is_asm_fid(FileKind kind);
bool fileid_is_asm(const char* path);
bool fileid_is_c_fid(FileKind kind);
bool fileid_is_c(const char* path);
bool fileid_match(FileKind kind, FileKind wanted);  // every wanted bit set
// The word of the list (split at ',', ';' and ':') equal to the path's
// extension, compared case-sensitively (interned), or null.
const char* valid_ext(const char* path, const char* list);

// Interned NUL-terminated string from the stream (a string cut by the end
// of the stream is returned as read); null above 31,999 characters or at
// the end of the stream.
const char* getString(FILE* fp);
// Reads one object-file record (type 1..23, body at most 512 bytes, body
// complete); its type is then getrec_type().
bool getrec(FILE* fp);
int getrec_type();

// 1 on success, 0 on failure. The destination must not be the source (by
// name or by device and inode).
int copyfile_helper(const char* src, const char* dst, int append);
int copyfile(const char* src, const char* dst);
int appendfile(const char* dst, const char* src);  // note the order
