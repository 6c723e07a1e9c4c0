// The PA runs of one link: each run reads every temporary object into the
// run's tables and program model, lets the outliner choose and record its
// edits, and rewrites the objects; the rewritten paths are returned.
#pragma once

#include "pa/FileManager.h"

#include <string>
#include <vector>

namespace pa {

// Performs the runs from paRun through paMaxRun over the manager's objects and
// replaces finalObjects with the paths of the rewritten objects.
void performRuns(FileManager &files, std::vector<std::string> &finalObjects);

} // namespace pa
