// The metadata side of dump.
#include "dumpmeta.h"

#include "fileid.h"
#include "metadata.h"
#include "trelvo/stackguide.h"

// Prints a file that fileid_is_metadata accepts, followed by stack guidance and estimates when its
// kind is 2 or 7; an empty, unrecognised or unopenable path returns false with nothing printed.
bool dumpmeta_handle(const char* path, FILE* out) {
    if (!path || !*path || !fileid_is_metadata(path)) return false;
    FILE* in = fopen(path, "rb");
    if (!in) return false;
    Metadata* md = md_new();
    if (md && md_read(md, in)) {
        md_dump(md, out);
        uint32_t kind = md_getStbisypw(md);
        if (kind == 7 || kind == 2) {
            fputc('\n', out);
            stack_guidance_report(out, md);
            stack_estimates_report(out, md);
        }
    }
    md_destroy(md);
    fclose(in);
    return true;
}
