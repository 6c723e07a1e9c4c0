// Output and input files as every program opens them: the check that an
// output names none of the inputs, opening that leaves devices and FIFOs
// standing, checked flushing and closing, and removal of a failed output
// only when it is a regular file this run wrote. Nothing here reports a
// message: each program gives its own "can't write" and "error writing".
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// 1 when the two paths name one file: the same device and inode when both
// exist, else the same resolved path (directories resolved, the last name
// kept), so that an output not made yet still meets an input of that name.
int osdep_sameFile(const char* a, const char* b);

// Index of the first input that the output names, or -1. A character
// device (/dev/null, a terminal) may be both: writing it destroys nothing.
// Empty names and "-" (standard input or output) never clash.
int osdep_outputClash(const char* output, const char* const* inputs, size_t count);
int osdep_outputClash(const char* output, const std::vector<std::string>& inputs);

// The inputs of a program that has many (the drivers), gathered once so
// that each output is checked in logarithmic time, with the answer of
// osdep_outputClash.
struct OsdepInputSet {
    std::map<std::pair<dev_t, ino_t>, std::string> ids;  // existing inputs by identity
    std::map<std::string, std::string> paths;            // every input by resolved path
};
void osdep_inputSetAdd(OsdepInputSet* set, const char* path);
// The input (as it was added) that the output names, or null.
const char* osdep_inputSetFind(const OsdepInputSet* set, const char* output);

// 1 when the path names a regular file or nothing (a new file would be a
// regular one), 0 for an existing device, FIFO, socket or directory.
int osdep_isRegularOrNew(const char* path);

// Opens an output for writing (mode "w", "wb", "w+" ...): a regular file or
// a new one is created or truncated and remembered as written by this run
// (with an "a" mode, only a file it created); anything else is opened as it
// stands, never truncated or replaced. Null with errno set on failure.
FILE* osdep_outOpen(const char* path, const char* mode);
// The same onto an open stream (freopen), for standard output.
FILE* osdep_outReopen(const char* path, const char* mode, FILE* stream);
// The descriptor form: flags are those of open(2) (O_TRUNC is dropped for
// what is not a regular file).
int osdep_outOpenFd(const char* path, int flags, mode_t mode);

// 0 when every earlier write and the flush succeeded, else -1 (errno set
// when the flush itself failed, else EIO). The stream stays open.
int osdep_outFlush(FILE* fp);
// Flushes and closes: 0 when every write, the flush and the close
// succeeded, else -1 as above. The stream is closed either way.
int osdep_outClose(FILE* fp);

// Removes a failed output, but only a regular file that osdep_outOpen (or
// its forms) created or truncated in this run and that is still that file:
// a device, a FIFO or someone else's file is left alone. 0 when removed.
int osdep_outRemove(const char* path);

// Creates a new file beside the output, to be put in its place when it is
// complete: path + ".tmp", or path + ".tmp.<pid>.<n>" when that exists (the
// file is made exclusively, never taken over), with the mode a new file
// gets. Returns its descriptor and sets *temp, or -1 with errno set.
int osdep_outCreateBeside(const char* path, std::string* temp);

// Puts a finished temporary file in the output's place: renamed over it
// when the output is a regular file or absent; when it is a device or FIFO,
// the bytes are written into it and the temporary removed. 0 on success,
// else -1 with errno set (the temporary is then still there).
int osdep_outReplace(const char* temp, const char* path);

// Takes the exclusive advisory lock (flock) that makes updates of the file
// at path run one after the other, from reading the old file to putting
// the new one in place: the lock is on the directory that holds the file,
// since the file itself is replaced by a rename and may not exist yet. It
// waits for an earlier holder. Returns the descriptor whose closing
// releases it, or -1 when the directory cannot be locked (a file system
// without locks), errno set.
int osdep_outLock(const char* path);

// Opens an input for reading like fopen, but a directory is refused with
// EISDIR (fopen would open it and the first read would fail).
FILE* osdep_inOpen(const char* path, const char* mode);

// Forgets the files remembered as written (for tests).
void osdep_outReset(void);
