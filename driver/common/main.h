// The driver's run: start-up, exit, banner, and the output-name setters the
// option handlers use.
#pragma once

[[noreturn]] void driver_exit(int status);
int driver_status();
void print_banner(const char* extra);
// Points the standard error stream at the -E error file, else at standard
// output; when only preprocessing (--pre) it stays the stream the driver was
// started with, since the preprocessed text may be the standard output and
// messages must not land in it.
void point_error_stream();
void set_output_name(const char* name);
void set_output_dir(const char* dir);
const char* version_string();
// The maker's notice line of the banner and the startup module.
const char* maker_notice();
void message_output_hook(const char* line);
void message_stdout_hook(const char* line);
// Every ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE ...):
// unless ignored, it is recorded and passed on to the running pass; the exit
// routine then runs in normal context once the pass has been waited for.
// With no pass running, the temporary files are removed and the run ends at
// once with the signal's number as its status.
void driver_installSignals();
void driver_setRunningChild(int pid);  // 0: none
int driver_signalPending();

// The whole run of zorc18 or zorc: never returns.
[[noreturn]] void driver_main(int argc, char** argv);
// The driver set-up that the first hook row runs.
void driver_setup();
int add_input_argument(const char* text);
int lkr_named_on_command_line();
// The compile pipeline the run ends with (the pipeline module's); returns
// when the run is to exit with driver_status.
void compile_pipeline();

// Stage times for --time: closes the current stage and makes `name` current
// (null: none).
void stage_timer(const char* name);
// Prints the stage times and the total (the --time report).
void stage_report();
void metadata_save();
void metadata_load();
void set_intlevel_stack(unsigned level, unsigned bytes);
