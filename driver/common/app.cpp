// The pass runner and its response files.
#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "alert.h"
#include "cmdfile.h"
#include "drvstate.h"
#include "getline.h"
#include "main.h"
#include "osdep_exec.h"
#include "osdep_path.h"
#include "qvdebug.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"

namespace {
struct AppState {
    const char* tools[PASS_COUNT] = {"weavel", "macrox", "parq", "cgzor18", "aszor18", "weldor",
                                     "burnix", "mergula", "travon", "stowr", "linwick", "dump", "clang"};
};
AppState app;

// Longest word the argument-file reader takes back whole.
constexpr size_t kMaxResponseWord = 2047;

const char* upper(const char* s) { return cache_toUpper(s); }

void record_options(arglist* list, const char* tool, const char* file) {
    FILE* f = std::fopen(file, "w+");
    if (!f) alert_fatal(899 /* "can't open option file \"%s\" for application \"%s\": %m" */, file, tool);
    for (llist_node* n = llist_head(list->entries); n; n = llist_next(n)) {
        const arglist_entry* e = static_cast<arglist_entry*>(llist_value(n));
        if (e->flags & ARG_CONFIGURABLE) std::fprintf(f, "%s\n", e->text);
    }
    std::fclose(f);
}

// Lines of the option file replace the configurable arguments in order.
void replace_options(arglist* list, const char* tool, const char* file) {
    FILE* f = std::fopen(file, "r");
    if (!f) alert_fatal(899 /* "can't open option file \"%s\" for application \"%s\": %m" */, file, tool);
    std::vector<const char*> lines;
    while (char* line = getline_read(f)) {
        std::string t = line;
        std::free(line);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        lines.push_back(cache_string(t.c_str()));
    }
    std::fclose(f);
    size_t next = 0;
    llist_node* last_replaced = nullptr;
    for (llist_node* n = llist_head(list->entries); n;) {
        llist_node* following = llist_next(n);
        arglist_entry* e = static_cast<arglist_entry*>(llist_value(n));
        if (e->flags & ARG_CONFIGURABLE) {
            if (next < lines.size()) {
                e->text = lines[next++];
                last_replaced = n;
            } else {
                std::free(llist_remove(list->entries, n));
            }
        }
        n = following;
    }
    for (; next < lines.size(); next++) {
        arglist_entry* e = static_cast<arglist_entry*>(std::calloc(1, sizeof(arglist_entry)));
        if (!e) alert_fatal(296 /* "out of memory" */);
        e->text = lines[next];
        if (last_replaced) last_replaced = llist_insertAfter(list->entries, last_replaced, e);
        else llist_append(list->entries, e);
    }
}

void add_shared_options(arglist* list, uint32_t pass) {
    const DriverState& d = drv();
    if (pass != PASS_WEAVEL && pass != PASS_CLANG) {
        if (d.errors) arglist_addFirst(list, cache_sprintf("--emax=%d", int(d.errors)));
        if (d.msgdisable) arglist_addFirst(list, cache_sprintf("--msgdisable=%s", d.msgdisable));
        if (const char* edf = alert_messageFileName()) arglist_addFirst(list, cache_sprintf("--edf=%s", edf));
        if (d.warn_level_text) arglist_addFirst(list, d.warn_level_text);
    }
    if (pass != PASS_CLANG) {
        if (char* trace = qvdebug_childOption(DBC_DRIVER, pass_tool_name(pass))) {
            arglist_addFirst(list, trace);
            std::free(trace);
        }
    }
}

// Runs the pass; its pid is known to the signal handler while it runs. -1
// when the program could not be started; 128 + N when signal N ended it.
int spawn_and_wait(const char* path, char* const argv[], int* signal_out) {
    const OsdepChild r = osdep_runChild(path, argv, driver_setRunningChild, false);
    driver_setRunningChild(0);
    if (!r.ran) return -1;
    if (r.signal) {
        *signal_out = r.signal;
        return 128 + r.signal;
    }
    return r.status;
}

// A word of a --noexec line: in double quotes, a double quote or backslash
// inside it escaped.
std::string quoted(const char* word) {
    std::string q = " \"";
    for (const char* c = word; *c; c++) {
        if (*c == '"' || *c == '\\') q += '\\';
        q += *c;
    }
    return q + '"';
}

// --noexec: the pass's program and arguments on one line, as the pass would
// have been started with them.
void show_command(arglist* list, uint32_t pass, const char* tool) {
    add_shared_options(list, pass);
    const char* path = reg_mkpath(REG_BIN, tool);
    std::string line = quoted(path ? path : tool);
    for (llist_node* n = llist_head(list->entries); n; n = llist_next(n))
        line += quoted(static_cast<arglist_entry*>(llist_value(n))->text);
    // Whole, whatever its length: the message printer's line is bounded.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void free_list(arglist* list, Vector* words) {
    arglist_free(list);
    if (words) vec_destroy(words);
}
}  // namespace

const char* pass_tool_name(uint32_t pass) { return pass < PASS_COUNT ? app.tools[pass] : "?"; }
void app_setToolName(uint32_t pass, const char* name) {
    if (pass < PASS_COUNT) app.tools[pass] = name;
}

const char* responsefile_name(const char* tool) {
    const char* temp = util_tempWithExt("cmd");
    const char* dir = cache_dirname(temp);
    const char* stem = cache_stripExt(osdep_basename(tool));
    return util_registerTemp(cache_sprintf("%s/%s_%s", dir, stem, osdep_basename(temp)));
}

int arglist_collect_text(void* vector, void* entry) {
    vec_add(static_cast<Vector*>(vector), static_cast<arglist_entry*>(entry)->text);
    return 0;
}

int run_pass(arglist* list) {
    DriverState& d = drv();
    const uint32_t p = list->pass;
    const char* tool = pass_tool_name(p);
    const char* option_file = p < PASS_COUNT ? d.option_files[p] : nullptr;
    // 1. Get mode records the configurable arguments and runs nothing;
    //    --noexec shows the command instead.
    if (d.get_mode) {
        if (option_file) record_options(list, tool, option_file);
        if (d.noexec) show_command(list, p, tool);
        free_list(list, nullptr);
        return 1;
    }
    // 2. Set mode replaces them from the file.
    const bool off = d.set_mode && option_file && strcasecmp(option_file, "off") == 0;
    if (d.set_mode && option_file && !off) replace_options(list, tool, option_file);
    // 3, 4. The shared options, the tool name at the head.
    add_shared_options(list, p);
    arglist_addFirst(list, tool);
    const char* path = reg_mkpath(REG_BIN, tool);
    if (!path) path = cache_string(tool);
    // 5. The response file.
    Vector* words = vec_new();
    llist_foreach(list->entries, words, arglist_collect_text);
    const char* rsp = responsefile_name(tool);
    FILE* f = std::fopen(rsp, "w");
    if (!f) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, cache_sprintf("%s command", tool), rsp);
    // 6. A pass set "off" is skipped as if it had succeeded.
    if (off) {
        std::fclose(f);
        free_list(list, words);
        return 1;
    }
    // 7. Every argument must read back identical through the argument-file
    //    reader; one that cannot is reported, never written changed.
    std::string shown = " [ ";
    for (uint32_t i = 1; i < vec_size(words); i++) {
        const char* w = static_cast<const char*>(vec_elementAt(words, i));
        if (!cmdfile_canWrite(w) || std::strlen(w) > kMaxResponseWord) {
            std::fclose(f);
            alert_typedf("F", "argument of %s cannot be passed in a response file: %s", tool, w);
            driver_exit(1);
        }
        cmdfile_writeArgument(f, w);
        shown += cmdfile_form(w);
        shown += " ";
    }
    if (std::fclose(f) != 0)
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, cache_sprintf("%s command", tool), rsp);
    qvdebug_zipAdd(rsp, upper(tool));
    const char* at = cache_sprintf("@%s", rsp);
    // 8. Verbose: the command.
    if (d.verbose) alert_printf("%s %s%s]", path, at, shown.c_str());
    // 9. Passes whose diagnostics go to the streams the driver started with.
    const bool restore = !d.error_stream && (vec_size(d.macrox_options) || vec_size(d.clang_options));
    int out_copy = -1, err_copy = -1;
    if (restore && d.saved_stdout >= 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        out_copy = dup(1);
        err_copy = dup(2);
        dup2(d.saved_stdout, 1);
        dup2(d.saved_stderr, 2);
    }
    // 10. Run and wait.
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(at), nullptr};
    int signo = 0;
    int status = list->debugger ? qvdebug_runDebugger(path, argv, 0) : spawn_and_wait(path, argv, &signo);
    if (out_copy >= 0) {
        dup2(out_copy, 1);
        dup2(err_copy, 2);
        close(out_copy);
        close(err_copy);
    }
    if (driver_signalPending()) driver_exit(driver_signalPending());
    free_list(list, words);
    // 11, 12. The status.
    if (status == 0) return 1;
    if (d.exefailmsg) alert_printf("%s-FAILED[ %s %s]", upper(tool), tool, at);
    if (status == -1) alert_fatal(900 /* "exec failed: %s" */, path);
    if (signo) alert_printf("%s: signal %d", path, signo);
    d.failures++;
    if (!d.formats_set) alert_raise(908 /* "exit status = %d" */, status);
    return 0;
}
