// A first cut of the compile pipeline: every C source goes through the C99
// front end, the code generator, the assembler and the linker, each run
// through the pass runner. The full pipeline (the C90 passes, input
// classification, the startup module, the two-stage link and the output
// conversions) replaces this module.
#include <cstdio>

#include "app.h"
#include "arglist.h"
#include "drvstate.h"
#include "main.h"
#include "strcache.h"
#include "util.h"

namespace {
arglist* pass_with_output(uint32_t pass, const char* output) {
    arglist* a = arglist_new(pass);
    arglist_add(a, "-o");
    arglist_add(a, output);
    return a;
}
}  // namespace

void compile_pipeline() {
    DriverState& d = drv();
    if (!d.output_name && vec_size(d.c_sources))
        set_output_name(cache_basename(static_cast<const char*>(vec_elementAt(d.c_sources, 0))));
    Vector* pcode = vec_new();
    for (uint32_t i = 0; i < vec_size(d.c_sources); i++) {
        const char* src = static_cast<const char*>(vec_elementAt(d.c_sources, i));
        const char* out = src_output_name(src, "parq");
        util_registerTemp(out);
        arglist* a = pass_with_output(PASS_CLANG, out);
        arglist_add(a, src);
        stage_timer("Parser");
        if (!run_pass(a)) return;
        vec_add(pcode, out);
    }
    if (!vec_size(pcode)) return;
    const char* as = util_tempWithExt(d.legacy_names ? "as" : "s");
    arglist* cg = pass_with_output(PASS_CODEGEN, as);
    arglist_addf(cg, "--metadata=%s", d.metadata_path);
    for (uint32_t i = 0; i < vec_size(pcode); i++) arglist_add(cg, static_cast<const char*>(vec_elementAt(pcode, i)));
    stage_timer("Code generator");
    metadata_save();
    if (!run_pass(cg)) return;
    if (!d.get_mode) metadata_load();
    if (d.asm_only) return;
    const char* obj = src_output_name(static_cast<const char*>(vec_elementAt(d.c_sources, 0)),
                                      d.legacy_names ? "obj" : "o");
    if (!d.compile_only) util_registerTemp(obj);
    arglist* asm_args = pass_with_output(PASS_ASSEMBLER, obj);
    arglist_add(asm_args, as);
    stage_timer("Assembler");
    if (!run_pass(asm_args) || d.compile_only) return;
    arglist* link = pass_with_output(PASS_LINKER, out_output_name("elf"));
    add_link_optionf(link, "-M%s", out_output_name("map"));
    arglist_add(link, obj);
    stage_timer("Linker");
    run_pass(link);
    vec_destroy(pcode);
}
