// A first cut of the compile pipeline, each pass run through the pass
// runner. Assembler sources are (with -P) preprocessed, assembled, linked
// (with the runtime startup module unless no_startup) and converted to
// Intel HEX. C90 sources, where the family's assembler is our own, go
// through macrox, parq, the code generator and the assembler to the same
// link; other C sources go through the C99 front end, the code generator,
// the assembler and the linker.
// The full pipeline (the C90 passes, input classification, the startup
// module, the two-stage link and the output conversions) replaces this
// module.
#include <cstdio>
#include <cstring>

#include "alert.h"
#include "app.h"
#include "arglist.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "main.h"
#include "memclass.h"
#include "qvt/pro/chip.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"

namespace {
constexpr uint64_t RUNTIME_NO_STARTUP = 0x20;
constexpr uint32_t ASM_USER_SOURCE = 8;

arglist* pass_with_output(uint32_t pass, const char* output) {
    arglist* a = arglist_new(pass);
    arglist_add(a, "-o");
    arglist_add(a, output);
    return a;
}

const char* ext(const char* legacy, const char* modern) { return drv().legacy_names ? legacy : modern; }

// The per-source stem: the object directory, the source's name up to its
// last dot, and the dot.
const char* source_stem(const char* source) { return src_output_name(source, ""); }

// macrox over an assembler source, into the stem's "pre"/"i" file.
int preprocess_asm(const char* stem, const char* source, const char** out) {
    DriverState& d = drv();
    arglist* a = arglist_new(PASS_MACROX);
    for (uint32_t i = 0; i < vec_size(d.pp_options); i++)
        arglist_add(a, static_cast<const char*>(vec_elementAt(d.pp_options, i)));
    if (d.formats_set) arglist_add(a, "-E1");
    arglist_add(a, "-N255");
    define_asm_macros(source, a);
    arglist_add(a, source);
    *out = cache_concat(stem, ext("pre", "i"));
    arglist_add(a, *out);
    stage_timer("Preprocessor");
    return run_pass(a);
}

int assemble(const char* stem, const char* input, uint32_t flags) {
    DriverState& d = drv();
    arglist* a = arglist_new(PASS_ASSEMBLER);
    if (!(flags & (2 | 16))) arglist_add(a, "-v");
    if (d.formats_set) arglist_add(a, "-E1");
    if (d.asm_only) arglist_add(a, "-a");
    if (!(flags & 1) && !d.codecov && ((flags & (2 | 16)) ? (d.opt & 0x60001) : (d.opt & 0x2)))
        arglist_add(a, "-o");
    const char* cfg = d.chip ? cfgdata_path(nullptr) : nullptr;
    arglist_addf(a, "--cfgdata=%s", cfg ? cfg : "disabled");
    if (d.maxizor) arglist_add(a, "--maxizor");
    if (flags & ASM_USER_SOURCE) arglist_add(a, "-no_trans");
    if (d.chip) arglist_addf(a, "-C%s", chip_iniPath(d.chip->c_name));
    arglist_addf(a, "-ver=V%s", version_string());
    if (!(flags & 1))
        for (uint32_t i = 0; i < vec_size(d.asm_options); i++)
            arglist_add(a, static_cast<const char*>(vec_elementAt(d.asm_options, i)));
    if (d.asmlist) arglist_addf(a, "-l%slst", stem);
    assembler_options(a, !(flags & (2 | 16)), (flags & 1) != 0);
    const char* out = cache_concat(stem, d.asm_only ? ext("as", "s") : ext("obj", "o"));
    arglist_addf(a, "-o%s", out);
    arglist_add(a, input);
    stage_timer("Assembler");
    const int ok = run_pass(a);
    if (!ok && !d.nodel && !d.asm_only) util_removeFile(out);
    return ok;
}

void assemble_sources() {
    DriverState& d = drv();
    for (uint32_t i = 0; i < vec_size(d.asm_sources); i++) {
        const char* src = static_cast<const char*>(vec_elementAt(d.asm_sources, i));
        const char* stem = source_stem(src);
        const char* input = src;
        prepare_source(src);
        if (d.preprocess_asm && !preprocess_asm(stem, src, &input)) continue;
        if (assemble(stem, input, ASM_USER_SOURCE) && !d.asm_only)
            vec_add(d.link_objects, cache_concat(stem, ext("obj", "o")));
    }
}

// The runtime startup module of one link stage, written and assembled; its
// object's name, or null when the module is not linked in.
const char* startup_module(bool prelink) {
    DriverState& d = drv();
    if (d.runtime & RUNTIME_NO_STARTUP) return nullptr;
    const char* stem = util_tempWithExt("");
    const char* source = util_registerTemp(cache_concat(stem, ext("as", "s")));
    const char* object = util_registerTemp(cache_concat(stem, ext("obj", "o")));
    FILE* f = std::fopen(source, "w");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "runtime startup", source);
    std::fprintf(f, "\n\t; Auto-generated runtime startup code for %s stage.\n\n", prelink ? "prelink" : "final link");
    write_startup(f, prelink ? 1 : 0);
    if (d.data_space && d.data_space->ms_classes) {
        std::fprintf(f, "\n");
        for (MemClass* c = d.data_space->ms_classes; c; c = c->mc_next)
            std::fprintf(f, "psect %s,class=%s,space=1\n", cache_toLower(c->mc_name), c->mc_name);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n\tend\tstart\n");
    std::fclose(f);
    if (!assemble(stem, source, 17)) driver_exit(1);
    return object;
}

// One link stage: with a startup module the prelink and the final link,
// without one a single final link (the program brings its own reset
// vector).
int link_stage_run(bool prelink, const char* linked, const char* sym, const char* map) {
    DriverState& d = drv();
    arglist* l = arglist_new(PASS_LINKER);
    arglist_addf(l, "-h+%s", sym);
    arglist_addf(l, "--cmf=%s", out_output_name("cmf"));
    arglist_add(l, "-z");
    if (prelink) {
        arglist_add(l, "-w9");
        arglist_add(l, "--disl=596:off");
    }
    if (d.chip) arglist_addf(l, "-Q%s", d.chip->c_name);
    arglist_addf(l, "-o%s", linked);
    for (uint32_t i = 0; i < vec_size(d.linker_options); i++)
        linker_option_filter(l, static_cast<const char*>(vec_elementAt(d.linker_options, i)));
    arglist_addf(l, "-M%s", map);
    if (d.formats_set) arglist_add(l, "-E1");
    absolute_psect_options(l);
    add_class_options(d.code_space, l);
    if (d.data_space != d.code_space) add_class_options(d.data_space, l);
    const char* startup = startup_module(prelink);
    if (!startup) final_link_options(l);
    else if (prelink) linker_class_options(l);
    else final_link_options(l);
    if (startup) arglist_add(l, startup);
    for (uint32_t i = 0; i < vec_size(d.link_objects); i++)
        arglist_add(l, static_cast<const char*>(vec_elementAt(d.link_objects, i)));
    stage_timer("Linker");
    const int ok = run_pass(l);
    symt_reset();
    if (ok) read_symbol_file(sym);
    return ok;
}

// The link (two stages with a startup module), then the Intel HEX image
// and the memory summary.
void link_and_convert() {
    DriverState& d = drv();
    const char* sym = d.sym_name ? d.sym_name : out_output_name("sym");
    const char* map = d.map_name ? d.map_name : d.map_flag ? out_output_name("map") : util_tempWithExt("map");
    const char* linked = util_registerTemp(util_tempWithExt("abs"));
    if (!(d.runtime & RUNTIME_NO_STARTUP) && !link_stage_run(true, linked, sym, map)) return;
    if (!link_stage_run(false, linked, sym, map)) return;
    after_link();
    arglist* h = arglist_new(PASS_BURNIX);
    arglist_add(h, "-i");
    if (d.formats_set) arglist_add(h, "-j");
    hex_fill_option(h, 0x1);
    arglist_add(h, linked);
    arglist_add(h, out_output_name("hex"));
    stage_timer("Output file conversion");
    if (!run_pass(h) || d.get_mode) return;
    // The memory summary from the map.
    FILE* f = std::fopen(map, "r");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "map", map);
    prepare_memory_summary();
    read_map_file(f, d.spaces);
    write_usage_maps(d.spaces, uint32_t(d.summary & 0x68));
    std::fclose(f);
}

// The C90 road where the generated code is assembled by our own assembler:
// macrox and parq per source, the code generator over all p-code, the
// generated code assembled, then the link.
void compile_c90() {
    DriverState& d = drv();
    Vector* pcode = vec_new();
    const char* cfg = d.chip ? cfgdata_path(nullptr) : nullptr;
    for (uint32_t i = 0; i < vec_size(d.c_sources); i++) {
        const char* src = static_cast<const char*>(vec_elementAt(d.c_sources, i));
        const char* stem = source_stem(src);
        prepare_source(src);
        arglist* m = arglist_new(PASS_MACROX);
        for (uint32_t k = 0; k < vec_size(d.pp_options); k++)
            arglist_add(m, static_cast<const char*>(vec_elementAt(d.pp_options, k)));
        if (d.formats_set) arglist_add(m, "-E1");
        arglist_addf(m, "-N%u", d.ident_len);
        define_c_macros(src, m);
        arglist_add(m, src);
        const char* pre = util_registerTemp(cache_concat(stem, ext("pre", "i")));
        arglist_add(m, pre);
        stage_timer("Preprocessor");
        if (!run_pass(m)) return;
        arglist* p = arglist_new(PASS_PARQ);
        if (d.formats_set) arglist_add(p, "-E1");
        arglist_addf(p, "--cfgdata=%s", cfg ? cfg : "disabled");
        parser_options(p);
        arglist_add(p, pre);
        const char* out = util_registerTemp(cache_concat(stem, "parq"));
        arglist_add(p, out);
        stage_timer("Parser");
        if (!run_pass(p)) return;
        vec_add(pcode, out);
    }
    const char* generated = cache_concat(out_output_name(""), ext("as", "s"));
    if (!d.asm_only) util_registerTemp(generated);
    arglist* cg = arglist_new(PASS_CODEGEN);
    arglist_addf(cg, "--std=%s", d.std_ == 2 ? "c99" : "c90");
    if (d.formats_set) arglist_add(cg, "-E1");
    if (d.chip) {
        arglist_addf(cg, "-C%s", chip_iniPath(d.chip->c_name));
        arglist_addf(cg, "-PZOR%s", d.chip->c_name);
    }
    arglist_addf(cg, "--cfgdata=%s", cfg ? cfg : "disabled");
    codegen_options(cg);
    arglist_addf(cg, "-A%s", generated);
    metadata_save();
    arglist_addf(cg, "--md=%s", d.metadata_path);
    for (uint32_t i = 0; i < vec_size(pcode); i++) arglist_add(cg, static_cast<const char*>(vec_elementAt(pcode, i)));
    vec_destroy(pcode);
    stage_timer("Code generator");
    if (!run_pass(cg)) return;
    if (d.get_mode) return;
    metadata_load();
    read_metadata_flags();
    if (d.asm_only) return;
    const char* obj = cache_concat(out_output_name(""), ext("obj", "o"));
    if (!d.compile_only) util_registerTemp(obj);
    if (!assemble(out_output_name(""), generated, 2) || d.compile_only) return;
    vec_insert(d.link_objects, obj, 0);
    assemble_sources();
    if (d.failures) return;
    link_and_convert();
}
}  // namespace

void compile_pipeline() {
    DriverState& d = drv();
    if (!d.output_name && vec_size(d.c_sources))
        set_output_name(cache_basename(static_cast<const char*>(vec_elementAt(d.c_sources, 0))));
    if (!d.output_name && vec_size(d.asm_sources))
        set_output_name(cache_basename(static_cast<const char*>(vec_elementAt(d.asm_sources, 0))));
    if (!vec_size(d.c_sources)) {
        assemble_sources();
        if (d.failures || d.asm_only || d.compile_only || !vec_size(d.link_objects)) return;
        link_and_convert();
        return;
    }
    if (d.std_ != 2 && std::strcmp(pass_tool_name(PASS_ASSEMBLER), "aszor") == 0) {
        compile_c90();
        return;
    }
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
