// The compile pipeline: classification of the inputs into the driver lists,
// and the stages in order (first stage of every source, p-code library,
// object check, code generation with its first sizing run, assembly of the
// generated code, the link, images and debug files, the memory summary and
// reports, object library), with the stop tests between them.
#include "pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "app.h"
#include "cfgdata.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "main.h"
#include "memclass.h"
#include "metadata.h"
#include "obj.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "passes.h"
#include "reg.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"

namespace {

// Null means the names are not made yet. pipeline_makeTempNames fills both fields together, and
// either getter calls it when its own field is still null.
struct PipelineState {
    const char* first_run_asm = nullptr;  // the code generator's first-run assembly file
    const char* function_data = nullptr;  // its function-data file
};
PipelineState st;

// printf feature names per bit, from 0x1 up.
constexpr const char* kC99Features[32] = {
    "_VFPF_FLAGS", "_VFPF_FLAGS", "_VFPF_FLAGS", "_VFPF_FLAGS", "_VFPF_L",         "_VFPF_FLAGS",
    "_VFPF_UPCASE", "_VFPF_D",    "_VFPF_O",     "_VFPF_N",     "_VFPF_U",         "_VFPF_E",
    "_VFPF_G",      "_VFPF_F",    "_VFPF_P",     "_VFPF_WIDTH", "_VFPF_PRECISION", "_VFPF_WIDTH",
    "_VFPF_S",      "_VFPF_C",    "_VFPF_CONVERT", "_VFPF_X",   "_VFPF_X",         "_VFPF_CONVERT",
    "_VFPF_RETVALUE", "_VFPF_HH", "_VFPF_H",     "_VFPF_LL",    "_VFPF_J",         "_VFPF_T",
    "_VFPF_Z",      "_VFPF_A"};
// Indexed by bit number like the table above: mask 0x20 is bit 5 and picks "ALTERN" here,
// "_VFPF_FLAGS" there. The row counts 32 and 25 are repeated in add_printf_support and must change
// with the tables.
constexpr const char* kC90Features[25] = {
    "SPCSIGN", "MANSIGN", "FILL",  "LEFT",  "LONG",    "ALTERN",        "UPCASE",   "TEN",       "EIGHT",
    "COUNT",   "UNSIGN",  "EFMT",  "GFMT",  "FFMT",    "POINTER",       "WIDTH",    "PRECISION", "STAR",
    "STRING",  "CHAR",    "PERCPERC", "HEXUPCASE", "HEXLOWCASE", "CUSTOM_PRINTF", "RETVALUE"};

DriverState& d() { return drv(); }
const char* at(Vector* v, uint32_t i) { return static_cast<const char*>(vec_elementAt(v, i)); }
// A list that was never made counts as empty, so the loops below need no null test before they
// index with at().
uint32_t count(Vector* v) { return v ? vec_size(v) : 0; }
const char* legacy(const char* old_ext, const char* new_ext) { return d().legacy_names ? old_ext : new_ext; }
bool dep_stop() { return (d().dep & 0x1) != 0; }
bool tovan() { return (d().ccmode & 0x6) != 0; }
bool run_failed() { return d().failures || alert_failed(); }

// The p-code file a C source makes; an intermediate, unless p-code is
// what the run was asked for.
const char* pcode_name(const char* source) {
    // The name depends on the source alone, so the name listed by classify_input before the
    // compile and the one add_printf_support asks for after it agree.
    const char* p = src_output_name(source, first_stage_suffix());
    if (!d().pcode_only) util_registerTemp(p);
    return p;
}

void take_linker_script(const char* path) {
    // The list receives a script after lkr_open has read it, so one that failed to preprocess or
    // open does not block the next one given.
    if (count(d().linker_scripts)) {
        alert_typedf("E", "only one linker script may be used, ignoring extra script (%s)", path);
        return;
    }
    // The extension is added to the whole path and replaces nothing, so the preprocessed copy lies
    // beside the script under a name of its own.
    const char* out = cache_concat(path, legacy(".pre", ".i"));
    arglist* a = arglist_new(PASS_MACROX);
    arglist_add(a, "-N255");
    arglist_add(a, "--cmode=trelvo");
    for (uint32_t i = 0; i < count(d().lkrmac); i++)
        if (*at(d().lkrmac, i)) arglist_add(a, at(d().lkrmac, i));
    arglist_add(a, path);
    arglist_add(a, out);
    if (!run_pass(a)) {
        alert_typedf("E", "unable to preprocess linker script (%s)", path);
        return;
    }
    if (LinkerCommandFile* script = lkr_open(out)) vec_add(d().linker_scripts, script);
}

// ---- the stages ------------------------------------------------------------------------

void record_optimisation_letter() {
    // The bits are tested from the strongest down and the first hit wins: 0x40200 holds both
    // 0x40000 and 0x200 and gives 's', not '2'. The metadata gets the character's code, so '2' is
    // stored as 50.
    const uint64_t o = d().opt;
    const char letter = (o & 0x80000) ? 'g' : (o & 0x40000) ? 's' : (o & 0x20000) ? '3' : (o & 0x200) ? '2'
                        : (o & 0x100) ? '1' : '0';
    if (d().metadata) md_setOptimlevel(d().metadata, uint32_t(letter));
}

void choose_output_name() {
    if (d().output_name) return;
    // The kind of input decides before its place on the command line: a C source names the output
    // even when an assembler source was given first. P-code libraries and linker scripts are not
    // looked at, so a run with nothing else needs an explicit output name.
    for (Vector* v : {d().c_sources, d().asm_sources, d().pcode_files, d().link_objects, d().hex_inputs})
        if (count(v)) return set_output_name(cache_basename(at(v, 0)));
    alert_fatal(836 /* "no file arguments" */);
}

void prepare_configuration_data() {
    const ChipInfo* chip = d().chip;
    // The disabling has to come before the test below, which asks whether the configuration data
    // is still enabled.
    if (chipinfo_isTestChip(chip) && !(chip->c_alias && *chip->c_alias)) cfg_disable();
    if (cfg_isEnabled() && chip) cfg_free(cfgdata_path(nullptr));
}

void point_streams() {
    point_error_stream();
    if (d().formats_set) {
        // Line buffering hands each message on when its line ends, also when the stream is a pipe
        // or a file, where the C library would otherwise hold back whole blocks.
        std::setvbuf(stdout, nullptr, _IOLBF, 1024);
        std::setvbuf(stderr, nullptr, _IOLBF, 1024);
    }
}

void first_stage_all() {
    // Added once and before the first source, so that every source of the run meets the same
    // options; empty slots are skipped.
    for (uint32_t i = 0; i < count(d().include_slots); i++)
        if (*at(d().include_slots, i)) vec_add(d().pp_options, const_cast<char*>(at(d().include_slots, i)));
    // Source names are printed when there is more than one to tell apart; one C and one assembler
    // source together already make two.
    const bool print = !d().quiet && count(d().c_sources) + count(d().asm_sources) >= 2 && !d().formats_set;
    for (uint32_t i = 0; i < count(d().c_sources); i++) {
        const char* src = at(d().c_sources, i);
        prepare_source(src);
        if (print) alert_printf("%s", src);
        first_stage_c(src);
    }
    if (d().asm_only) return;
    for (uint32_t i = 0; i < count(d().asm_sources); i++) {
        const char* src = at(d().asm_sources, i);
        prepare_source(src);
        if (print) alert_printf("%s", src);
        first_stage_asm(src, ASM_USER);
    }
}

void check_objects() {
    Vector* objects = vec_new();
    // A run that starts no pass has made none of its own objects: it reads
    // the ones that are there. A device or FIFO (an object written to
    // /dev/null) cannot be read back: it is left to the linker.
    for (uint32_t i = 0; i < count(d().link_objects); i++)
        if ((!d().get_mode || osdep_exists(at(d().link_objects, i))) && osdep_isRegularOrNew(at(d().link_objects, i)))
            vec_add(objects, const_cast<char*>(at(d().link_objects, i)));
    // The extra objects arrive in a vector that belongs to this function, which moves its elements
    // over and destroys it.
    if (Vector* extra = extra_link_objects()) {
        for (uint32_t i = 0; i < vec_size(extra); i++) vec_add(objects, vec_elementAt(extra, i));
        vec_destroy(extra);
    }
    if (!d().preprocess_only) order_objects(objects);
    // Just the working list goes; its names are still held by link_objects and used by the link.
    vec_destroy(objects);
}

// Gives a new vector with the p-code files ahead of the libraries. The caller destroys it after
// the code generator run; each run builds its own, so p-code added between the first and the final
// run is picked up.
Vector* codegen_inputs() {
    Vector* v = vec_new();
    for (Vector* list : {d().pcode_files, d().pcode_libs})
        for (uint32_t i = 0; i < count(list); i++) vec_add(v, const_cast<char*>(at(list, i)));
    return v;
}

// The printf support the first run asked for: its feature macros, and the
// support source compiled into a library of its own.
bool add_printf_support(uint64_t mask) {
    if (!mask) return true;
    // The mask is read by the table that fits the library in use: bit 0x400 of the runtime word
    // keeps the 25 short names even when std_ is 2. With mask 0x3 the short table gives -DSPCSIGN
    // and -DMANSIGN, the long one gives -D_VFPF_FLAGS twice. Bits past the chosen table's end are
    // ignored.
    const bool c99_table = d().std_ == 2 && !(d().runtime & 0x400);
    const unsigned rows = c99_table ? 32 : 25;
    for (unsigned b = 0; b < rows; b++)
        if (mask & (uint64_t(1) << b))
            vec_add(d().pp_options,
                    const_cast<char*>(cache_sprintf("-D%s", c99_table ? kC99Features[b] : kC90Features[b])));
    // The feature macros must be in pp_options before this compile, since they select what the
    // support source contains. The failure test follows because first_stage_c returns no result.
    const char* doprnt = reg_mkpath(REG_SRC, "common/doprnt.c");
    if (!doprnt) return false;
    first_stage_c(doprnt);
    if (run_failed()) return false;
    return library_add_modules(pcode_name(doprnt)) != 0;
}

// Step 14: the first code-generator run, sizing the printf support and
// telling the final run what the program holds. False when it failed.
bool first_codegen_run() {
    Vector* inputs = codegen_inputs();
    const char* generated = run_codegen(pipeline_firstRunAsm(), inputs, true);
    vec_destroy(inputs);
    // In get_mode no pass has run, so there are no facts or metadata to read; having a file name
    // is success enough.
    if (!generated || d().get_mode) return generated != nullptr;
    codegen_takeFirstRunFacts();
    read_metadata_flags();
    uint64_t mask = 0;
    if (Vector* names = md_printfAttrNames(d().metadata)) {
        for (uint32_t i = 0; i < vec_size(names); i++) {
            const char* n = at(names, i);
            // One leading underscore is dropped for the macro but kept for the metadata lookup:
            // "_sprintf" defines SPRINTF, and its attributes are asked for as "_sprintf". The bits
            // of all names are joined in one mask, so a single support module serves every caller.
            const char* upper = cache_toUpper(n[0] == '_' ? n + 1 : n);
            vec_add(d().pp_options, const_cast<char*>(cache_sprintf("-D%s", upper)));
            mask |= md_getPrintfAttr(d().metadata, n);
        }
    }
    // Comes after the loop so that the runtime sources of this phase are compiled with the macros
    // just added.
    if (!compile_extra_sources(1)) return false;
    return add_printf_support(mask) && !run_failed();
}

const char* image_name(uint64_t bit) {
    switch (bit) {
    case OUT_TEK: return out_output_name("tek");
    case OUT_AAHEX: return out_output_name("aahex");
    case OUT_S19: return out_output_name("s19");
    case OUT_UBR: return out_output_name("ubr");
    case OUT_BIN: return out_output_name("bin");
    // Image bits without a case share the hex name, OUT_INHX032 among them.
    default: return out_output_name("hex");
    }
}

void convert_outputs() {
    const char* hex = out_output_name("hex");
    // The hex file comes first and whatever the output word says, because run_travon is given its
    // name along with the CMF. An output word of 0x4020 then leads to one travon run for OUT_ELF
    // and one more burnix run for OUT_BIN.
    run_burnix(hex, OUT_HEX);
    const uint64_t out = d().output;
    // The loop ends when the bit is shifted out of the 64-bit word and becomes zero.
    for (uint64_t bit = 1; bit; bit <<= 1)
        if ((bit & OUT_DEBUG_FORMATS) && (out & bit)) run_travon(hex, link_cmfFile(), bit);
    for (uint64_t bit = 1; bit; bit <<= 1)
        if ((bit & OUT_OTHER_IMAGES) && (out & bit)) run_burnix(image_name(bit), bit);
}

// A failed link leaves no image under the output names: one kept from an
// earlier build would be taken for this one's and programmed into a device.
void remove_stale_images() {
    static constexpr struct {
        uint64_t bit;
        const char* ext;
    } kDebugFiles[] = {{OUT_COD, "cod"}, {OUT_COF, "cof"}, {OUT_KCOF, "kcof"}, {OUT_ELF, "elf"},
                       {OUT_OMF, "omf"}, {OUT_EOMF, "eomf"}};
    // lstat looks at the name itself, so a symbolic link is left alone and its target is not
    // touched; so is a device such as /dev/null given as output.
    auto remove_regular = [](const char* path) {
        struct stat sb;
        if (path && lstat(path, &sb) == 0 && S_ISREG(sb.st_mode)) util_removeFile(path);
    };
    const uint64_t out = d().output;
    remove_regular(out_output_name("hex"));
    for (uint64_t bit = 1; bit; bit <<= 1)
        if ((bit & OUT_OTHER_IMAGES) && (out & bit)) remove_regular(image_name(bit));
    for (const auto& f : kDebugFiles)
        if (out & f.bit) remove_regular(out_output_name(f.ext));
}

void memory_summary() {
    const char* map = link_mapFile();
    FILE* f = std::fopen(map, "r");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "map", map);
    prepare_memory_summary();
    read_map_file(f, d().spaces);
    write_usage_maps(d().spaces, uint32_t(d().summary & 0x68));
    // Closed before the map is opened again for appending, so the reports below are added after
    // the text that was just read.
    std::fclose(f);
    FILE* m = std::fopen(map, "a");
    if (!m) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "map", map);
    // This report goes to the console and to the map; the estimates below go to the map alone.
    if (d().summary & 0x200) {
        stack_guidance_report(stdout, d().metadata);
        std::fputs("\n", m);
        stack_guidance_report(m, d().metadata);
    }
    if (d().summary & 0x400) stack_estimates_report(m, d().metadata);
    // Must stay last: function_data_report closes the stream it is given, which is why there is no
    // fclose here.
    function_data_report(m, pipeline_functionData());
}

void name_link_files() {
    const char* sym = d().sym_name ? d().sym_name : out_output_name("sym");
    // A map is named even when none was asked for, because memory_summary reads it after every
    // link; without a name or the map flag it is a temporary file.
    const char* map = d().map_name ? d().map_name : d().map_flag ? out_output_name("map") : util_tempWithExt("map");
    link_setNames(sym, out_output_name("cmf"), map);
}

}  // namespace

// ---- classification ------------------------------------------------------------------------

FileKind classify_input(const char* path) {
    DriverState& s = d();
    // Runtime sources that compile_extra_sources classifies are counted too, so the removal of a
    // lone object at the end of compile_pipeline does not apply to a run that has them.
    s.input_count++;
    const FileKind k = fileid(path);
    // A missing file is tolerated for two kinds. An XML name says where the summary is to be
    // written, so it need not exist yet.
    if ((k & FID_MISSING) && !(k & (FID_TEXT | FID_EXT_XML)))
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "intput", path);
    const bool pcode_lib = fileid_match(k, FID_KIND_PCODE_LIB);
    // Kept apart from p-code libraries so that the chain below can send an object library to
    // either list: to the p-code libraries under tovan(), otherwise to the link objects.
    const bool object_lib = !pcode_lib && fileid_match(k, FID_KIND_OBJECT_LIB);
    if (fileid_is_asm_fid(k)) {
        // One source makes two entries, itself and the object it will become. The object is listed
        // before it exists, which keeps its place in the link order; C sources do the same with
        // their p-code file below.
        vec_add(s.asm_sources, const_cast<char*>(cache_string(path)));
        vec_add(s.link_objects, const_cast<char*>(src_output_name(path, legacy("obj", "o"))));
    } else if ((k & FID_C) || fileid_match(k, FID_EXT_I)) {
        vec_add(s.c_sources, const_cast<char*>(cache_string(path)));
        vec_add(s.pcode_files, const_cast<char*>(pcode_name(path)));
    } else if (k & FID_PCODE) {
        vec_add(s.pcode_files, const_cast<char*>(cache_string(path)));
    } else if (pcode_lib || (object_lib && tovan())) {
        vec_add(s.pcode_libs, const_cast<char*>(cache_string(path)));
    } else if (fileid_match(k, FID_KIND_OBJECT) || (k & FID_OBJECT) || object_lib) {
        vec_add(s.link_objects, const_cast<char*>(cache_string(path)));
    } else if (fileid_match(k, FID_EXT_HEX)) {
        vec_add(s.hex_inputs, const_cast<char*>(cache_string(path)));
    } else if (fileid_match(k, FID_EXT_XML)) {
        char* clean = osdep_cleanPath(path);
        s.summary_dir = clean ? clean : path;
        std::free(clean);
    } else if (fileid_match(k, FID_EXT_LKR) && accepts_linker_script()) {
        take_linker_script(path);
    } else {
        alert_fatal(894 /* "unknown source file type \"%s\"" */, path);
    }
    return k;
}

// ---- the first stage of one source ----------------------------------------------------------

void first_stage_c(const char* source) {
    const DriverState& s = d();
    // Taken from the name as given, before a USB description is swapped for its generated C file,
    // so the results carry the description's name and not the temporary one.
    const char* stem = src_output_name(source, "");
    if (cache_endsWithNoCase(source, ".usb")) {
        const char* c = util_tempWithExt("c");
        if (!usb_write_descriptors(source, c)) return;
        source = c;
    } else if (s.weavel && !s.asmlist) {
        if (!run_weavel(stem, source, 0)) return;
    }
    // Here run_clang_parse takes the source directly, with no separate preprocessor run.
    // Preprocessed text, dependencies, an assembler listing or a dependency scan need that run,
    // and they fall through to it.
    if (s.std_ == 2 && !s.preprocess_only && !s.asmlist && !dep_stop() && !s.scandep) {
        run_clang_parse(stem, source);
        return;
    }
    if (!run_preprocessor(stem, source) || s.preprocess_only || dep_stop()) return;
    // With std_ at 2 this is reached for asmlist or scandep, as the other cases have returned by
    // now. The parser still gets the source, not the preprocessed file.
    if (s.std_ == 2) run_clang_parse(stem, source);
    else run_parq(stem);
}

void first_stage_asm(const char* source, int flags) {
    const DriverState& s = d();
    const char* stem = src_output_name(source, "");
    const char* input = source;
    if (s.preprocess_only || s.preprocess_asm) {
        if (!run_preprocessor(stem, source) || s.preprocess_only || dep_stop()) return;
        input = cache_concat(stem, legacy("pre", "i"));
        util_registerTemp(input);
    } else if (dep_stop()) {
        return;
    }
    run_assembler(stem, input, flags);
}

// Returns 1 when there is nothing to compile as well as on success; 0 means that the run has
// failed. Phase 0 must follow first_stage_all: the sources classified here join the driver lists,
// and that loop would compile them a second time.
int compile_extra_sources(int phase) {
    DriverState& s = d();
    Vector* sources = runtime_sources(phase);
    if (!sources || !vec_size(sources)) {
        if (sources) vec_destroy(sources);
        return 1;
    }
    const bool only_libraries = !(s.output & ~uint64_t(OUT_LIB | OUT_LPP | OUT_A));
    if (only_libraries || s.preprocess_only || dep_stop() || !count(s.pcode_files) || s.pcode_only) {
        vec_destroy(sources);
        return 1;
    }
    const uint64_t saved_opt = s.opt;
    // The bit is off for the runtime sources and comes back after the loop. The loop must not be
    // left by a return, or the user's setting would be lost for the final code generation.
    s.opt &= ~uint64_t(0x200000);
    for (uint32_t i = 0; i < vec_size(sources); i++) {
        const RuntimeSource* r = static_cast<const RuntimeSource*>(vec_elementAt(sources, i));
        const char* path = osdep_isAbsolute(r->path) ? r->path : reg_mkpath(REG_SRC, r->path);
        if (!path) continue;
        // The flag picks the way into the program. Without it the source joins the driver lists
        // like a user's input; with it the compiled result goes into the library instead and is in
        // no list.
        if (!r->flag) classify_input(path);
        if (is_asm_name(path)) {
            first_stage_asm(path, ASM_RUNTIME);
            if (r->flag) library_add_modules(src_output_name(path, legacy("obj", "o")));
        } else if (cache_endsWithNoCase(path, ".c") || cache_endsWithNoCase(path, ".usb")) {
            first_stage_c(path);
            if (r->flag) library_add_modules(src_output_name(path, first_stage_suffix()));
        }
    }
    s.opt = saved_opt;
    vec_destroy(sources);
    return run_failed() ? 0 : 1;
}

// ---- the whole road ---------------------------------------------------------------------------

void compile_pipeline() {
    DriverState& s = d();
    record_optimisation_letter();
    // Lengths below 31 count as not set: 30 becomes 255, while 31 is kept.
    if (s.ident_len < 31) s.ident_len = 255;
    choose_output_name();
    prepare_configuration_data();
    point_streams();
    if (run_failed()) return;
    first_stage_all();
    if (run_failed() || !compile_extra_sources(0)) return;
    // A p-code library is complete once the first stage has run, so code generation and link are
    // skipped.
    if ((s.output & (OUT_LPP | OUT_A)) && count(s.pcode_files)) {
        build_library(true);
        return;
    }
    check_objects();
    const char* output_object = nullptr;
    if (!(run_failed() || s.preprocess_only || dep_stop() || !count(s.pcode_files) || s.pcode_only)) {
        bool generate = true;
        // Either bit, 0x400 or 0x4, asks for the sizing run. If it fails, the final run is
        // skipped, output_object stays null and the failure test before the link decides the rest.
        if (s.runtime & 0x404) generate = first_codegen_run();
        if (generate) {
            Vector* inputs = codegen_inputs();
            const char* stem = out_output_name("");
            const char* generated = run_codegen(stem, inputs, false);
            vec_destroy(inputs);
            // With asm_only the generated assembly is the result and is not assembled, unless one
            // of the low eight bits of opt is set.
            if (generated && !(s.output & (OUT_LPP | OUT_A)) && !(s.asm_only && !(s.opt & 0xFF)) &&
                run_assembler(stem, generated, ASM_GENERATED))
                output_object = cache_concat(stem, legacy("obj", "o"));
        }
    }
    // The object of the generated code leads the link (once: an assembler
    // source of the same name already made it).
    if (output_object && !s.pcode_only) {
        bool listed = false;
        for (uint32_t i = 0; i < count(s.link_objects); i++)
            listed = listed || std::strcmp(at(s.link_objects, i), output_object) == 0;
        if (!listed) vec_insert(s.link_objects, output_object, 0);
    }
    declare_psects();
    // An object library made from objects alone needs no link, and neither does a run asked to
    // stop earlier; both still reach the library step at the end.
    const bool skip_link = run_failed() || ((s.output & OUT_A) && !count(s.pcode_files)) || s.compile_only ||
                           s.asm_only || dep_stop() || (s.output & OUT_LIB);
    if (!skip_link) {
        name_link_files();
        const int linked = link_stage();
        if (linked && !s.get_mode) after_link();
        // With noexec the conversions are gone through even in get_mode, while after_link needs a
        // link that really ran.
        if (linked && (!s.get_mode || s.noexec)) convert_outputs();
        if (!linked && !s.get_mode) remove_stale_images();
        // The one object of a one-source build is an intermediate; a run
        // that made nothing leaves an object of an earlier run alone.
        if (count(s.c_sources) + count(s.asm_sources) == 1 && s.input_count == 1 && count(s.link_objects) == 1 &&
            !s.get_mode)
            util_removeFile(at(s.link_objects, 0));
        // A failed link has no map worth reading and get_mode wrote none, so the summary and the
        // object library are both left out.
        if (!linked || s.get_mode) return;
        memory_summary();
    }
    if ((s.output & (OUT_LIB | OUT_A)) && count(s.link_objects)) build_library(false);
}

void pipeline_makeTempNames() {
    st.first_run_asm = util_tempWithExt(legacy("as", "s"));
    st.function_data = util_tempFile();
}

const char* pipeline_firstRunAsm() {
    if (!st.first_run_asm) pipeline_makeTempNames();
    return st.first_run_asm;
}

const char* pipeline_functionData() {
    if (!st.function_data) pipeline_makeTempNames();
    return st.function_data;
}

// Forgets the names without touching the files; the next getter call makes new ones.
void pipeline_reset() { st = PipelineState{}; }
