// Program hooks of the unit-test program and the reset of the assembler's
// process-wide state.
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "alert.h"
#include "osdep_temp.h"
#include "asmmain.h"
#include "chipinfo.h"
#include "device.h"
#include "keyword.h"
#include "lex.h"
#include "macro.h"
#include "parse.h"
#include "node.h"
#include "options.h"
#include "srcpos.h"
#include "sym.h"
#include "encode.h"
#include "objout.h"
#include "sizing.h"
#include "rlf.h"
#include "pagesplit.h"
#include "tlab.h"
#include "controls.h"
#include "fninfo.h"
#include "cfgword.h"
#include "asmtext.h"
#include "aszor_state.h"
#include "listing.h"
#include "stages.h"
#include "strcache.h"

// Holds what the assembler's unit tests share: resetting the process-wide state, selecting a
// device, writing sources to temporary files, parsing them, and turning messages and nodes into
// comparable strings. Diagnostics arrive through an output hook and are kept until the next reset.
// Once a device has been selected, parses are also recorded, and after the last test a global
// environment assembles those sources again to compare their text output. A test normally resets,
// selects, parses and then looks at the results, in that order.
const char* component_name = "assembler";

namespace {
std::vector<std::string> lines;
// Stores a copy, so the caller may reuse its buffer.
void collect(const char* line) { lines.emplace_back(line); }

// Every source a test assembles, with its device, for the round trip below.
struct Assembled {
    std::string device;
    // The files must stay on disk until the program ends, because the round trip reads them after
    // the last test.
    std::vector<std::string> paths;
};
std::vector<Assembled> assembled;
// The last device selected with success. asz_reset leaves it alone, and while it is empty nothing
// is recorded.
std::string selected_device;
bool recording = true;
}  // namespace

// A test that ends through the message engine says why.
void cleanup(int status) {
    if (!lines.empty()) std::fprintf(stderr, "last diagnostic: %s\n", lines.back().c_str());
    // _exit neither flushes the streams nor runs atexit handlers, so both have to be flushed by
    // hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    osdep_cleanup();  // this process's own temporary files
    _exit(status);
}

void asz_reset() {
    asz_resetModules();
    alert_setOutputHook(collect);
    alert_setPreHook(asz_reportLocation);
    // asz_messages depends on this form, with the number first and in parentheses; change the two
    // together.
    alert_setFormats("(%n) %s", "(%n) %s", "(%n) %s");
    alert_setUseFormats(1);
    alert_setWarningLevel(-9);
    // The largest unsigned value, so that a source full of errors does not stop at the limit.
    alert_setErrorLimit(~0u);
    alert_setWarnAsError(0);
    alert_warningState(0, ALERT_OVR_CLEAR);
    // Comes last so that lines raised during the reset itself are dropped too.
    lines.clear();
}

// Takes the number from the front of each line: for "(168) ..." the conversion starts after the
// parenthesis and stops at the closing one. Lines in another format are passed over.
std::vector<unsigned> asz_messages() {
    std::vector<unsigned> out;
    for (const std::string& l : lines)
        if (l.size() > 1 && l[0] == '(') out.push_back(unsigned(std::strtoul(l.c_str() + 1, nullptr, 10)));
    return out;
}

std::vector<std::string> asz_lines() { return lines; }

bool asz_raised(unsigned n) {
    for (unsigned m : asz_messages())
        if (m == n) return true;
    return false;
}

// Returns null for a device that select_chip refuses, and then keeps the earlier selected_device.
// Call it after asz_reset and before parsing.
ChipInfo* asz_select(const char* name) {
    asz_cx().dev.chip_path = QV_SOURCE_DIR "/dat/ini";
    if (!select_chip(asz_cx().dev, name)) return nullptr;
    selected_device = name;
    asz_cx().dev.bank_bits = 0;
    return asz_cx().dev.chip;
}

// Captures at the level of descriptor 1, so it catches everything fn prints there, whether through
// stdio or not.
std::string asz_stdout(void (*fn)()) {
    // Text still in the buffer belongs to the real output; without this flush it would end up in
    // the capture.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    fn();
    // Must come before descriptor 1 is put back, or the tail of fn's output would go to the real
    // stdout and be missing from the result.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 shared its file position with tmp, so the position is now at the end of the
    // output.
    std::rewind(tmp);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

namespace {
// Gives each file its own prefix. Nearly all sources are called t.as, and a later one must not
// overwrite one that the round trip still needs.
int file_counter = 0;
// The test program's folder, removed when the program that made it ends
// (a forked child leaves it to its parent).
std::string test_dir;
pid_t test_dir_owner = 0;
void remove_test_dir() {
    if (getpid() == test_dir_owner) std::filesystem::remove_all(test_dir);
}
std::string dir_of_test() {
    // The folder is made on first use only, which also registers the exit handler just once.
    if (test_dir.empty()) {
        char tmpl[] = "/tmp/asz_unit_XXXXXX";
        test_dir = mkdtemp(tmpl);
        test_dir_owner = getpid();
        std::atexit(remove_test_dir);
    }
    return test_dir;
}

std::string val_text(const asm_val& v) {
    std::string s;
    // Cases that return have no offset to add; those that break get it appended below, so far+2
    // prints as sym:far+2, and an offset of zero is left out. Other types print as their number
    // with both operands in parentheses, recursively.
    switch (v.v_rtype) {
    case RT_ABS: return std::to_string(v.v_offs);
    case RT_SYM: s = std::string("sym:") + (v.v_sym ? v.v_sym->s_name : "?"); break;
    case RT_PSECT: s = std::string("psect:") + (v.v_sym ? v.v_sym->s_name : "?"); break;
    case RT_LEAF35: return "tlab" + std::to_string(v.v_offs) + "f";
    case RT_LEAF36: return "tlab" + std::to_string(v.v_offs) + "b";
    case RT_LEAF37: return "$";
    case RT_DEFINED: return std::string("defined:") + (v.v_str ? v.v_str : "");
    default:
        s = "(" + std::to_string(v.v_rtype);
        if (v.v_left) s += " " + val_text(*v.v_left);
        if (v.v_right) s += " " + val_text(*v.v_right);
        s += ")";
        break;
    }
    if (v.v_offs) s += "+" + std::to_string(v.v_offs);
    return s;
}

// Parts that are zero or absent are left out, so a plain nop is just 320/2. Expected strings in
// the tests depend on this exact layout.
std::string node_text(const asm_node* n) {
    std::string s = std::to_string(n->op_type) + "/" + std::to_string(n->op_subcode);
    if (n->op_label) s += " " + std::string(n->op_label->s_name);
    if (n->op_type == 422) s += " " + std::to_string(n->op_tlab);
    if (n->op_arg1.a_kind) s += " " + std::to_string(n->op_arg1.a_kind) + ":" + val_text(n->op_arg1.a_val);
    if (n->op_arg2.a_kind) s += " " + std::to_string(n->op_arg2.a_kind) + ":" + val_text(n->op_arg2.a_val);
    if (n->op_dest) s += " d" + std::to_string(n->op_dest);
    for (asm_data* d = n->op_data; d; d = d->next) s += " [" + val_text(d->value) + "]";
    if (n->op_text) s += " \"" + std::string(n->op_text) + "\"";
    if (n->op_flags & OP_SWITCH) s += " SW";
    return s;
}
}  // namespace

std::string asz_file(const std::string& name, const std::string& text) {
    std::string path = dir_of_test() + "/" + std::to_string(file_counter++) + "_" + name;
    // A name with a folder keeps its exact path, without the number, so that a source can refer to
    // it; writing the same name again replaces the file. Only the innermost folder is made, and
    // one that already exists does no harm.
    if (name.find('/') != std::string::npos) {
        path = dir_of_test() + "/" + name;
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path;
        return path;
    }
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

void asz_parse_files(const std::vector<std::string>& paths) {
    // Recorded before parsing, so sources with errors get in as well; the round trip sorts them
    // out later.
    if (recording && !selected_device.empty()) assembled.push_back({selected_device, paths});
    sym_init(asz_cx());
    asz_cx().tlab = TlabState{};
    AsmCtx& cx = asz_cx();
    lex_set_files(cx.lex, paths);
    cx.lex.radix = 10;
    // Only a default: text_of sets the device beforehand and keeps it.
    if (!cx.parse.device) cx.parse.device = "12W640";
    asm_yyparse(cx);
}

void asz_parse(const std::string& text) { asz_parse_files({asz_file("t.as", text)}); }

std::vector<std::string> asz_nodes() {
    std::vector<std::string> out;
    for (psect_list* pl : asz_cx().node.ps_list)
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next)
            out.push_back(std::string(pl->pl_sym->s_name) + ": " + node_text(n));
    return out;
}

std::vector<std::string> asz_nodes_of(const char* psect) {
    std::vector<std::string> out;
    for (psect_list* pl : asz_cx().node.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, psect) == 0)
            for (asm_node* n = pl->pl_head->op_next; n && n->op_type; n = n->op_next) out.push_back(node_text(n));
    return out;
}

namespace {

// The -a text of sources assembled from a fresh state, or "" when they do
// not assemble without errors.
std::string text_of(const std::string& device, const std::vector<std::string>& paths) {
    asz_reset();
    // Taken after the reset and compared by growth, so the result does not depend on the counter
    // starting at zero.
    const unsigned errors = alert_errorCount();
    if (!asz_select(device.c_str())) return "";
    // These settings must follow the reset and come before the parse; comments have to be kept
    // while reading to appear in the text.
    asz_cx().opts.asm_text = true;
    asz_cx().parse.keep_comments = true;
    asz_cx().parse.device = cache_string(device.c_str());
    asz_parse_files(paths);
    clear_pending_comments(asz_cx().node);
    cfg_make_psects(asz_cx());
    if (alert_errorCount() > errors) return "";
    // asz_stdout takes a plain function pointer, so the lambda can capture nothing and reaches the
    // state through asz_cx().
    return asz_stdout([] {
        write_text_output(asz_cx());
        print_summary_comments(asz_cx().node, nullptr);
    });
}

// The assembler text written back reads in again as the same program: for
// every source that a test of this process assembled without errors, its
// -a text, assembled again with -a, gives the same text.
class RoundTrip : public ::testing::Environment {
public:
    void TearDown() override {
        // text_of parses through asz_parse_files, which would otherwise add every repeated source
        // to the record.
        recording = false;
        const std::vector<Assembled> all = assembled;
        for (const Assembled& a : all) {
            const std::string first = text_of(a.device, a.paths);
            // Empty means that the source had errors or its device was refused. The second text
            // gets no such pass: if it comes back empty, the comparison fails.
            if (first.empty()) continue;
            const std::string again = text_of(a.device, {asz_file("again.as", first)});
            std::string why;
            // text_of resets first, so these are the diagnostics of the second assembly only,
            // which show why the written text did not read back.
            for (const std::string& l : asz_lines()) why += l + "\n";
            EXPECT_EQ(first, again) << "the -a text of " << a.paths[0] << " on " << a.device << "\n" << why;
        }
    }
};

::testing::Environment* const round_trip = ::testing::AddGlobalTestEnvironment(new RoundTrip);

}  // namespace
