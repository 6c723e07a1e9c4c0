// Bodies of the object records: one decoder per record type (lists are read
// entry by entry through a cursor) and one encoder per body or entry. The
// decoders check every field against the body they were given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objrec.h"

// PSECT flag bits.
enum : uint16_t {
    OBJ_PS_GLOBAL = 0x10,
    OBJ_PS_PURE = 0x20,
    OBJ_PS_OVRLD = 0x40,
    OBJ_PS_ABS = 0x80,
    OBJ_PS_BIGSEG = 0x100,
    OBJ_PS_BASEPAGE = 0x200,
    OBJ_PS_BITSEG = 0x400,
    OBJ_PS_INPAGE = 0x800,
    OBJ_PS_NOTE = 0x1000,
};
// Names of the PSECT flag bits from bit 4 up (9 names).
extern const char* const objbody_psectFlagNames[9];

// SYM flags: bits 0..3 the type, bit 4 GLOBAL.
enum : uint16_t { OBJ_SYM_GLOBAL = 0x10, OBJ_SYM_TYPEMASK = 0x0F };
enum ObjSymType : uint8_t {
    OBJ_ST_PLAIN = 0,
    OBJ_ST_STACK = 1,
    OBJ_ST_COMM = 2,
    OBJ_ST_REG = 3,
    OBJ_ST_LINENO = 4,
    OBJ_ST_FILNAM = 5,
    OBJ_ST_EXTERN = 6,
    OBJ_ST_LOCAL = 7,
    OBJ_ST_REDIRECT = 8,
};
// Names of symbol types 0..8 ("" for type 0).
extern const char* const objbody_symTypeNames[9];

// RELOC kind (high nibble of the kind/size byte).
enum ObjRelKind : uint8_t {
    OBJ_RABS = 0,
    OBJ_RPSECT = 1,
    OBJ_RNAME = 2,
    OBJ_COMPLEX = 3,
    OBJ_RRABS = 4,
    OBJ_RRPSECT = 5,
    OBJ_RRNAME = 6,
    OBJ_RCOMPLEX = 7,
    OBJ_RSABS = 8,
    OBJ_RSPSECT = 9,
    OBJ_RSNAME = 10,
    OBJ_RKIND11 = 11,
    OBJ_RBITS_RABS = 12,
    OBJ_RBITS_RPSECT = 13,
    OBJ_RBITS_RNAME = 14,
    OBJ_RBITS_COMPLEX = 15,
};
extern const char* const objbody_relocKindNames[16];
constexpr uint8_t OBJ_RANGE_CHECK = 0x30;  // COMPLEX, size 0
inline bool objbody_isComplexKind(int kind) { return kind == 3 || kind == 7 || kind == 15; }

// FNINFO entry kinds.
enum ObjFnKind : uint8_t {
    OBJ_FNCALL = 1,
    OBJ_FNARG = 2,
    OBJ_FNINDIR = 3,
    OBJ_FNADDR = 4,
    OBJ_FNSIZE = 5,
    OBJ_FNROOT = 6,
    OBJ_FNINDARG = 7,
    OBJ_FNSIGARG = 8,
    OBJ_FNBREAK = 9,
};
// Names of FNINFO kinds 0..9 ("" for 0).
extern const char* const objbody_fnKindNames[10];

struct ObjText {
    uint32_t address;
    std::string_view psect;
    const uint8_t* data;
    size_t count;
};
struct ObjPsect {
    uint16_t flags;
    std::string_view name;
};
struct ObjReloc {
    uint16_t offset;
    uint8_t kindsize;
    std::string_view name;  // simple kinds
    const uint8_t* expr;    // complex kinds: the stream with its terminator
    size_t exprLen;
};
struct ObjSym {
    uint32_t value;
    uint16_t flags;
    uint16_t space;  // XSYM only
    std::string_view psect;
    std::string_view name;
};
struct ObjStart {
    uint32_t address;
    std::string_view psect;
};
struct ObjIdent {
    ObjOrder order;
    std::string_view machine;
    bool hasVersion;
    uint8_t major, minor;
};
struct ObjXpsect {
    uint32_t size;
    uint16_t reloc, sel;
    uint8_t space, delta, reserved, type;
    std::string_view name, cls, with;
    bool hasSel, hasType, hasSpace, hasDelta, hasClass, hasWith;
};
struct ObjSegment {
    uint32_t size, base;
    uint16_t selector, unused;
    uint32_t loadBase;
    std::string_view name;
};
struct ObjPsectLim {
    uint32_t limit;
    std::string_view name;
};
struct ObjPsectBound {
    uint8_t nameOffset;
    uint16_t flags;
    uint32_t start, end;
    uint8_t space, delta;
    std::string_view name, cls;
    bool hasClass;
};
struct ObjSignat {
    uint16_t signature;
    std::string_view name;
};
struct ObjFnInfo {
    uint8_t kind;
    std::string_view name1, name2;
    uint16_t signature;     // FNINDIR
    uint32_t size1, size2;  // FNSIZE
};
struct ObjFnConf {
    std::string_view psect, localPrefix, argPrefix;
    uint16_t extra;
};
struct ObjDabs {
    uint8_t space;
    uint32_t address, size;
    std::string_view name;
};
struct ObjListReloc {
    std::string_view rlf, lst;
};
struct ObjLrReloc {
    uint32_t value;
    uint8_t reserved, kindsize, width;
    const uint8_t* expr;
    size_t exprLen;
};

// Single-body decoders: false when the body is malformed.
bool objbody_text(const uint8_t* body, size_t len, const ObjOrder& o, ObjText* out);
bool objbody_psect(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsect* out);
bool objbody_start(const uint8_t* body, size_t len, const ObjOrder& o, ObjStart* out);
// IDENT: the maps and machine name; the version only when both bytes follow.
bool objbody_ident(const uint8_t* body, size_t len, ObjIdent* out);
// XPSECT fields are interpreted by the module's object code version.
bool objbody_xpsect(const uint8_t* body, size_t len, const ObjOrder& o, int major, int minor, ObjXpsect* out);
bool objbody_psectlim(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsectLim* out);
bool objbody_psectbound(const uint8_t* body, size_t len, const ObjOrder& o, ObjPsectBound* out);
bool objbody_fnconf(const uint8_t* body, size_t len, const ObjOrder& o, ObjFnConf* out);
bool objbody_listreloc(const uint8_t* body, size_t len, ObjListReloc* out);
bool objbody_lrreloc(const uint8_t* body, size_t len, const ObjOrder& o, ObjLrReloc* out);
// FNALIGN: the list number; the cursor is left at the first name.
bool objbody_fnalign(ObjCursor& c, uint16_t* list);

// List decoders: the next entry from the cursor. false at the end of the
// body (c.bad clear) or on a malformed entry (c.bad set).
bool objbody_relocNext(ObjCursor& c, ObjReloc* out);
bool objbody_symNext(ObjCursor& c, ObjSym* out);
bool objbody_xsymNext(ObjCursor& c, ObjSym* out);
bool objbody_segmentNext(ObjCursor& c, ObjSegment* out);
bool objbody_signatNext(ObjCursor& c, ObjSignat* out);
bool objbody_dabsNext(ObjCursor& c, ObjDabs* out);
// FNINFO: the entry's kind is always set; for kinds 0 and above 9 the entry
// cannot be delimited, the call returns false with c.bad clear and the
// cursor at the end.
bool objbody_fninfoNext(ObjCursor& c, ObjFnInfo* out);
bool objbody_fnalignNameNext(ObjCursor& c, std::string_view* name);

// Encoders: each appends one body or one list entry to `out`.
void objbody_putText(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t address, std::string_view psect,
                     const uint8_t* data, size_t n);
void objbody_putPsect(std::vector<uint8_t>& out, const ObjOrder& o, uint16_t flags, std::string_view name);
void objbody_putReloc(std::vector<uint8_t>& out, const ObjOrder& o, const ObjReloc& r);
void objbody_putSym(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSym& s);
void objbody_putXsym(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSym& s);
void objbody_putStart(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t address, std::string_view psect);
void objbody_putEnd(std::vector<uint8_t>& out);
void objbody_putIdent(std::vector<uint8_t>& out, const ObjOrder& maps, std::string_view machine, uint8_t major,
                      uint8_t minor);
void objbody_putXpsect(std::vector<uint8_t>& out, const ObjOrder& o, const ObjXpsect& x);
void objbody_putSegment(std::vector<uint8_t>& out, const ObjOrder& o, const ObjSegment& s);
void objbody_putPsectlim(std::vector<uint8_t>& out, const ObjOrder& o, uint32_t limit, std::string_view name);
void objbody_putPsectbound(std::vector<uint8_t>& out, const ObjOrder& o, const ObjPsectBound& b);
void objbody_putSignat(std::vector<uint8_t>& out, const ObjOrder& o, uint16_t signature, std::string_view name);
void objbody_putFninfo(std::vector<uint8_t>& out, const ObjOrder& o, const ObjFnInfo& f);
void objbody_putFnconf(std::vector<uint8_t>& out, const ObjOrder& o, const ObjFnConf& f);
void objbody_putDabs(std::vector<uint8_t>& out, const ObjOrder& o, const ObjDabs& d);
void objbody_putListreloc(std::vector<uint8_t>& out, std::string_view rlf, std::string_view lst);
void objbody_putLrreloc(std::vector<uint8_t>& out, const ObjOrder& o, const ObjLrReloc& r);

// Merges fnalign lists until no two share a name (lists that share one are
// joined into the earlier list, in order). Empty lists are kept.
std::vector<std::vector<std::string>> objbody_mergeAlignLists(std::vector<std::vector<std::string>> lists);
