// dump's metadata side: a metadata file is printed with the metadata dump
// (and a blank line for the stack kinds 7 and 2); anything else is left to
// the object dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dumpmeta.h"
#include "metadata.h"
#include "trelvo/stackguide.h"
#include "testsupport.h"

namespace {

std::string capture(const char* path, bool* handled)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    *handled = dumpmeta_handle(path, out);
    fclose(out);
    std::string s(buf, len);
    free(buf);
    return s;
}

// A fresh file name in the scratch folder for each use.
struct TempPath {
    ScratchDir dir{"qvmeta"};
    std::string name = dir.at("file");
    const char* path = name.c_str();
};

TEST(DumpMeta, PrintsMetadataAndLeavesOtherFiles)
{
    for (uint32_t kind : {1u, 2u, 7u, 9u}) {
        TempPath t;
        Metadata* md = md_new();
        md_setGenAttr(md, "any_reent___", 1);
        if (kind != 9)
            md_setStbisypw(md, kind);
        FILE* fp = fopen(t.path, "wb");
        ASSERT_TRUE(md_write(md, fp));
        fclose(fp);
        char* buf = nullptr;
        size_t len = 0;
        FILE* ref = open_memstream(&buf, &len);
        md_dump(md, ref);
        if (kind == 7 || kind == 2) {
            // The stack sections follow a blank line.
            fputc('\n', ref);
            stack_guidance_report(ref, md);
            stack_estimates_report(ref, md);
        }
        fclose(ref);
        std::string want(buf, len);
        free(buf);
        md_destroy(md);
        bool handled = false;
        EXPECT_EQ(capture(t.path, &handled), want) << "stbisypw " << kind;
        EXPECT_TRUE(handled);
    }
    TempPath other;
    FILE* fp = fopen(other.path, "wb");
    fputs("!QVTMETA but nothing more", fp);
    fclose(fp);
    bool handled = true;
    EXPECT_EQ(capture(other.path, &handled), "");
    EXPECT_FALSE(handled);
}

} // namespace
