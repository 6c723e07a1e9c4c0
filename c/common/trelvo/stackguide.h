// Stack usage guidance and stack usage estimates: two text reports made from
// the call graph and stack figures that the code generator leaves in the
// program metadata. The driver appends them to the map file; dump prints
// them for a metadata file.
#pragma once
#include <cstdio>

struct Metadata;
struct MdRoot;
struct MdFunction;
struct Vector;

// 1 when written, 0 for a null stream or metadata.
int stack_guidance_report(FILE* out, Metadata* md);
int stack_estimates_report(FILE* out, Metadata* md);
// Fills the four lists (new vectors of MdFunction*, sorted by key; free them
// with vec_destroy) and tells whether the guidance has cautions.
bool stack_cautions(Metadata* md, Vector** recursive_funcs, Vector** extern_funcs, Vector** soft_funcs,
                    Vector** cmpld_funcs);
// The description of one root's stack use.
void stack_callgraph_summary(FILE* out, Metadata* md, MdRoot* root, bool show_device_size);
// Forgets the family directory computed on first need (for tests).
void stack_guidance_reset();
