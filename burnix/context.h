// One burnix run: the records of its modules, made together when the run
// starts (making the context is every module's reset) and handed to the
// functions that use them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "checksum.h"
#include "crcfmt.h"
#include "image.h"
#include "layout.h"
#include "objread.h"
#include "options.h"
#include "symout.h"

struct BxContext {
    BurnixSettings opts;  // the command line's settings (options)
    ReadState read;       // what the reader collected from the module (objread)
    ImageState image;     // the paged image and its swap file (image)
    LayoutState layout;   // the executable layouts' tables (layout)
    CrcState crc;         // the -UB record stream (crcfmt)
    SymoutState symbols;  // the -S symbol file (symout)
    std::vector<ChecksumSpec> sums;  // the -C list (checksum)
    // The run's own (run.cpp): the exit routine removes an image whose
    // writing failed, the trace names the command file's word.
    FILE* outFile = nullptr;            // the image file while it is written
    const char* commandFile = nullptr;  // the "@" word the arguments came from, or null
    std::string commandName;            // the command file's own name
};
