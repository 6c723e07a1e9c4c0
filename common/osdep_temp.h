// Temporary files and directories: named under /tmp, registered when made
// and removed by the exit handler (or by the signal handler) unless kept.
#pragma once

// Creates "/tmp/qvXXXXXXX" with the suffix appended (suffix may be null),
// a directory when dir is non-zero, and registers it. Returns a new string
// (free with free()) or null.
char* osdep_mktemp(const char* suffix, int dir);
char* osdep_tempFile(void);
char* osdep_tempDir(void);
char* osdep_tempFileSuffix(const char* suffix);

// Registers a file that another program makes (a pass's intermediate
// output) so that the exit step and the signal handler remove it too.
void osdep_registerTempPath(const char* path);

// When set, the exit step keeps the registered files and directories.
void osdep_keepTempFiles(int keep);

// Exit handler: unless kept, removes every registered file, then every
// registered directory tree; then forgets both lists.
void osdep_cleanup(void);

// Removes a directory and everything below it: 0 on success, -1 when the
// path is not a directory, else the failing call's result.
int osdep_removeTree(const char* path);

// Removes the registered paths using only async-signal-safe calls; for the
// signal handler (honours the keep flag). A registered name that is now a
// device, FIFO or directory is left alone.
void osdep_cleanupFromSignal(void);
