// The PA runs of one link: each run reads every temporary object into the
// run's tables and program model, lets the outliner choose and record its
// edits, and rewrites the objects; the rewritten paths are returned.
#pragma once

#include "pa/Context.h"
#include "pa/FileManager.h"

#include <string>
#include <vector>

namespace pa {

// Performs the runs from the context's paRun through its paMaxRun over the
// manager's objects (advancing paRun) and replaces finalObjects with the paths
// of the rewritten objects.
void performRuns(Context &ctx, FileManager &files,
                 std::vector<std::string> &finalObjects);

} // namespace pa
