// Inputs of a link and their temporary copies: parsing and merging input
// names, the ignore list, and the FileManager's per-run directories.
#include "pa/FileManager.h"

#include "pa/PAElf.h"
#include "pa/PAException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace pa {

namespace {

bool endsWith(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr char kArchiveMagic[] = "!<arch>\n";

// What a file is follows from its first bytes, whatever its name says.
bool holdsArchive(int fd) {
  char head[sizeof kArchiveMagic - 1];
  ssize_t n;
  do
    n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(sizeof head) &&
         std::memcmp(head, kArchiveMagic, sizeof head) == 0;
}

void addArchiveEntry(InputList &list, InputFile in);

} // namespace

// ------------------------------------------------------------------ inputs

// "archive(member)": member names may hold parentheses themselves, so the
// split is made at the first "(" whose prefix is an existing file, and at
// the last "(" when no prefix is.
InputFile::InputFile(const std::string &name,
                     const std::vector<std::string> &discarded) {
  size_t open = name.find('(');
  if (open != std::string::npos && name.back() == ')') {
    size_t split = std::string::npos;
    for (size_t p = open; p != std::string::npos; p = name.find('(', p + 1))
      if (p > 0 && isRegularFile(name.substr(0, p))) {
        split = p;
        break;
      }
    if (split == std::string::npos)
      split = name.rfind('(');
    archive = name.substr(0, split);
    std::string member = name.substr(split + 1, name.size() - split - 2);
    members.insert(member);
    if (!discarded.empty())
      memberDiscardedSections[member] =
          std::set<std::string>(discarded.begin(), discarded.end());
  } else if (name.size() >= 2 && endsWith(name, ".a")) {
    archive = name;
    wholeArchive = true;
  } else {
    object = name;
    discardedSections =
        std::set<std::string>(discarded.begin(), discarded.end());
  }
}

void addInputFile(InputList &list, const std::string &name,
                  const std::vector<std::string> &discarded) {
  InputFile in(name, discarded);
  if (in.isObject()) {
    int fd = ::open(in.object.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    bool archive = holdsArchive(fd);
    ::close(fd);
    if (archive) {
      // an archive under an object's name is still an archive: its members
      // are copied and rewritten, never the archive itself
      in.archive = in.object;
      in.wholeArchive = true;
      in.object.clear();
      in.discardedSections.clear();
      addArchiveEntry(list, std::move(in));
      return;
    }
    for (const InputFile &e : list)
      if (e.isObject() && e.object == in.object)
        return;
    list.push_back(std::move(in));
    return;
  }
  addArchiveEntry(list, std::move(in));
}

namespace {

void addArchiveEntry(InputList &list, InputFile in) {
  for (InputFile &e : list) {
    if (e.isObject() || e.archive != in.archive)
      continue;
    for (auto &[member, sections] : in.memberDiscardedSections)
      e.memberDiscardedSections.emplace(member,
                                        sections); // an existing set stays
    if (e.wholeArchive)
      return;
    if (in.wholeArchive)
      e.wholeArchive = true;
    else
      e.members.insert(in.members.begin(), in.members.end());
    return;
  }
  list.push_back(std::move(in));
}

} // namespace

void ignoreInputFiles(InputList &list,
                      std::vector<std::string>::const_iterator first,
                      std::vector<std::string>::const_iterator last) {
  for (auto n = first; n != last; ++n) {
    InputFile ig(*n, {});
    if (ig.isObject()) {
      // an archive that came under an object's name goes by that name too
      std::erase_if(list, [&](const InputFile &e) {
        return e.isObject() ? endsWith(e.object, ig.object)
                            : !endsWith(e.archive, ".a") &&
                                  endsWith(e.archive, ig.object);
      });
    } else if (!ig.wholeArchive) {
      for (InputFile &e : list) {
        if (e.isObject() || !endsWith(e.archive, ig.archive))
          continue;
        const std::string &member = *ig.members.begin();
        if (e.wholeArchive)
          e.excludedMembers.insert(member);
        else
          e.members.erase(member);
        break;
      }
    } else {
      std::erase_if(list, [&](const InputFile &e) {
        return !e.isObject() && endsWith(e.archive, ig.archive);
      });
    }
  }
}

// ------------------------------------------------------------- FileManager

FileManager::FileManager(const InputList &in, const std::string &outputPath,
                         bool keep, uint32_t run)
    : inputs(in), runNumber(run), keepFiles(keep) {
  baseDir = outputPath.empty() ? "." : GetDirectory(outputPath);
  makeTempDirName();
  if (keepFiles)
    tempDir += "_out";
  try {
    createTempFiles();
  } catch (...) {
    // a failed start leaves no copies behind (unless they are to be kept)
    if (!keepFiles)
      removeFiles();
    throw;
  }
}

void FileManager::removeFiles() {
  for (const TempObject &t : tempObjects)
    ::unlink(t.path.c_str());
  if (createdDir)
    ::rmdir(tempDir.c_str());
}

FileManager::~FileManager() {
  if (keepFiles)
    return;
  for (const TempObject &t : tempObjects)
    ::unlink(t.path.c_str());
  ::rmdir(tempDir.c_str());
}

std::string FileManager::GetDirectory(const std::string &path) {
  if (path.empty())
    PA_THROW("Empty filename given to find parent directory");
  size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos)
    return ".";
  return path.substr(0, sep);
}

std::string FileManager::BaseName(const std::string &path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FileManager::tempPathFor(const std::string &path) const {
  return tempDir + "/" + BaseName(path);
}

void FileManager::makeTempDirName() {
  tempDir = baseDir + "/__pa_temp_";
  if (keepFiles)
    tempDir += std::to_string(runNumber) + "_";
  tempDir += std::to_string(::getpid());
}

// The directory's name is predictable, so an existing one is used only when
// it is a real directory of ours that nobody else may write into.
// Its failure is reported as the failure of the operation that asked for the
// directory (createTempFiles or NewPARun): that is what the user can act on.
void FileManager::makeDirectory(const char *operation) {
  struct stat st;
  if (::lstat(tempDir.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(tempDir.c_str(), 0755) != 0 ||
        ::lstat(tempDir.c_str(), &st) != 0)
      PA_THROW_IN(operation, "Could not create directory '" + tempDir + "'");
    createdDir = true;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)))
    PA_THROW_IN(operation, "Could not create directory '" + tempDir + "'");
}

// Inputs whose names without directories are equal get distinct copies.
std::string FileManager::uniqueTarget(const std::string &target) {
  std::string t = target;
  for (unsigned k = 1; usedTargets.count(t); ++k) {
    size_t sep = target.find_last_of('/');
    size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot < sep + 1 || dot == sep + 1)
      t = target + "_" + std::to_string(k);
    else
      t = target.substr(0, dot) + "_" + std::to_string(k) + target.substr(dot);
  }
  usedTargets.insert(t);
  return t;
}

namespace {

// Moves exactly count bytes through io (read or write), resuming after
// interruptions; false when the descriptor ends or fails first.
template <class IO> bool transferAll(IO io, int fd, char *buf, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = io(fd, buf + done, count - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

} // namespace

void FileManager::copyContents(int in, uint32_t count,
                               const std::string &target) {
  // never through a link planted in the directory; a new file exclusively
  int out = ::open(target.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0 && errno == EEXIST)
    out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (out >= 0 && (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(out);
    out = -1;
  }
  if (out < 0)
    PA_THROW("could not create temp file");
  std::unique_ptr<char[]> buf(new char[count ? count : 1]);
  auto fail = [&](const char *message) {
    ::close(out);
    ::unlink(target.c_str());
    PA_THROW_IN("copyContents", message);
  };
  if (!transferAll(::read, in, buf.get(), count))
    fail("read from object file failed");
  if (!transferAll([](int fd, char *p, size_t n) { return ::write(fd, p, n); },
                   out, buf.get(), count))
    fail("writing to temp object file failed");
  ::close(out);
}

namespace {

// Size of an open file (the position of its end), left positioned at 0.
uint32_t sizeOf(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || end > off_t(UINT32_MAX) || ::lseek(fd, 0, SEEK_SET) != 0)
    PA_THROW_IN("createTempFiles", "read from object file failed");
  return uint32_t(end);
}

// A member name becomes part of a path in our directory: never a directory
// part.
std::string flatName(std::string name) {
  for (char &c : name)
    if (c == '/' || c == '\\')
      c = '_';
  return name;
}

} // namespace

void FileManager::createTempFiles() {
  makeDirectory("createTempFiles");
  uint32_t count = 0;
  for (const InputFile &e : inputs) {
    ++count;
    if (e.isObject()) {
      std::string target = uniqueTarget(tempPathFor(e.object));
      FileHandle in(e.object.c_str(), O_RDONLY | O_CLOEXEC);
      uint32_t size = sizeOf(in.fd);
      if (size == 0)
        PA_THROW("encountered the zero size file");
      copyContents(in.fd, size, target);
      tempObjects.push_back(TempObject{target, e.object, e.discardedSections});
      continue;
    }
    std::string stem = tempPathFor(e.archive);
    if (endsWith(stem, ".a"))
      stem.replace(stem.size() - 2, 2, "_a");
    FileHandle raw(e.archive.c_str(), O_RDONLY | O_CLOEXEC);
    ElfFile archive(e.archive.c_str(), count);
    for (; archive.current.name; archive.NextObject()) {
      std::string member = archive.current.name;
      bool wanted = e.wholeArchive ? e.excludedMembers.count(member) == 0
                                   : e.members.count(member) != 0;
      if (!wanted)
        continue;
      std::string target = uniqueTarget(stem + "_" + flatName(member));
      uint32_t offset = archive.currentObjectOffset();
      uint32_t size = archive.currentObjectSize();
      if (size == 0)
        PA_THROW("encountered the zero size file");
      if (::lseek(raw.fd, off_t(offset), SEEK_SET) != off_t(offset))
        PA_THROW("read from object file failed");
      copyContents(raw.fd, size, target);
      auto it = e.memberDiscardedSections.find(member);
      tempObjects.push_back(TempObject{target, "",
                                       it != e.memberDiscardedSections.end()
                                           ? it->second
                                           : std::set<std::string>{}});
    }
  }
}

void FileManager::NewPARun(uint32_t n) {
  if (n == runNumber)
    return;
  if (n != runNumber + 1)
    PA_THROW("Bad paRun value");
  runNumber = n;
  if (!keepFiles)
    return;
  std::string old = tempDir;
  makeTempDirName();
  tempDir += "_out";
  makeDirectory("NewPARun");
  for (TempObject &t : tempObjects) {
    std::string next = tempDir + t.path.substr(old.size());
    FileHandle in(t.path.c_str(), O_RDONLY | O_CLOEXEC);
    uint32_t size = sizeOf(in.fd);
    if (size == 0)
      PA_THROW("encountered the zero size file");
    copyContents(in.fd, size, next);
    t.path = next;
  }
}

} // namespace pa
