// Stack usage guidance and estimates reports, from the program metadata's
// call graph, interrupt levels and stack figures.
#include "trelvo/stackguide.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>
#include <vector>
#include <string>

#include "metadata.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "vector.h"

namespace {
// Shared by both reports for the life of the process. family_dir_known is separate from the string
// because an empty family_dir is a valid result, and without the flag it would be looked up again
// on each call.
struct StackGuideState {
    bool family_dir_known = false;  // the family directory has been looked up
    std::string family_dir;         // installation's family directory ("" when none)
};
StackGuideState sg;

constexpr const char* kRule = "=====================================================================================\n";

// Models are numbered from 1, so model 1 gives words[0], "compiled", and model 3 gives "software".
// Zero and anything above 3 give "unknown", which keeps the index inside the table; the result is
// never null or empty.
const char* model_word(uint32_t model) {
    static const char* const words[] = {"compiled", "hybrid", "software"};
    return (model >= 1 && model <= 3) ? words[model - 1] : "unknown";
}

// A declared model the metadata's writer left unknown is its fault; with
// the trace facility's assertion checks on, each report says so.
void check_declared_model(Metadata* md) {
    const uint32_t model = md_getStkopt(md);
    if (model < 1 || model > 3) db_assert("MD_STKOPT_ATTR_UNKNOWN", __FILE__, __LINE__);
}

// Zero takes the plural as well: "0 levels", "1 level", "2 levels".
const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

// The first call does the lookup and later calls reuse it until stack_guidance_reset. A null
// directory is stored as "", which filtered reads as having no family sources to leave out. The
// reference is to the shared state, so a reset changes what it shows.
const std::string& family_dir() {
    if (!sg.family_dir_known) {
        const char* dir = qvinstdir(QVINSTDIR_ZOR);
        sg.family_dir = dir ? dir : "";
        sg.family_dir_known = true;
    }
    return sg.family_dir;
}

// What one walk of a call graph found.
struct GraphFacts {
    bool recursion = false;
    bool externs = false;
};

// Walk callback; user must point to a bool that starts false, as it is only ever set here. Both
// ends of the call are tested, so a recursive function that appears only as a caller, such as the
// root, is still noticed. Once the flag is set it returns false, since nothing further can change
// the answer.
bool has_recursion(Metadata* md, MdCallee* c, uint32_t, void* user) {
    MdFunction* caller = md_callerFunction(md, c);
    MdFunction* callee = md_calleeFunction(md, c);
    if ((caller && md_functionIsRecursive(md, caller)) || (callee && md_functionIsRecursive(md, callee))) {
        *static_cast<bool*>(user) = true;
        return false;
    }
    return true;
}

// Same contract as has_recursion, but only the called end is tested: an external function shows up
// where something calls it.
bool has_externs(Metadata* md, MdCallee* c, uint32_t, void* user) {
    MdFunction* callee = md_calleeFunction(md, c);
    if (callee && md_functionIsExtern(md, callee)) {
        *static_cast<bool*>(user) = true;
        return false;
    }
    return true;
}

// Two separate walks are needed because each callback returns false at its first hit. In a
// combined walk, recursion found early could hide the external calls, and causes would then name
// only one of the two reasons.
GraphFacts root_facts(Metadata* md, MdRoot* r) {
    GraphFacts f;
    md_rootWalk(md, r, has_recursion, &f.recursion);
    md_rootWalk(md, r, has_externs, &f.externs);
    return f;
}

// The same two questions as root_facts, asked over a whole interrupt level instead of a single
// root.
GraphFacts level_facts(Metadata* md, MdIntLevel* l) {
    GraphFacts f;
    md_intLevelWalk(md, l, has_recursion, &f.recursion);
    md_intLevelWalk(md, l, has_externs, &f.externs);
    return f;
}

// The model the functions really use: a compiled or software model with a
// function of the other kind is hybrid.
struct ModelWalk {
    uint32_t model;
};

// Moves the model to 2 at the first function of the other kind: model 1 meeting a function off the
// compiled stack, or model 3 meeting one on it. From 2 neither test can succeed again, so the
// result is final. Calls whose function is not known are passed over.
bool model_check(Metadata* md, MdCallee* c, uint32_t, void* user) {
    ModelWalk* w = static_cast<ModelWalk*>(user);
    MdFunction* f = md_calleeFunction(md, c);
    if (!f) return true;
    bool cstack = md_functionUsesCstack(md, f);
    if ((w->model == 1 && !cstack) || (w->model == 3 && cstack)) {
        w->model = 2;
        return false;
    }
    return true;
}

// Only models 1 and 3 can be contradicted by a function, so hybrid and unknown values come back as
// declared, with no walk. The functions are not filtered as in stack_cautions, so the result can
// be hybrid although neither filtered list names a culprit.
uint32_t effective_model(Metadata* md) {
    ModelWalk w{md_getStkopt(md)};
    if (w.model == 1 || w.model == 3) md_walkAllRoots(md, model_check, &w);
    return w.model;
}

// Reorders the vector in place by function key, so the printed lists do not depend on the
// metadata's own order. A missing key sorts as an empty string, ahead of the others, and functions
// with equal keys keep their relative order.
void sort_by_key(Metadata* md, Vector* v) {
    std::vector<MdFunction*> items;
    for (uint32_t i = 0; i < vec_size(v); i++) items.push_back(static_cast<MdFunction*>(vec_elementAt(v, i)));
    std::stable_sort(items.begin(), items.end(), [md](const MdFunction* a, const MdFunction* b) {
        const char* ka = md_functionKey(md, a);
        const char* kb = md_functionKey(md, b);
        return std::strcmp(ka ? ka : "", kb ? kb : "") < 0;
    });
    for (uint32_t i = 0; i < items.size(); i++) vec_setAt(v, items[i], i);
}

// Starts at slot 1 because slot 0 is main's level, so main itself is not counted as an interrupt
// root. Slots may be empty and are then skipped.
bool is_isr_root(Metadata* md, MdFunction* f) {
    uint32_t n = md_intLevelCount(md);
    for (uint32_t s = 1; s < n; s++) {
        MdIntLevel* l = md_intLevelAt(md, s);
        if (!l) continue;
        for (uint32_t i = 0; i < md_intLevelRootCount(md, l); i++)
            if (md_rootFunction(md, md_intLevelRootAt(md, l, i)) == f) return true;
    }
    return false;
}

// Keeps the functions that neither root an interrupt level nor come from the
// installation's own family sources.
Vector* filtered(Metadata* md, Vector* all) {
    // Takes ownership of the incoming vector: it is destroyed here and must not be used
    // afterwards. The result is a new vector that the caller must destroy; it is empty, never
    // null, when the input is null or nothing is kept.
    Vector* kept = vec_new();
    const std::string& dir = family_dir();
    for (uint32_t i = 0; all && i < vec_size(all); i++) {
        MdFunction* f = static_cast<MdFunction*>(vec_elementAt(all, i));
        if (is_isr_root(md, f)) continue;
        const char* src = md_functionSourceFile(md, f);
        // The comparison is on the leading characters of the path. The test for an empty directory
        // matters: a zero-length prefix matches every path and would drop each function that has a
        // source file.
        if (!dir.empty() && src && std::strncmp(src, dir.c_str(), dir.size()) == 0) continue;
        vec_add(kept, f);
    }
    if (all) vec_destroy(all);
    return kept;
}

// Includes slot 0, so the sum is main's levels plus those of each interrupt level, as if all were
// active at once. With 5 for main and interrupt levels of 3 and 2 it gives 10.
uint32_t all_levels_hw(Metadata* md) {
    uint32_t sum = 0;
    for (uint32_t s = 0; s < md_intLevelCount(md); s++)
        if (MdIntLevel* l = md_intLevelAt(md, s)) sum += md_intLevelHwStack(md, l);
    return sum;
}

void print_keys(FILE* out, Metadata* md, Vector* v) {
    for (uint32_t i = 0; i < vec_size(v); i++)
        std::fprintf(out, "   %s\n", md_functionKey(md, static_cast<MdFunction*>(vec_elementAt(v, i))));
}

// Builds the reason text from the caller's own wording: both facts give "recursion and external
// functions", one gives just its own phrase. With neither the text is empty, so callers ask only
// when at least one is set.
std::string causes(const GraphFacts& f, const char* recursion, const char* externs) {
    std::string text;
    if (f.recursion) text += recursion;
    if (f.recursion && f.externs) text += " and ";
    if (f.externs) text += externs;
    return text;
}

// Null entries are skipped, so lists that were never filled can be passed. The vectors go, but not
// the functions they point to.
void destroy_lists(Vector* a, Vector* b, Vector* c, Vector* d) {
    for (Vector* v : {a, b, c, d})
        if (v) vec_destroy(v);
}

// ---- the estimates report's function entries ------------------------------------
void function_entry(FILE* out, Metadata* md, MdFunction* f, std::set<const MdFunction*>& printed) {
    // The insertion into the set is also the test for a repeat: a function met through several
    // calls gets one entry, at its first appearance. Null functions are ignored, which lets
    // entry_walk pass on whatever the metadata returns.
    if (!f || !printed.insert(f).second) return;
    bool ext = md_functionIsExtern(md, f);
    std::fprintf(out, "Function: %s", md_functionKey(md, f));
    if (ext)
        std::fputs(" (external)", out);
    else if (md_functionIsRecursive(md, f))
        std::fputs(" (recursive)", out);
    std::fputc('\n', out);
    // An external function has no figures to report, so it ends here before its source line, stack
    // use or callees are asked for.
    if (ext) {
        std::fputs("    Defined at:     Unknown (external function)\n"
                   "    Hardware stack: Unknown (external function)\n"
                   "    Data stack:     Unknown (external function)\n"
                   "    Calls:          Unknown (external function)\n",
                   out);
        return;
    }
    const char* src = md_functionSourceFile(md, f);
    std::fprintf(out, "    Defined at:     line %u in %s\n", md_functionSourceLine(md, f), src ? src : "");
    uint32_t hw = md_functionHwStack(md, f);
    std::fprintf(out, "    Hardware stack: %u level%s used\n", hw, plural(hw));
    std::fputs("    Data stack:     Uses ", out);
    if (md_functionUsesCstack(md, f)) {
        std::fputs("the compiled stack\n", out);
    } else {
        uint32_t sw = md_functionSwStack(md, f);
        std::fprintf(out, "a software stack\n                    %u byte%s used by its stack frame\n", sw, plural(sw));
    }
    std::fputs("    Calls:          ", out);
    uint32_t n = md_functionCalleeCount(md, f);
    if (n == 0) std::fputs("Nothing\n", out);
    for (uint32_t i = 0; i < n; i++) {
        MdCallee* c = md_functionCalleeAt(md, f, i);
        MdFunction* called = md_calleeFunction(md, c);
        // The first callee follows the "Calls:" label on the same line; later ones are indented by
        // 20 spaces to stand in the same column.
        if (i > 0) std::fputs("                    ", out);
        std::fputs(called ? md_functionKey(md, called) : "", out);
        // The two remarks are independent. With both the line ends "(to evaluate function
        // arguments, and possibly indirectly)"; with neither there are no brackets.
        bool arg = md_calleeArgCall(md, c), ind = md_calleeIndirect(md, c);
        if (arg || ind) {
            std::fputs(" (", out);
            if (arg) std::fputs("to evaluate function arguments", out);
            if (arg && ind) std::fputs(", and ", out);
            if (ind) std::fputs("possibly indirectly", out);
            std::fputc(')', out);
        }
        std::fputc('\n', out);
    }
}

struct EntryWalk {
    FILE* out;
    std::set<const MdFunction*>* printed;
};

// Offers both ends of each call to function_entry and relies on the shared set to drop repeats. It
// returns true throughout, because the report needs the whole graph rather than a first match.
bool entry_walk(Metadata* md, MdCallee* c, uint32_t, void* user) {
    EntryWalk* w = static_cast<EntryWalk*>(user);
    function_entry(w->out, md, md_callerFunction(md, c), *w->printed);
    function_entry(w->out, md, md_calleeFunction(md, c), *w->printed);
    return true;
}

// ---- the guidance report's cautions ---------------------------------------------
// What the cautions are drawn from, and the running number of the last one.
struct Cautions {
    FILE* out = nullptr;
    Metadata* md = nullptr;
    unsigned item = 0;         // the number of the last caution printed
    uint32_t declared = 0;     // the declared stack model
    uint32_t slots = 0;        // interrupt-level slots (main's first)
    GraphFacts main_facts;     // main's call graph
    // Reflects effective_model and not the declared one: a program declared compiled that has a
    // software-stack function leaves this false.
    bool compiled = false;     // the functions all use the compiled stack
    bool has_size = false;     // the device's hardware stack size is known
    uint32_t size = 0;         // and is this
    uint32_t main_hw = 0;      // hardware stack levels of main's level
    // The four lists are allocated by stack_cautions and released by print_main_guidance; the
    // caution functions only read them.
    Vector* rec = nullptr;     // recursive functions
    Vector* ext = nullptr;     // external functions
    Vector* soft = nullptr;    // software-stack functions (less ISR roots and the family's own)
    Vector* cmpld = nullptr;   // compiled-stack functions (likewise)
};

// Call this only when a caution is really being printed, and once for each, or the numbering in
// the report will have gaps.
unsigned next_item(Cautions& c) { return ++c.item; }

// Recursion, calls to external functions, and functions of the model the
// program did not declare.
void caution_function_lists(Cautions& c) {
    if (vec_size(c.rec)) {
        std::fprintf(c.out, "%u) Recursion has been detected:\n", next_item(c));
        print_keys(c.out, c.md, c.rec);
        std::fputs("No stack usage predictions can be made.\n\n", c.out);
    }
    if (vec_size(c.ext)) {
        std::fprintf(c.out, "%u) Calls to external functions have been detected:\n", next_item(c));
        print_keys(c.out, c.md, c.ext);
        std::fputs("No stack usage predictions can be made.\n\n", c.out);
    }
    // The offending list is the one opposite to the declaration: compiled functions under model 3,
    // software ones under model 1. A hybrid program expects both kinds, so it gets no such
    // caution.
    Vector* mixed = (c.declared == 3 && vec_size(c.cmpld)) ? c.cmpld
                    : (c.declared == 1 && vec_size(c.soft)) ? c.soft
                                                            : nullptr;
    if (mixed) {
        std::fprintf(c.out, "%u) The program uses a %s stack model, however, some %s stack functions are present:\n",
                     next_item(c), c.declared == 3 ? "software" : "compiled", c.declared == 3 ? "compiled" : "software");
        print_keys(c.out, c.md, mixed);
        std::fputc('\n', c.out);
    }
}

void caution_main_hardware(Cautions& c) {
    // Using exactly what the device has is accepted: 16 of 16 prints nothing, 17 of 16 does. With
    // recursion or external calls in main's graph the figure is only partial, so no comparison is
    // reported.
    if (c.has_size && c.main_hw > c.size && !c.main_facts.recursion && !c.main_facts.externs)
        std::fprintf(c.out,
                     "%u) The main call-graph uses more hardware stack levels (%u) than is\navailable on the "
                     "device (%u).\n\n",
                     next_item(c), c.main_hw, c.size);
}

// One interrupt level whose software stack may outgrow its allocation.
void caution_software_stack(Cautions& c, uint32_t s, MdIntLevel* l) {
    uint32_t used = md_intLevelSwStack(c.md, l), alloc = md_intLevelSwAlloc(c.md, l);
    // A level that exactly fills its allocation gets no caution.
    if (used <= alloc) return;
    GraphFacts lf = level_facts(c.md, l);
    // Recursion or an external call makes the used figure unreliable, so the sentence changes from
    // "uses more" with both numbers to "might use more" with the allocation alone. The pieces
    // printed below must join into one sentence, such as "Due to recursion the main call-graph
    // might use more software stack than the 64 bytes allocated."
    bool either = lf.recursion || lf.externs;
    std::fprintf(c.out, "%u) ", next_item(c));
    if (either) std::fprintf(c.out, "Due to %s the ", causes(lf, "recursion", "calls to external functions").c_str());
    if (s == 0) {
        if (!either) std::fputs("The ", c.out);
        std::fputs("main call-graph ", c.out);
    } else {
        const char* name = md_intLevelName(c.md, l);
        std::fprintf(c.out, "%s \"%s\" interrupt service routine ", md_intLevelRootCount(c.md, l) == 1 ? "The" : "A",
                     name ? name : "");
    }
    if (!either)
        std::fprintf(c.out, "uses more software stack (%u byte%s) than was allocated (%u byte%s).\n\n", used,
                     plural(used), alloc, plural(alloc));
    else
        std::fprintf(c.out, "might use more software stack than the %u byte%s allocated.\n\n", alloc, plural(alloc));
}

// One interrupt level with its service routines' call graphs.
void caution_interrupt_level(Cautions& c, MdIntLevel* l) {
    // The level may be null here, since print_cautions passes the slot unchecked; a null level
    // counts as having no roots and prints nothing.
    uint32_t roots = l ? md_intLevelRootCount(c.md, l) : 0;
    if (!roots) return;
    const char* name = md_intLevelName(c.md, l);
    std::fprintf(c.out, "%u) There %s %u \"%s\" interrupt service routine%s detected:\n", next_item(c),
                 roots == 1 ? "is" : "are", roots, name ? name : "", plural(roots));
    for (uint32_t i = 0; i < roots; i++) {
        MdRoot* r = md_intLevelRootAt(c.md, l, i);
        MdFunction* f = md_rootFunction(c.md, r);
        const char* cname = f ? md_functionName(c.md, f) : nullptr;
        // The comma goes with the longer summary that follows when software stack is also
        // reported.
        std::fprintf(c.out, "   %s() call-graph%s ", cname ? cname : "", c.compiled ? "" : ",");
        stack_callgraph_summary(c.out, c.md, r, false);
        std::fputc('\n', c.out);
    }
    std::fputs("You must add stack allowances for those functions.\n\n", c.out);
}

// All levels together may need more hardware stack than main alone.
void caution_total_hardware(Cautions& c) {
    uint32_t sum = all_levels_hw(c.md);
    // Stays silent when the device size is unknown, when main alone is already over it, and when
    // any recursive or external function makes the sum meaningless. What remains is the case where
    // main fits but interrupts on top of it may not.
    if (!c.has_size || sum <= c.size || c.main_hw > c.size || vec_size(c.rec) || vec_size(c.ext)) return;
    std::fprintf(c.out, "%u) The program might use more hardware stack levels (%u = %u", next_item(c), sum, c.main_hw);
    // The terms must cover the same levels as all_levels_hw for the printed sum to add up; both
    // skip empty slots. With main at 5 and two levels of 3 and 2 the text reads "(10 = 5+3+2)".
    for (uint32_t s = 1; s < c.slots; s++)
        if (MdIntLevel* l = md_intLevelAt(c.md, s)) std::fprintf(c.out, "+%u", md_intLevelHwStack(c.md, l));
    std::fprintf(c.out,
                 ") than is\n   available on the device (%u).\nYou must add stack allowances for any "
                 "interrupt service routines.\n\n",
                 c.size);
}

// The optimiser's and the debugger's own use of the hardware stack.
void caution_features(Cautions& c) {
    // These two cautions do not depend on the call graphs or on the device size, and both can
    // appear in the same report.
    if (md_getOptimlevel(c.md) == 's')
        std::fprintf(c.out,
                     "%u) Current optimization level might use a level of hardware stack.\nYou must add a "
                     "hardware stack allowance for this feature.\n\n",
                     next_item(c));
    if (uint32_t dbg = md_getDebuggerHwstk(c.md))
        std::fprintf(c.out,
                     "%u) The selected debugger requires %u level%s of hardware stack.\nYou must add a "
                     "hardware stack allowance for this feature.\n\n",
                     next_item(c), dbg, plural(dbg));
}

void print_cautions(Cautions& c, MdIntLevel* main_level) {
    std::fputs("However, the following cautions exist:\n\n", c.out);
    // These fields must be set before the first caution function runs, as they are read there and
    // still hold their defaults until now. The lists and main_facts were filled earlier by
    // print_main_guidance.
    c.compiled = effective_model(c.md) == 1;
    c.has_size = md_hasHwstkSize(c.md);
    c.size = md_getHwstkSize(c.md);
    c.main_hw = md_intLevelHwStack(c.md, main_level);
    caution_function_lists(c);
    caution_main_hardware(c);
    for (uint32_t s = 0; s < c.slots; s++)
        if (MdIntLevel* l = md_intLevelAt(c.md, s)) caution_software_stack(c, s, l);
    // Starts at 1 because main's graph has already been summarised above the cautions.
    for (uint32_t s = 1; s < c.slots; s++) caution_interrupt_level(c, md_intLevelAt(c.md, s));
    caution_total_hardware(c);
    caution_features(c);
}

// main's call graph and, when there are any, the cautions.
void print_main_guidance(FILE* out, Metadata* md, MdIntLevel* main_level, uint32_t declared, uint32_t slots) {
    // Slot 0 must have exactly one root; stack_guidance_report checks this before calling.
    MdRoot* main_root = md_intLevelRootAt(md, main_level, 0);
    Cautions c;
    c.out = out;
    c.md = md;
    c.declared = declared;
    c.slots = slots;
    c.main_facts = root_facts(md, main_root);
    std::fputs("The call-graph beginning at main(),\n   ", out);
    stack_callgraph_summary(out, md, main_root, true);
    std::fputs("\n\n", out);
    // The four lists are filled whether or not there are cautions, so they are destroyed on both
    // paths.
    if (stack_cautions(md, &c.rec, &c.ext, &c.soft, &c.cmpld)) print_cautions(c, main_level);
    destroy_lists(c.rec, c.ext, c.soft, c.cmpld);
}

// One interrupt level of the estimates report: its totals, then each root's
// functions, each once.
void print_level_estimates(FILE* out, Metadata* md, MdIntLevel* l, uint32_t model) {
    GraphFacts lf = level_facts(md, l);
    const char* name = md_intLevelName(md, l);
    std::fprintf(out, "\nInterrupt-level: %s\n", name ? name : "");
    uint32_t roots = md_intLevelRootCount(md, l);
    if (!roots) {
        std::fputs("    Unused.\n", out);
        return;
    }
    // The two totals are either both unknown or both figures: one unresolved call or recursive
    // function anywhere in the level spoils the hardware and software estimates alike.
    std::string hw_total, sw_total;
    if (lf.recursion || lf.externs) {
        hw_total = sw_total =
            std::string("Unknown (due to ") + causes(lf, "recursion", "calls to external functions") + ")";
    } else {
        uint32_t hw = md_intLevelHwStack(md, l), used = md_intLevelSwStack(md, l), alloc = md_intLevelSwAlloc(md, l);
        hw_total = std::to_string(hw) + " level" + plural(hw);
        // With an allocation the text compares the two, as in "12 of 64 bytes allocated"; with
        // none it gives just the use, as in "1 byte".
        sw_total = alloc ? std::to_string(used) + " of " + std::to_string(alloc) + " bytes allocated"
                         : std::to_string(used) + " byte" + plural(used);
    }
    std::fprintf(out, "    Estimated total hardware stack: %s\n", hw_total.c_str());
    // Left out only when every function walked uses the compiled stack; hybrid and unknown models
    // still show it.
    if (model != 1) std::fprintf(out, "    Estimated total software stack: %s\n", sw_total.c_str());
    for (uint32_t i = 0; i < roots; i++) {
        MdRoot* r = md_intLevelRootAt(md, l, i);
        // A fresh set for each root, so a function reached from two roots is listed under both.
        std::set<const MdFunction*> printed;
        std::fputs("ROOT ", out);
        // The root is printed before the walk so that its entry comes directly after the "ROOT "
        // label, even if the walk meets its callees first. The walk then skips it, as it is
        // already in the set.
        function_entry(out, md, md_rootFunction(md, r), printed);
        EntryWalk w{out, &printed};
        md_rootWalk(md, r, entry_walk, &w);
    }
}
}  // namespace

// Forgets the cached family directory, so the next report that filters functions looks it up
// again.
void stack_guidance_reset() { sg = StackGuideState{}; }

bool stack_cautions(Metadata* md, Vector** recursive_funcs, Vector** extern_funcs, Vector** soft_funcs,
                    Vector** cmpld_funcs) {
    // All four results are passed to the caller, who must destroy them whatever the return value.
    // They are never null: filtered always makes a vector, and the two unfiltered lists are
    // replaced by empty ones when the metadata gives none.
    Vector* rec = md_recursiveFunctions(md);
    Vector* ext = md_externFunctions(md);
    Vector* soft = filtered(md, md_noncstackFunctions(md));
    Vector* cmpld = filtered(md, md_cstackFunctions(md));
    if (!rec) rec = vec_new();
    if (!ext) ext = vec_new();
    for (Vector* v : {rec, ext, soft, cmpld}) sort_by_key(md, v);
    *recursive_funcs = rec;
    *extern_funcs = ext;
    *soft_funcs = soft;
    *cmpld_funcs = cmpld;
    // Any of these makes a caution of the guidance report.
    uint32_t slots = md_intLevelCount(md);
    // The returns start here, after the output pointers are set, so an early true still leaves
    // complete, sorted lists behind.
    for (uint32_t s = 0; s < slots; s++)
        if (MdIntLevel* l = md_intLevelAt(md, s))
            if (md_intLevelSwStack(md, l) > md_intLevelSwAlloc(md, l)) return true;
    if (slots > 1) return true;
    if (md_getOptimlevel(md) == 's') return true;
    if (md_getDebuggerHwstk(md) != 0) return true;
    if (md_hasHwstkSize(md) && all_levels_hw(md) > md_getHwstkSize(md)) return true;
    if (vec_size(rec) || vec_size(ext)) return true;
    uint32_t model = md_getStkopt(md);
    // The same mismatch that caution_function_lists reports, judged by the declared model; the two
    // tests must be kept in step.
    return (model == 3 && vec_size(cmpld)) || (model == 1 && vec_size(soft));
}

// Writes only part of a sentence, with no newline: the caller prints the words before it and ends
// the line. A typical result is "uses an estimated 5 of 16 hardware stack locations and a compiled
// stack".
void stack_callgraph_summary(FILE* out, Metadata* md, MdRoot* root, bool show_device_size) {
    GraphFacts f = root_facts(md, root);
    bool compiled = effective_model(md) == 1;
    if (f.recursion || f.externs) {
        std::fputs("an unknown amount of hardware", out);
        if (!compiled) std::fputs(" and software stack", out);
        std::fprintf(out, " (due to %s)", causes(f, "recursion", "external functions").c_str());
        if (compiled) std::fputs(" and a compiled stack", out);
        return;
    }
    uint32_t hw = md_rootHwStack(md, root);
    std::fprintf(out, "uses an estimated %u ", hw);
    // The device size is added only when asked for and known; print_main_guidance asks for it, the
    // interrupt routines' lines do not.
    if (show_device_size && md_hasHwstkSize(md)) std::fprintf(out, "of %u ", md_getHwstkSize(md));
    std::fprintf(out, "hardware stack location%s", plural(hw));
    if (!compiled) {
        uint32_t sw = md_rootSwStack(md, root);
        MdIntLevel* l = md_rootIntLevel(md, root);
        const char* name = l ? md_intLevelName(md, l) : nullptr;
        std::fprintf(out, " and %u byte%s of \"%s\" software stack", sw, plural(sw), name ? name : "");
    } else {
        std::fputs(" and a compiled stack", out);
    }
}

int stack_guidance_report(FILE* out, Metadata* md) {
    // Zero is returned only for a missing stream or metadata, with nothing written. When the stack
    // information cannot be obtained the report says so in its text and still returns 1.
    if (!out || !md) return 0;
    check_declared_model(md);
    std::fputs("=============================== STACK USAGE GUIDANCE ================================\n\n", out);
    uint32_t declared = md_getStkopt(md);
    std::fprintf(out, "The program uses a %s stack model.\n\n", model_word(declared));
    uint32_t slots = md_intLevelCount(md);
    MdIntLevel* main_level = slots ? md_intLevelAt(md, 0) : nullptr;
    if (slots == 0)
        std::fputs("Unable to obtain stack usage information\n\n", out);
    else if (!main_level || md_intLevelRootCount(md, main_level) != 1)
        std::fputs("Unable to obtain main() call-graph stack usage\n\n", out);
    else
        print_main_guidance(out, md, main_level, declared, slots);
    std::fputs(kRule, out);
    return 1;
}

int stack_estimates_report(FILE* out, Metadata* md) {
    if (!out || !md) return 0;
    check_declared_model(md);
    // Uses the effective model, while the guidance report's opening line uses the declared one: a
    // program declared compiled with one software-stack function is "Hybrid" here.
    uint32_t model = effective_model(md);
    std::string word = model_word(model);
    // model_word never returns an empty string, so there is always a first character to
    // capitalise. The cast is needed because toupper is undefined for negative values other than
    // EOF, which a plain char may hold.
    word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
    std::fputs("=========================== STACK USAGE ESTIMATES REPORT ============================\n\n", out);
    std::fprintf(out, "Data Stack Model: %s\n", word.c_str());
    uint32_t slots = md_intLevelCount(md);
    for (uint32_t s = 0; s < slots; s++)
        if (MdIntLevel* l = md_intLevelAt(md, s)) print_level_estimates(out, md, l, model);
    std::fputs(kRule, out);
    return 1;
}
