// Test helper: runs a standard tool (no shell) and gives its combined
// output and exit status.
#pragma once
#include <string>
#include <vector>

#include "osdep_exec.h"
#include "vector.h"

struct ToolRun {
    int status = -1;
    std::string output;
};

inline ToolRun runTool(const std::string& path, const std::vector<std::string>& args)
{
    static std::vector<std::string> keep;  // the argument texts outlive the run
    keep.assign(1, path);
    keep.insert(keep.end(), args.begin(), args.end());
    Vector* v = vec_new();
    for (std::string& a : keep)
        vec_add(v, a.data());
    ToolRun r;
    FILE* fp = osdep_popen_vecCommand(v);
    if (!fp)
        return r;
    for (int c; (c = getc(fp)) != EOF;)
        r.output.push_back(static_cast<char>(c));
    r.status = osdep_pclose(fp);
    return r;
}
