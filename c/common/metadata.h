// Program metadata: the facts about a compiled program that the code
// generator writes and the drivers read (named attributes, functions with
// their stack use, the call graph, interrupt levels and their roots). The
// object and its file form are common/mdfile's; this module holds the
// accessors, the call-graph walks and the text dump.
#pragma once
#include <cstdint>
#include <cstdio>

#include "mdfile.h"

struct Vector;

// General attributes that the code generator writes and the drivers read
// (a missing one reads as 0).
inline constexpr const char* MD_ANY_REENT = "any_reent___";
inline constexpr const char* MD_ANY_MINKVG = "any_minkvg___";
inline constexpr const char* MD_ANY_INDIR_CALLS = "any_indir_calls___";
inline constexpr const char* MD_ANY_DUPLICATES = "any_duplicates___";
inline constexpr const char* MD_ANY_LONGLONGS = "any_longlongs___";
inline constexpr const char* MD_ANY_ERRATA = "any_errata___";
inline constexpr const char* MD_ANY_SETJMP = "any_setjmp___";
inline constexpr const char* MD_ANY_RESETBITS = "any_resetbits___";
inline constexpr const char* MD_ANY_STACKCALL = "any_stackcall___";
inline constexpr const char* MD_ANY_EEPROM_READ = "any_eeprom_read___";
inline constexpr const char* MD_ANY_EEPROM_WRITE = "any_eeprom_write___";
inline constexpr const char* MD_ANY_INTERRUPTS = "any_interrupts___";
inline constexpr const char* MD_ANY_ADDRQUAL = "any_addrqual___";

// ---- text dump ----------------------------------------------------------------
bool md_dump(Metadata* md, FILE* out);

// ---- attributes -------------------------------------------------------------
// A name already present keeps its first value; the call still succeeds.
bool md_setGenAttr(Metadata* md, const char* name, uint64_t value);
bool md_setPrintfAttr(Metadata* md, const char* name, uint64_t value);
uint64_t md_getGenAttr(Metadata* md, const char* name);  // 0 when absent
uint64_t md_getPrintfAttr(Metadata* md, const char* name);
bool md_hasGenAttr(Metadata* md, const char* name);
bool md_hasPrintfAttr(Metadata* md, const char* name);
uint32_t md_genAttrCount(const Metadata* md);
uint32_t md_printfAttrCount(const Metadata* md);
// New vector of the printf attribute names (interned), in table order.
Vector* md_printfAttrNames(Metadata* md);

// Named general attributes set by the drivers.
bool md_setStbisypw(Metadata* md, uint32_t v);
uint32_t md_getStbisypw(Metadata* md);  // 9 when absent
bool md_hasStbisypw(Metadata* md);
bool md_setStkopt(Metadata* md, uint32_t v);
uint32_t md_getStkopt(Metadata* md);
bool md_hasStkopt(Metadata* md);
bool md_setStkguideopt(Metadata* md, uint32_t v);
uint32_t md_getStkguideopt(Metadata* md);
bool md_hasStkguideopt(Metadata* md);
bool md_setOptimlevel(Metadata* md, uint32_t v);
int8_t md_getOptimlevel(Metadata* md);  // the low byte, signed
bool md_hasOptimlevel(Metadata* md);
bool md_setDebuggerHwstk(Metadata* md, uint32_t v);
uint32_t md_getDebuggerHwstk(Metadata* md);
bool md_hasDebuggerHwstk(Metadata* md);
bool md_setHwstkSize(Metadata* md, uint32_t v);
uint32_t md_getHwstkSize(Metadata* md);
bool md_hasHwstkSize(Metadata* md);

// ---- functions ----------------------------------------------------------------
MdFunction* md_addFunction(Metadata* md, const char* key);
MdFunction* md_findFunction(Metadata* md, const char* key);
bool md_hasFunction(Metadata* md, const char* key);
MdFunction* md_functionAt(Metadata* md, uint32_t index);  // index 0 = id 1
uint32_t md_functionCount(const Metadata* md);

uint32_t md_functionId(Metadata* md, const MdFunction* f);
const char* md_functionKey(Metadata* md, const MdFunction* f);
bool md_functionSetName(Metadata* md, MdFunction* f, const char* name);
const char* md_functionName(Metadata* md, const MdFunction* f);
bool md_functionSetSource(Metadata* md, MdFunction* f, const char* file, uint32_t line);
const char* md_functionSourceFile(Metadata* md, const MdFunction* f);
uint32_t md_functionSourceLine(Metadata* md, const MdFunction* f);
bool md_functionSetIntLevels(Metadata* md, MdFunction* f, uint32_t mask);
uint32_t md_functionIntLevels(Metadata* md, const MdFunction* f);
bool md_functionIsReentrant(Metadata* md, const MdFunction* f);  // mask has several bits
bool md_functionSetExtern(Metadata* md, MdFunction* f, bool on);
bool md_functionIsExtern(Metadata* md, const MdFunction* f);
bool md_functionSetHwStack(Metadata* md, MdFunction* f, uint32_t levels);
uint32_t md_functionHwStack(Metadata* md, const MdFunction* f);
bool md_functionSetSwStack(Metadata* md, MdFunction* f, uint32_t bytes);
uint32_t md_functionSwStack(Metadata* md, const MdFunction* f);
bool md_functionSetUsesCstack(Metadata* md, MdFunction* f, bool on);
bool md_functionUsesCstack(Metadata* md, const MdFunction* f);
bool md_functionSetRecursive(Metadata* md, MdFunction* f, bool on);
bool md_functionIsRecursive(Metadata* md, const MdFunction* f);
bool md_functionSetHasExternCall(Metadata* md, MdFunction* f, bool on);
bool md_functionHasExternCall(Metadata* md, const MdFunction* f);
// A null duplicate clears it.
bool md_functionSetDuplicate(Metadata* md, MdFunction* f, MdFunction* dup);
MdFunction* md_functionDuplicate(Metadata* md, const MdFunction* f);

// New vectors of the matching functions, in id order.
Vector* md_cstackFunctions(Metadata* md);
Vector* md_noncstackFunctions(Metadata* md);
Vector* md_recursiveFunctions(Metadata* md);
Vector* md_externFunctions(Metadata* md);

// ---- callees --------------------------------------------------------------------
MdCallee* md_functionAddCallee(Metadata* md, MdFunction* caller, MdFunction* called);
MdCallee* md_functionCalleeAt(Metadata* md, const MdFunction* f, uint32_t index);
uint32_t md_functionCalleeCount(Metadata* md, const MdFunction* f);
uint32_t md_calleeId(Metadata* md, const MdCallee* c);
bool md_calleeSetArgCall(Metadata* md, MdCallee* c, bool on);
bool md_calleeArgCall(Metadata* md, const MdCallee* c);
bool md_calleeSetIndirect(Metadata* md, MdCallee* c, bool on);
bool md_calleeIndirect(Metadata* md, const MdCallee* c);
MdFunction* md_calleeFunction(Metadata* md, const MdCallee* c);  // the called function
MdFunction* md_callerFunction(Metadata* md, const MdCallee* c);  // the calling function

// Depth-first walk of the call graph. The callback sees every callee record
// of a function (in order, with the function's depth) before the walk goes
// down; returning false stops the whole walk. Each function is entered once.
// The walks return false when a callback stopped them.
typedef bool (*MdWalkFn)(Metadata* md, MdCallee* callee, uint32_t depth, void* user);
bool md_functionWalkCallees(Metadata* md, MdFunction* f, MdWalkFn fn, void* user);

// ---- interrupt levels and roots -------------------------------------------------
MdIntLevel* md_addIntLevel(Metadata* md, uint32_t mask);   // exactly one bit
MdIntLevel* md_findIntLevel(Metadata* md, uint32_t mask);  // slot of the lowest bit
bool md_hasIntLevels(Metadata* md, uint32_t mask);
MdIntLevel* md_intLevelAt(Metadata* md, uint32_t slot);  // null for an empty slot
uint32_t md_intLevelCount(const Metadata* md);           // number of slots
uint32_t md_intLevelId(Metadata* md, const MdIntLevel* l);
bool md_intLevelSetName(Metadata* md, MdIntLevel* l, const char* name);
const char* md_intLevelName(Metadata* md, const MdIntLevel* l);
uint32_t md_intLevelMask(Metadata* md, const MdIntLevel* l);
uint32_t md_intLevelHwStack(Metadata* md, const MdIntLevel* l);
uint32_t md_intLevelSwStack(Metadata* md, const MdIntLevel* l);
bool md_intLevelSetSwAlloc(Metadata* md, MdIntLevel* l, uint32_t bytes);
uint32_t md_intLevelSwAlloc(Metadata* md, const MdIntLevel* l);
uint32_t md_totalIntHwStack(Metadata* md);

MdRoot* md_intLevelAddRoot(Metadata* md, MdIntLevel* l, MdFunction* f);
uint32_t md_intLevelRootCount(Metadata* md, const MdIntLevel* l);
MdRoot* md_intLevelRootAt(Metadata* md, const MdIntLevel* l, uint32_t index);
uint32_t md_rootId(Metadata* md, const MdRoot* r);
MdIntLevel* md_rootIntLevel(Metadata* md, const MdRoot* r);
MdFunction* md_rootFunction(Metadata* md, const MdRoot* r);
// Also raise the level's "used" figure to at least the value.
bool md_rootSetHwStack(Metadata* md, MdRoot* r, uint32_t levels);
bool md_rootSetSwStack(Metadata* md, MdRoot* r, uint32_t bytes);
uint32_t md_rootHwStack(Metadata* md, const MdRoot* r);
uint32_t md_rootSwStack(Metadata* md, const MdRoot* r);

bool md_rootWalk(Metadata* md, MdRoot* r, MdWalkFn fn, void* user);
bool md_intLevelWalk(Metadata* md, MdIntLevel* l, MdWalkFn fn, void* user);
bool md_walkAllRoots(Metadata* md, MdWalkFn fn, void* user);
