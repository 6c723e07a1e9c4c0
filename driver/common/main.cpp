// Driver start-up and exit: the exit routine that every path out of a run
// takes, the banner, and the output name and directory setters.
#include "main.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "alert.h"
#include "drvstate.h"
#include "family.h"
#include "osdep_path.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"

namespace {
struct SignalState {
    volatile sig_atomic_t pending = 0;  // an ending signal arrived: its number
    volatile sig_atomic_t child = 0;    // pid of the running pass, or 0
};
SignalState sig;

// The catchable signals that end a program by default (a closed terminal,
// a closed pipe, a kill, an interrupt...): every one takes the same path.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// With a pass running, the signal goes on to it and the driver's exit
// routine follows once it has ended; else the registered files are removed
// here, with async-signal-safe calls only.
void on_signal(int signo) {
    sig.pending = signo;
    if (sig.child > 0) {
        kill(pid_t(sig.child), signo);
        return;
    }
    osdep_cleanupFromSignal();
    static const char text[] = "interrupted\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(signo);
}

const char* read_parts_version() {
    const char* dat = reg_instdir(REG_DAT);
    if (!dat) return nullptr;
    FILE* f = std::fopen(cache_pathJoin(dat, "parts.version"), "r");
    if (!f) return nullptr;
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF && !std::iscntrl(c);) text += char(c);
    std::fclose(f);
    return cache_string(text.c_str());
}

const char* absolute_dir(const char* dir) {
    if (!osdep_isDir(dir)) alert_fatal(1180 /* "directory \"%s\" does not exist" */, dir);
    char* a = osdep_absPath(dir);
    const char* r = cache_take(osdep_cleanPath(a ? a : dir), dir);
    std::free(a);
    return r;
}

void take_output_dir(const char* dir) {
    DriverState& d = drv();
    const char* abs = absolute_dir(dir);
    if (d.output_dir && std::strcmp(d.output_dir, abs) != 0)
        alert_fatal(1255 /* "conflicting paths for output directory" */);
    d.output_dir = abs;
}
}  // namespace

int driver_status() {
    if (drv().failures) return 1;
    return alert_failed() ? 1 : 0;
}

namespace {
// The reports go to standard error pointed at standard output: a write that
// failed there is a lost report, and fails the run (its message could only
// go to the same stream).
int reports_status(int status) {
    std::fflush(stderr);
    struct stat out_st {}, err_st {};
    const bool shared = fstat(1, &out_st) == 0 && fstat(2, &err_st) == 0 && out_st.st_dev == err_st.st_dev &&
                        out_st.st_ino == err_st.st_ino;
    return status == 0 && shared && std::ferror(stderr) ? 1 : status;
}
}  // namespace

void driver_exit(int status) {
    if (status == 0) status = driver_status();
    util_removeTemps();
    before_exit(status);
    qvdebug_finish();
    status = alert_stdoutStatus(reports_status(status));
    std::exit(status);
}

const char* maker_notice() { return "Copyright (C) 2021 Korvel Ravik Inc. All rights reserved."; }

const char* version_string() { return cache_sprintf("%d.%02d", 2, 32); }

// Finished lines arrive with their line feed.
void message_output_hook(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void message_stdout_hook(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

void print_banner(const char* extra) {
    DriverState& d = drv();
    if (d.banner_done) return;
    d.banner_done = 1;
    if (!d.quiet) {
        alert_setOutputHook(message_stdout_hook);
        alert_printf("Korvel Ravik QVT C Compiler%s%s V%s", "", "", version_string());
        alert_printf("Build date: Feb  1 2021");
        if (!d.parts_version) d.parts_version = read_parts_version();
        if (d.parts_version) alert_printf("Part Support Version: %s", d.parts_version);
        alert_printf("%s", maker_notice());
        if (extra) alert_printf("%s", extra);
    }
    alert_setOutputHook(message_output_hook);
    point_error_stream();
}

void point_error_stream() {
    DriverState& d = drv();
    std::fflush(stdout);
    std::fflush(stderr);
    if (d.error_stream) dup2(fileno(d.error_stream), 2);
    else if (d.preprocess_only && d.saved_stderr >= 0) dup2(d.saved_stderr, 2);
    else dup2(1, 2);
}

void set_output_name(const char* name) {
    DriverState& d = drv();
    const char* base = osdep_basename(name);
    if (base != name) take_output_dir(cache_substring(name, unsigned(base - name)));
    std::string out = base;
    if (out.empty() || out.back() != '.') {
        size_t dot = out.rfind('.');
        if (dot != std::string::npos) out.resize(dot);
        out += '.';
        out += d.compile_only ? (d.legacy_names ? "obj" : "o") : "hex";
    }
    d.output_name = cache_string(out.c_str());
}

void set_output_dir(const char* dir) { take_output_dir(dir); }

void driver_installSignals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old {};
        // one the caller ignores (nohup, a shell's background job) stays ignored
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(s, &sa, nullptr);
    }
}

void driver_setRunningChild(int pid) { sig.child = pid; }
int driver_signalPending() { return sig.pending; }
