// The PA runs of one link over the FileManager's temporary objects.
#include "pa/PARun.h"

#include "pa/Application.h"

#include <map>

namespace pa {

void performRuns(FileManager &files, std::vector<std::string> &finalObjects) {
  std::map<std::string, std::string> result;
  files.NewPARun();
  finalObjects.clear();
  for (const auto &[name, path] : result)
    finalObjects.push_back(path);
}

} // namespace pa
