// The inputs of a link (lone objects, whole archives, chosen archive members)
// and the FileManager, which copies them into a private temporary directory
// for the PA runs to rewrite, per run with --keep, and removes them at the end.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pa {

struct InputFile {
  // Parses "archive(member)", "name.a" (whole archive) or a lone object.
  InputFile(const std::string &name, const std::vector<std::string> &discarded);

  std::string archive;           // empty for a lone object
  bool wholeArchive = false;     // every member wanted
  std::set<std::string> members; // chosen members (while not wholeArchive)
  std::set<std::string> excludedMembers; // left out of a whole archive
  std::map<std::string, std::set<std::string>> memberDiscardedSections;
  std::string object; // path of a lone object
  std::set<std::string> discardedSections;

  bool isObject() const { return archive.empty(); }
};

using InputList = std::vector<InputFile>;

// Adds or merges one input; a lone object that cannot be opened is dropped.
void addInputFile(InputList &list, const std::string &name,
                  const std::vector<std::string> &discarded);
// Removes or narrows entries by each name in turn (suffix matches).
void ignoreInputFiles(InputList &list,
                      std::vector<std::string>::const_iterator first,
                      std::vector<std::string>::const_iterator last);

struct TempObject {
  std::string path;       // the temporary copy
  std::string sourcePath; // the input object it came from; empty for a member
  std::set<std::string> discardedSections;
};

class FileManager {
public:
  // `run` is the number of the PA run the copies are made for.
  FileManager(const InputList &inputs, const std::string &outputPath, bool keep,
              uint32_t run);
  ~FileManager();
  FileManager(const FileManager &) = delete;
  FileManager &operator=(const FileManager &) = delete;

  // Follows the runs into run `run`, the current one or the next (a new
  // directory with --keep).
  void NewPARun(uint32_t run);

  // Parent directory of a path: "." without a separator, "" for "/x".
  static std::string GetDirectory(const std::string &path);
  // The name of a path without its directories.
  static std::string BaseName(const std::string &path);
  std::string tempPathFor(const std::string &path) const;
  void makeTempDirName();
  // Copies exactly `count` bytes from descriptor `in` (positioned) to `target`.
  static void copyContents(int in, uint32_t count, const std::string &target);

  const InputList &inputs;
  std::string baseDir;
  std::string tempDir;
  std::vector<TempObject> tempObjects;
  uint32_t runNumber = 0;
  bool keepFiles = false;

private:
  void createTempFiles();
  void makeDirectory(const char *operation);
  std::string uniqueTarget(const std::string &target);
  void removeFiles();
  std::set<std::string> usedTargets;
  bool createdDir = false; // this manager made tempDir (and may remove it)
};

} // namespace pa
