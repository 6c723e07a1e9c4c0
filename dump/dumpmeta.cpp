// The metadata side of dump.
#include "dumpmeta.h"

#include <cstring>

#include "alert.h"

namespace {

// The metadata file's 8-byte magic.
constexpr char kMagic[] = "!QVTMETA";

bool has_magic(const char* path)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return false;
    char head[8];
    bool yes = fread(head, 1, sizeof head, fp) == sizeof head && memcmp(head, kMagic, 8) == 0;
    fclose(fp);
    return yes;
}

} // namespace

bool dumpmeta_handle(const char* path, FILE* /*out*/)
{
    if (!path || !*path || !has_magic(path))
        return false;
    // Reading and printing the metadata (with the stack reports for the
    // "stbisypw" values 7 and 2) goes here once the reader is available.
    alert_typedf("E", "cannot read metadata file \"%s\": metadata reading is not available", path);
    return true;
}
