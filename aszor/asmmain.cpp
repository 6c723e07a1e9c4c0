// asm_main: the argument words, the options, the device, and then every
// pass in one fixed order, each step a named function below.
#include "asmmain.h"
#include "controls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "alert.h"
#include "chipinfo.h"
#include "device.h"
#include "getargs.h"
#include "hash.h"
#include "lex.h"
#include "listing.h"
#include "parse.h"
#include "html.h"
#include "node.h"
#include "opt_node.h"
#include "options.h"
#include "osdep_out.h"
#include "qvdebug.h"
#include "rlf.h"
#include "srcpos.h"
#include "stages.h"
#include "strcache.h"
#include "sym.h"
#include "tlab.h"
#include "token.h"


namespace {

// Turns the argument words into options and a device, parses the sources into a node list per
// psect, optionally optimises those lists, and writes either assembler text or an object file with
// an optional listing. The steps hand each other almost nothing directly: they read and write the
// records in AsmCtx, so it is their order that makes the data valid. Errors counted during parsing
// end the run before the listing or the text output is opened. The return value comes from
// alert_failed.
constexpr const char* kBuildStamp = "20210201212658";
// Limits the merge_psects calls in one merge_rounds, so the loop ends even if the pass keeps
// returning true.
constexpr uint32_t kMergeRounds = 1000;

// With no sources this gives an empty string instead of reading past the list. The pointer is into
// the option's own string, so it holds only while the file list is unchanged.
const char* first_source(const AsmOptions& o) { return o.files.empty() ? "" : o.files[0].c_str(); }

std::vector<psect_list*>& psects(NodeState& nodes) { return nodes.ps_list; }

// Finds "text" anywhere in the name, so "maintext" passes, while "swtext1" contains it too but is
// shut out by its prefix. Unlike is_code_psect, it accepts neither "intentry" nor looks at the
// symbol's flags.
bool named_text(const char* n) { return std::strstr(n, "text") && !startsWith(n, "swtext") && !startsWith(n, "string"); }

// 1.
void read_words(AsmCtx& cx, int argc, char** argv, alert_prehook_fn report_hook) {
    AsmRun& run = cx.run;
    run.words = getargs_pass(argc, argv, "ASZOR", &run.command_file);
    alert_setPreHook(report_hook);
    pos_report_location(cx.pos);
}

// 2.
void scan_options(AsmCtx& cx) {
    options_scan(cx.opts, cx.dev, cx.run.words, cx.run.command_file);
    // read_device looks the chip up by this name, so a run without one cannot go further.
    if (cx.opts.device.empty())
        alert_fatal(2042 /* "no target device specified; use the -mcpu option to specify a target device" */);
    cx.dev.rom_option = cx.opts.rom;
    cx.dev.indel = cx.opts.indel;
    cx.dev.xident = cx.opts.xident;
    util_setShortPaths(cx.dev, cx.opts.short_paths);
    cx.node.follow_asm_line = cx.opts.follow_asm_line;
}

// 3.
void read_device(AsmCtx& cx) {
    AsmRun& run = cx.run;
    if (!cx.opts.chip_file.empty()) util_setChipInfoPath(cx.dev, cx.opts.chip_file.c_str());
    // The result can be null; decide_abstraction, is_code_psect and opt_e14_finish test for that
    // and raise alert 814.
    cx.dev.chip = util_readChip(cx.dev, cx.opts.device.c_str());
    if (cx.opts.maxizor) chip_setupMemory18(cx.dev.chip);
    if (!cx.opts.udf.empty()) {
        HTML_anchor("AS");
        std::vector<char*> argv;
        // HTML_commandLine takes a C-style argv, so this lends it pointers into run.words. The
        // closing null is not part of the count passed.
        for (std::string& w : run.words) argv.push_back(w.data());
        argv.push_back(nullptr);
        HTML_commandLine(argv.data(), int(run.words.size()), "Assembler");
    }
}

// 4.
void require_sources(const AsmOptions& o) {
    // Runs before the output names are made, since they are derived from the first source.
    if (o.files.empty()) alert_fatal(836 /* "no file arguments" */);
}

// No output may name an input: the sources, the device file, the command
// file. Checked before any file is opened for writing. The one exception is
// the assembler text of a source written over that source (the sources are
// read in full first, and the text replaces the source only once complete).
void refuse_outputs_on_inputs(AsmCtx& cx) {
    AsmRun& run = cx.run;
    // The names must exist before they can be compared; step 12 derives them again after the
    // parse.
    asm_set_output_names(cx);
    std::vector<std::string> inputs = cx.opts.files;
    // The sources stay in front so that an index tells what was hit: with two sources, 0 and 1 are
    // sources, 2 is the device file and 3 the command file.
    inputs.push_back(cx.opts.chip_file);
    inputs.push_back(run.command_file);
    // The listing names stay null when no listing is asked for, but crf_name is always set, so the
    // cross reference needs its own test.
    const char* outputs[] = {run.out_name, run.list_name, run.rlf_name,
                             cx.opts.xref ? run.crf_name : nullptr};
    for (const char* out : outputs) {
        const int i = out ? osdep_outputClash(out, inputs) : -1;
        if (i < 0) continue;
        // Only an index within the sources qualifies; assembler text that would land on the device
        // file or the command file is still fatal.
        if (out == run.out_name && cx.opts.asm_text && size_t(i) < cx.opts.files.size()) {
            run.text_in_place = true;
            continue;
        }
        alert_fatal(1296 /* "source file \"%s\" conflicts with \"%s\"" */, inputs[size_t(i)].c_str(), out);
    }
}

// Standard output onto the assembler text: the file itself, or a new file
// beside it when the text replaces a source.
bool open_text_output(AsmRun& run) {
    if (!run.text_in_place) return osdep_outReopen(run.out_name, "w", stdout) != nullptr;
    // The descriptor only serves to create the file. It is closed at once and the file is opened
    // again by name through stdout, which is where the text writer prints.
    const int fd = osdep_outCreateBeside(run.out_name, &run.text_temp);
    if (fd < 0) return false;
    close(fd);
    return std::freopen(run.text_temp.c_str(), "w", stdout) != nullptr;
}

// The cross reference is closed with its result checked (the exit step
// closes it too, for a run that stops early).
void finish_xref(AsmCtx& cx) {
    AsmRun& run = cx.run;
    FILE* f = cx.sym.xref;
    if (!f) return;
    // Cleared before the close, so that the exit step cannot close the same stream a second time.
    cx.sym.xref = nullptr;
    if (osdep_outClose(f) == 0) return;
    osdep_outRemove(run.crf_name);
    alert_fatal(413 /* "write error on \"%s\"" */, run.crf_name);
}

// A listing or text output that could not be written in full fails the run
// and is not left behind.
void finish_stdout_file(const char* name) {
    // Text may still sit in the stream's buffer, so a full disk may show up only at this flush.
    if (osdep_outFlush(stdout) == 0) return;
    osdep_outRemove(name);
    alert_fatal(413 /* "write error on \"%s\"" */, name);
}

// 5.
void format_version(AsmCtx& cx) { cx.opts.version = cache_sprintf("%s build %s ", cx.opts.version.c_str(), kBuildStamp); }

// 6.
void decide_abstraction(AsmCtx& cx) {
    if (!cx.opts.optimise) cx.opts.no_pa = true;
    else if (!cx.dev.chip) alert_raiseOnce(814 /* "processor type not defined" */);
    else if (chip_is_12any(cx.dev)) cx.opts.no_pa = true;
    // pa_off is what opt_abstract obeys. With optimisation on and no chip record, it simply takes
    // the option as given.
    cx.run.pa_off = cx.opts.no_pa;
}

// 7.
void open_xref(AsmCtx& cx) {
    AsmRun& run = cx.run;
    run.crf_name = cache_replaceExt(first_source(cx.opts), "crf");
    if (!cx.opts.xref) return;
    cx.sym.xref = osdep_outOpen(run.crf_name, "w");
    // On failure the stream stays null, which finish_xref takes as nothing to close. errno is read
    // first, before another call can change it.
    if (!cx.sym.xref) {
        alert_printf("%s: %s", run.crf_name, std::strerror(errno));
        alert_raise(461 /* "can't create %s file \"%s\"" */, "cross reference", run.crf_name);
    }
}

// 8.
void init_tables(AsmCtx& cx) {
    sym_init(cx);
    cx.run.radix = 10;
    cx.lex.radix = 10;
    cx.run.file_index = 0;
}

// 9.
void parse_input(AsmCtx& cx) {
    lex_set_files(cx.lex, cx.opts.files);
    cx.parse.device = cache_string(cx.opts.device.c_str());
    // Comments are kept only when something will print them, the listing or the assembler text.
    cx.parse.keep_comments = cx.opts.listing || cx.opts.asm_text;
    cx.parse.optimise = cx.opts.optimise;
    cx.parse.ignore_cpos = cx.opts.ignore_cpos;
    // the listing of an unoptimised program follows the source lines
    cx.node.track_lines = cx.opts.listing && !cx.opts.optimise && !cx.opts.asm_text;
    cx.lex.expand = true;
    ctl_init(cx, cx.opts);
    asm_yyparse(cx);
}

// 10.
void finish_parse(AsmCtx& cx) {
    // Comments still waiting for a node have none to come. The CONFIG psects are made here because
    // their settings are complete only once all the source is read.
    clear_pending_comments(cx.node);
    cfg_make_psects(cx);
}

// 11.
void stop_on_errors() {
    if (alert_failed()) cleanup(1);
}

// 13.
void open_listing(AsmCtx& cx) {
    AsmRun& run = cx.run;
    // Standard output will carry the assembler text in that case, so it cannot also be the
    // listing.
    if (cx.opts.asm_text) return;
    cx.node.listing_on = cx.opts.listing;
    if (!cx.opts.listing) return;
    // Stays false when the reopen fails, so output_object does not check, or remove, a listing
    // that was never opened.
    run.stdout_file = osdep_outReopen(run.list_name, "w", stdout) != nullptr;
    if (!run.stdout_file)
        alert_raise(461 /* "can't create %s file \"%s\"" */, "assembler list", run.list_name);
}

// 14.
void prepare_passes(AsmCtx& cx) {
    AsmRun& run = cx.run;
    pos_after_parse(cx.pos);
    run.opt_list.clear();
    run.pa_groups.clear();
    run.pa_general.clear();
    run.spare.clear();
}

// 15.
void collect_psects(AsmCtx& cx) {
    AsmRun& run = cx.run;
    for (psect_list* pl : psects(cx.node)) {
        asm_sym* p = pl->pl_sym;
        coverage_prepare(cx.size, p);
        const bool code = is_code_psect(cx.dev, p);
        if (code) run.opt_list.push_back(p);
        if ((p->s_psect.p_optim & PO_GROUP) && code) {
            const uint32_t g = p->s_psect.p_group;
            // The group number is the index, so the outer vector grows to fit it: group 3 in an
            // empty list makes four entries, 0 to 2 of them empty. opt_abstract skips the empty
            // ones.
            if (run.pa_groups.size() <= g) run.pa_groups.resize(size_t(g) + 1);
            run.pa_groups[g].push_back(p);
            // A grouped psect is abstracted with its group alone, so it must not reach pa_general
            // as well.
            continue;
        }
        if (pa_candidate(cx.dev, p)) run.pa_general.push_back(p);
    }
}

// Clears everywhere before building anywhere: a jump can reach a label in another psect, and a
// later clear could wipe references that an earlier build had recorded.
void rebuild_all_refs(AsmCtx& cx) {
    for (psect_list* pl : psects(cx.node)) clear_label_refs(pl->pl_sym);
    for (psect_list* pl : psects(cx.node)) build_label_refs(pl->pl_sym);
}

void merge_rounds(AsmCtx& cx) {
    if (cx.opts.no_merge) return;
    // The call in the condition does the work, so the body is empty; the first round that returns
    // false ends the loop.
    for (uint32_t round = 0; round < kMergeRounds && merge_psects(cx); ++round) {
    }
}

// 16.1
void opt_enter_and_size(AsmCtx& cx) {
    AsmRun& run = cx.run;
    run.psect_names = hash_new(127, hash_string, hash_strcmp);
    for (psect_list* pl : psects(cx.node)) {
        asm_sym* p = pl->pl_sym;
        // When two psects share a name, the first one keeps the entry.
        if (!hash_haskey(run.psect_names, p->s_name)) hash_insert(run.psect_names, p->s_name, p);
        build_label_refs(p);
        size_psect(cx, p);
    }
}

// Whether a node of an inlined psect stays when the psect's code goes.
bool label_survives(const asm_node* n) {
    if (n->op_type != T_LABEL || !n->op_label) return false;
    const asm_sym* s = n->op_label;
    // A global "_main" stays and a global "loop" goes, while "iL5" stays whether it is global or
    // not.
    return ((s->s_flags & SF_GLOBAL) && s->s_name[0] == '_') || startsWith(s->s_name, "iL");
}

// 16.2
void opt_inline(AsmCtx& cx) {
    AsmRun& run = cx.run;
    if (!cx.opts.debug && !cx.opts.no_inline) {
        for (psect_list* pl : psects(cx.node)) inline_psect(cx, pl->pl_sym);
        for (psect_list* pl : psects(cx.node)) clear_label_refs(pl->pl_sym);
        for (psect_list* pl : psects(cx.node)) {
            asm_sym* p = pl->pl_sym;
            build_label_refs(p);
            for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
                asm_node* target = node_jump_target(n);
                // A jump from a different psect would lose its target if this code were removed,
                // so the psect is marked to stay. Jumps within the psect itself do not count. All
                // psects are scanned before the removal loop below starts.
                if (target && target->op_psect != p && target->op_psect && target->op_psect->s_psect.p_inline)
                    target->op_psect->s_psect.p_keep = 1;
            }
        }
        for (psect_list* pl : psects(cx.node)) {
            asm_sym* p = pl->pl_sym;
            if (!inline_was_copied(cx.inl, p) || p->s_psect.p_keep || !hash_haskey(run.psect_names, p->s_name)) continue;
            for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0;) {
                // Read before node_free, after which n can no longer be followed.
                asm_node* next = n->op_next;
                if (!label_survives(n)) node_free(cx.node, n);
                n = next;
            }
        }
    }
    hash_destroy(run.psect_names);
    // Null keeps ~AsmRun from destroying the table a second time.
    run.psect_names = nullptr;
}

// 16.3, 16.4
void opt_peephole(AsmCtx& cx) {
    // Inlining has added and removed nodes since opt_enter_and_size, so the sizes are taken
    // afresh, for all psects before the first is optimised.
    for (psect_list* pl : psects(cx.node)) size_psect(cx, pl->pl_sym);
    for (psect_list* pl : psects(cx.node)) {
        asm_sym* p = pl->pl_sym;
        const bool cinit = std::strcmp(p->s_name, "cinit") == 0;
        if (cinit) cinit_optimise(cx, p);
        // "cinit" does not contain "text", so is_code_psect would turn it down; it is let in by
        // name.
        if (cinit || is_code_psect(cx.dev, p)) optimise_psect(cx, p);
    }
}

// 16.6
void opt_abstract(AsmCtx& cx) {
    if (cx.opts.debug || cx.run.pa_off) return;
    // The general candidates go through in one call and each group in a call of its own, so pa_run
    // is never given psects from two groups together.
    pa_run(cx, cx.run.pa_general, &cx.run.opt_list);
    for (const std::vector<asm_sym*>& group : cx.run.pa_groups)
        if (!group.empty()) pa_run(cx, group, &cx.run.opt_list);
    // Abstraction changes the code, so the references are rebuilt before the peephole pass runs
    // again, and once more after it, ahead of the removal of unused labels.
    rebuild_all_refs(cx);
    for (psect_list* pl : psects(cx.node))
        if (is_code_psect(cx.dev, pl->pl_sym)) optimise_psect(cx, pl->pl_sym);
    rebuild_all_refs(cx);
    for (psect_list* pl : psects(cx.node)) {
        asm_sym* p = pl->pl_sym;
        if (!is_code_psect(cx.dev, p)) continue;
        clear_label_refs(p);
        build_label_refs(p);
        if (remove_unused_labels(cx.node, p)) ++cx.run.pa_label_psects;
    }
}

// 16.8
void opt_e14_finish(AsmCtx& cx) {
    if (!cx.dev.chip) {
        alert_raiseOnce(814 /* "processor type not defined" */);
        return;
    }
    if (!chip_is_e14(cx.dev)) return;
    for (psect_list* pl : psects(cx.node))
        if (named_text(pl->pl_sym->s_name)) e14_finish(cx, pl->pl_sym);
}

// 16.
void optimise(AsmCtx& cx) {
    if (!cx.opts.optimise) return;
    opt_enter_and_size(cx);
    opt_inline(cx);
    opt_peephole(cx);
    merge_rounds(cx);
    opt_abstract(cx);
    // A second set of rounds, because abstraction has changed the psects since the first.
    merge_rounds(cx);
    opt_e14_finish(cx);
}

// 17.
void output_text(AsmCtx& cx) {
    if (!open_text_output(cx.run))
        alert_fatal(378 /* "can't create %s file \"%s\"" */, "output", cx.run.out_name);
    write_text_output(cx);
    print_summary_comments(cx.node, nullptr);
    if (!cx.run.text_in_place) {
        finish_stdout_file(cx.run.out_name);
        return;
    }
    // The temporary file is flushed and checked before it replaces the source, so a failed write
    // leaves the source as it was.
    finish_stdout_file(cx.run.text_temp.c_str());
    if (osdep_outReplace(cx.run.text_temp.c_str(), cx.run.out_name) != 0)
        alert_fatal(413 /* "write error on \"%s\"" */, cx.run.out_name);
    cx.run.text_temp.clear();
}

// 18.
void output_object(AsmCtx& cx) {
    check_if_balance(cx);
    split_pages(cx);
    if (cx.opts.listing) {
        // a width from the source's own controls is kept
        if (!cx.opts.width_given && !cx.ctl.page_width) cx.ctl.page_width = 132;
        rlf_open(cx.rlf, cx.run.rlf_name);
        list_begin(cx);
        print_summary_comments(cx.node, &cx.list);
        list_symbols(cx);
        rlf_close(cx.rlf);
        if (cx.run.stdout_file) finish_stdout_file(cx.run.list_name);
    }
    emit_object(cx);
}

}  // namespace

AsmRun::~AsmRun() {
    // opt_inline normally destroys the table and sets this to null; what is left here belongs to a
    // run torn down before that point.
    if (psect_names) hash_destroy(psect_names);
}

// An output or list file given by option wins over a derived name. Otherwise "main.as" gives
// "main.obj", or "main.opt" for assembler text, and with a listing "main.lst" and "main.rlf". The
// last follows the listing's name, so a list file "a.lst" gives "a.rlf".
void asm_set_output_names(AsmCtx& cx) {
    AsmRun& run = cx.run;
    const char* first = first_source(cx.opts);
    run.out_name = !cx.opts.out_file.empty() ? cache_string(cx.opts.out_file.c_str())
                                              : cache_replaceExt(first, cx.opts.asm_text ? "opt" : "obj");
    run.crf_name = cache_replaceExt(first, "crf");
    if (cx.opts.listing) {
        run.list_name = !cx.opts.list_file.empty() ? cache_string(cx.opts.list_file.c_str())
                                                    : cache_replaceExt(first, "lst");
        run.rlf_name = cache_replaceExt(run.list_name, "rlf");
    }
}

bool is_code_psect(const DevState& dev, const asm_sym* p) {
    if (!dev.chip) {
        alert_raiseOnce(814 /* "processor type not defined" */);
        return false;
    }
    if (!p || (p->s_flags & SF_MACRO)) return false;
    const char* n = p->s_name;
    // Must come before the search for "text", which "swtext" would also satisfy.
    if (startsWith(n, "swtext") || startsWith(n, "string")) return false;
    if (std::strstr(n, "text")) return true;
    return chip_is_e14(dev) && std::strcmp(n, "intentry") == 0;
}

int asm_main(AsmCtx& cx, int argc, char** argv, alert_prehook_fn report_hook) {
    read_words(cx, argc, argv, report_hook);  // 1
    scan_options(cx);                 // 2
    read_device(cx);                  // 3
    require_sources(cx.opts);         // 4
    refuse_outputs_on_inputs(cx);
    format_version(cx);               // 5
    decide_abstraction(cx);           // 6
    open_xref(cx);                    // 7
    init_tables(cx);                  // 8
    parse_input(cx);                  // 9
    finish_parse(cx);                 // 10
    stop_on_errors();                 // 11
    asm_set_output_names(cx);         // 12
    open_listing(cx);                 // 13
    prepare_passes(cx);           // 14
    collect_psects(cx);           // 15
    optimise(cx);                     // 16
    if (cx.opts.asm_text) output_text(cx);// 17
    else output_object(cx);           // 18
    if (!cx.opts.udf.empty()) HTML_end();
    finish_xref(cx);
    return alert_failed() ? 1 : 0;  // 19 (cleanup finishes the trace)
}
