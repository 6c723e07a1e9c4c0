// The stand-ins' shared protocol pieces (see standin.h).
#include "standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* standin_request(const char* name, const char* tool) {
    const char* only = std::getenv("QV_STANDIN_ONLY");
    if (only && std::strcmp(only, tool) != 0) return nullptr;
    return std::getenv(name);
}

void standin_appendLog(const std::string& text) {
    if (const char* path = std::getenv("QV_STANDIN_LOG"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
}

bool standin_copyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    if (FILE* out = std::fopen(to.c_str(), "wb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
        std::fclose(out);
    }
    std::fclose(in);
    return true;
}

bool standin_copyScenario(const char* tool, const char* ext, const std::string& to) {
    const char* dir = std::getenv("QV_STANDIN_SCENARIO");
    return dir && standin_copyFile(std::string(dir) + "/" + tool + "." + ext, to);
}
