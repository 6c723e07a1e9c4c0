// The Application module of vexa-pa: command line and settings, the version
// banner, the top-level failure handlers, the linker's command and output,
// and the flow of standalone and linker mode.
#include "pa/Application.h"
#include "pa/Verbose.h"

#include "pa/ChildProcess.h"
#include "pa/FileManager.h"
#include "pa/PAElf.h"
#include "pa/PARun.h"

#include <tclap/CmdLine.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <system_error>

#ifndef PA_BUILD_REVISION
#define PA_BUILD_REVISION "0000000"
#endif

namespace pa {

namespace {

// ------------------------------------------------------------ command line

struct OptionRow {
  const char *flag;
  const char *name;
  const char *valueName; // null for a switch
  const char *description;
};

// The options, in the order they are registered.
constexpr OptionRow kOptions[] = {
    {"i", "pa-ignore", "ignored_file",
     "Ignore the file from procedural abstraction"},
    {"f", "pa-ignore-function", "ignored_function_sym",
     "Ignore the function symbol from procedural abstraction"},
    {"s", "standalone", nullptr,
     "Run Procedural Abstraction as a standalone application"},
    {"v", "verbose", nullptr, "Enable diagnostic output"},
    {"d", "debug", "scope", "Enable debugging output for given scope"},
    {"a", "arch-option", "option", "Arch specific options"},
    {"n", "iterations", "iterations", "Number of PA iterations to run"},
    {"k", "keep", nullptr, "Keep the temporary files generated"},
};

// "Dec  1 2026" -> "Dec 1 2026"
std::string buildDate() {
  std::string d = __DATE__;
  if (d.size() > 4 && d[4] == ' ')
    d.erase(4, 1);
  return d;
}

// The version output: the banner in place of TCLAP's version text.
class VersionOutput : public TCLAP::StdOutput {
public:
  ~VersionOutput() override {}
  void version(TCLAP::CmdLineInterface &) override {
    std::cout << "Korvel QV Procedural Abstraction Tool: "
              << "vexa-pa"
              << " (v"
              << "1.0.448"
              << ")" << std::endl;
    std::cout << "Build revision: " << PA_BUILD_REVISION << std::endl;
    std::cout << "Build Date: " << buildDate() << std::endl;
  }
};

// The command line: TCLAP's parser with the options of the table, in its
// order, and the positional words last.
class CommandLine {
public:
  CommandLine() { cmdLine.setOutput(&versionOutput); }

  // Parses the words into `v`; TCLAP reports a bad command line and exits.
  void parse(int argc, char **argv, OptionValues &v) {
    cmdLine.parse(argc, argv);
    v.ignoredFiles = argIgnore.getValue();
    v.ignoredFunctions = argIgnoreFunction.getValue();
    v.standalone = argStandalone.getValue();
    v.verbose = argVerbose.getValue();
    v.debugScopes = argDebug.getValue();
    v.archOptions = argArch.getValue();
    v.iterations = argIterations.getValue();
    v.keep = argKeep.getValue();
    v.positional = positional.getValue();
  }

private:
  TCLAP::CmdLine cmdLine{"Korvel QV Procedural Abstraction Tool", ' ', "none"};
  TCLAP::MultiArg<std::string> argIgnore{
      kOptions[0].flag,      kOptions[0].name, kOptions[0].description, false,
      kOptions[0].valueName, cmdLine};
  TCLAP::MultiArg<std::string> argIgnoreFunction{
      kOptions[1].flag,      kOptions[1].name, kOptions[1].description, false,
      kOptions[1].valueName, cmdLine};
  TCLAP::SwitchArg argStandalone{kOptions[2].flag, kOptions[2].name,
                                 kOptions[2].description, cmdLine, false};
  TCLAP::SwitchArg argVerbose{kOptions[3].flag, kOptions[3].name,
                              kOptions[3].description, cmdLine, false};
  TCLAP::MultiArg<std::string> argDebug{
      kOptions[4].flag,      kOptions[4].name, kOptions[4].description, false,
      kOptions[4].valueName, cmdLine};
  TCLAP::MultiArg<std::string> argArch{
      kOptions[5].flag,      kOptions[5].name, kOptions[5].description, false,
      kOptions[5].valueName, cmdLine};
  TCLAP::MultiArg<uint32_t> argIterations{
      kOptions[6].flag,      kOptions[6].name, kOptions[6].description, false,
      kOptions[6].valueName, cmdLine};
  TCLAP::SwitchArg argKeep{kOptions[7].flag, kOptions[7].name,
                           kOptions[7].description, cmdLine, false};
  TCLAP::UnlabeledMultiArg<std::string> positional{
      "linker_command",
      "The object/archive files to process (in standalone mode) or the full "
      "linker command line",
      true, "files or \"-- linker command\"", cmdLine};
  VersionOutput versionOutput;
};

// The text of a capture buffer, up to its first zero byte.
std::string textOf(const std::vector<char> &buf) {
  auto nul = std::find(buf.begin(), buf.end(), '\0');
  return std::string(buf.begin(), nul);
}

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool startsWith(const std::string &s, std::string_view p) {
  return s.size() >= p.size() && std::string_view(s).substr(0, p.size()) == p;
}

int runFlow(Context &ctx);

} // namespace

// ---------------------------------------------------------------- settings

void evaluateSettings(Context &ctx, const char *paRunText, std::ostream &out) {
  const OptionValues &v = ctx.options;
  ctx.verbose = Verbose(v.verbose || !v.debugScopes.empty());

  uint32_t &paMaxRun = ctx.paMaxRun;
  paMaxRun = 1;
  if (!v.iterations.empty()) {
    int32_t x = static_cast<int32_t>(v.iterations.back() - 1u);
    if (x < 0)
      out << "Invalid value for PA_MAX_RUN; setting it to the default value ("
          << 1 << ")\n";
    else
      paMaxRun = static_cast<uint32_t>(x);
  }

  uint32_t &paRun = ctx.paRun;
  paRun = 0;
  if (paRunText) {
    // read as atoi reads: blanks, a sign, digits up to the first other
    // character; a number too large for an int counts as out of range
    errno = 0;
    char *end = nullptr;
    long long n = std::strtoll(paRunText, &end, 10);
    bool overflow = errno == ERANGE || n > INT_MAX || n < INT_MIN;
    if (overflow || n < 0 || static_cast<unsigned long long>(n) > paMaxRun) {
      out << "Invalid value for PA_RUN; setting it to the default value (0)\n";
      paRun = 0;
    } else {
      paRun = static_cast<uint32_t>(n);
    }
  }
}

int reportFailure(std::exception_ptr failure, std::ostream &out) {
  try {
    std::rethrow_exception(failure);
  } catch (const ElfErrorExn &e) {
    const char *text =
        e.elfError ? elf_errmsg(static_cast<int>(e.elfError)) : nullptr;
    out << e.file() << "@" << e.line() << ": " << e.function() << ": "
        << e.what() << " (" << (text ? text : "") << ")" << std::endl;
  } catch (const PAException &e) {
    out << e.file() << "@" << e.line() << ": " << e.function() << ": "
        << e.what() << std::endl;
  } catch (const std::system_error &e) {
    out << e.what() << std::endl;
  } catch (const TCLAP::ArgException &e) {
    out << "Argument error: " << e.error() << " " << e.argId() << std::endl;
  } catch (const std::exception &e) {
    // any other failure (a range check of the ELF reader, memory) still ends
    // the program with a line and status 1 rather than an abort
    out << e.what() << std::endl;
  }
  return 1;
}

int run(int argc, char **argv) {
  Context ctx;
  try {
    CommandLine commandLine;
    commandLine.parse(argc, argv, ctx.options);
    evaluateSettings(ctx, std::getenv("PA_RUN"), std::cout);
    return runFlow(ctx);
  } catch (...) {
    return reportFailure(std::current_exception(), std::cout);
  }
}

// ------------------------------------------------------- linker interface

// A linker that cannot even be started is no GNU linker either: the user
// learns which word of the command was wrong, not how exec failed.
bool probeLinker(const std::string &linker, Verbose verbose) {
  ChildProcess child;
  child.verbose = verbose;
  std::vector<char> out, err;
  int status;
  try {
    status = child.Run({linker, "--version"}, &out, &err);
  } catch (const PAException &) {
    return false;
  }
  return status == 0 && textOf(out).find("GNU ld") != std::string::npos;
}

Command makeAnalysisCommand(const Command &user) {
  Command cmd;
  bool plugin = false, gc = false;
  for (size_t i = 0; i < user.size();) {
    const std::string &w = user[i];
    if (startsWith(w, "-Map=") || w == "--kvrl-stack-usage") {
      i += 1;
      continue;
    }
    if (w == "-Map") {
      i += 2; // with the file name after it, when there is one
      continue;
    }
    if (w == "-plugin")
      plugin = true;
    if (w == "--gc-sections" || w == "-gc-sections")
      gc = true;
    cmd.push_back(w);
    ++i;
  }
  cmd.push_back("--cref");
  if (gc)
    cmd.push_back("--print-gc-sections");
  cmd.push_back("--print-output-filename");
  if (plugin) {
    cmd.push_back("-plugin-opt=-keep-output");
    cmd.push_back("-plugin-opt=-print-claimed-input");
  }
  cmd.push_back("--no-demangle");
  return cmd;
}

CrossReference readCrossReference(const std::string &out) {
  static constexpr std::string_view kPlugin = " (symbol from plugin)";
  CrossReference xref;
  bool inTable = false;
  std::string last;
  for (const std::string &line : splitLines(out)) {
    if (line.empty())
      continue;
    if (line.size() > 20 && line.size() >= kPlugin.size() &&
        std::string_view(line).substr(line.size() - kPlugin.size()) == kPlugin)
      continue;
    std::string symbol, file;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) {
      file = line;
    } else {
      symbol = line.substr(0, sp);
      size_t f = line.find_first_not_of(' ', sp);
      if (f != std::string::npos)
        file = line.substr(f);
    }
    if (!inTable) {
      inTable = symbol == "Symbol" && file == "File";
      continue;
    }
    if (symbol.empty()) {
      xref[last].push_back(file);
    } else {
      xref[symbol] = {file};
      last = symbol;
    }
  }
  if (!inTable)
    PA_THROW_IN("run",
                "Cross-reference table could not be generated by the linker!");
  return xref;
}

std::string readOutputFilename(const std::string &out) {
  for (const std::string &line : splitLines(out)) {
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos)
      continue;
    if (line.compare(0, colon, "Linker output filename") == 0)
      return line.substr(colon + 1);
  }
  PA_THROW_IN("run", "Output filename was not printed by the linker!");
}

LinkerMessages readLinkerMessages(const std::string &err) {
  static constexpr std::string_view kClaimed = "lto-plugin:claimed: ";
  static constexpr std::string_view kAdded = "lto-plugin:added: ";
  LinkerMessages m;
  for (const std::string &line : splitLines(err)) {
    if (line.empty())
      continue;
    std::vector<std::string> pieces;
    std::istringstream in(line);
    std::string piece;
    while (std::getline(in, piece, '\''))
      pieces.push_back(piece);
    if (pieces.size() == 4 &&
        pieces[0].find(" Removing unused section ") != std::string::npos &&
        pieces[2].find(" in file ") != std::string::npos) {
      m.removedSections[pieces[3]].push_back(pieces[1]);
    } else if (startsWith(line, kClaimed)) {
      m.claimedInputs.push_back(line.substr(kClaimed.size()));
    } else if (startsWith(line, kAdded)) {
      m.addedInputs.push_back(line.substr(kAdded.size()));
    } else {
      m.otherText += line;
      m.otherText += '\n';
    }
  }
  return m;
}

// Lookups go through maps built once, so that the command is made in
// n log n of the objects and words: a link may have thousands of each.
Command makeFinalCommand(const Command &user, const LinkerMessages &messages,
                         const std::vector<std::string> &rewritten,
                         const FileManager &files) {
  std::map<std::string, const TempObject *> byPath, bySource;
  for (const TempObject &t : files.tempObjects) {
    byPath.emplace(t.path, &t); // the first entry of a key counts
    bySource.emplace(t.sourcePath, &t);
  }
  Command cmd = user;
  // words inserted right after the linker, each before the ones inserted
  // earlier: the LTO plugin's objects, then the rewritten members
  std::vector<std::string> addedFront, rewrittenFront;
  if (!messages.claimedInputs.empty()) {
    cmd.push_back("-plugin-opt=-nop");
    std::map<std::string, size_t> toRemove; // claimed input -> times claimed
    for (const std::string &claimed : messages.claimedInputs)
      ++toRemove[claimed];
    Command kept{cmd.front()};
    for (size_t i = 1; i < cmd.size(); ++i) {
      auto it = toRemove.find(cmd[i]);
      if (it != toRemove.end() && it->second > 0) {
        --it->second; // the first word that equals a claimed input goes
        continue;
      }
      kept.push_back(cmd[i]);
    }
    cmd = std::move(kept);
    for (const std::string &added : messages.addedInputs) {
      auto it = bySource.find(added);
      addedFront.push_back(it != bySource.end() && !it->second->path.empty()
                               ? it->second->path
                               : added);
    }
  }
  std::map<std::string, std::string> replace; // source -> rewritten path
  for (const std::string &p : rewritten) {
    std::string key = p;
    if (files.runNumber != 0 && !startsWith(p, files.tempDir)) {
      size_t sep = p.find_last_of("/\\");
      key = files.tempDir + (sep == std::string::npos ? p : p.substr(sep));
    }
    auto it = byPath.find(key);
    const std::string source =
        it == byPath.end() ? std::string() : it->second->sourcePath;
    if (!source.empty())
      replace.emplace(source,
                      p); // a later path of the same source finds nothing left
    else
      rewrittenFront.push_back(p);
  }
  cmd.insert(cmd.begin() + 1, addedFront.rbegin(), addedFront.rend());
  for (size_t i = 1; i < cmd.size(); ++i)
    if (auto it = replace.find(cmd[i]); it != replace.end())
      cmd[i] = it->second;
  cmd.insert(cmd.begin() + 1, rewrittenFront.rbegin(), rewrittenFront.rend());
  return cmd;
}

void echoFinalCommand(const Command &final, std::ostream &out) {
  if (std::find(final.begin() + (final.empty() ? 0 : 1), final.end(), "-v") ==
      final.end())
    return;
  for (const std::string &w : final)
    out << w << ' ';
  out << '\n';
}

// ------------------------------------------------------------------- flow

// Files the LTO plugin added are removed after the link, but only regular
// files that the user did not name: the names come from the linker's output.
void removeAddedInputs(const std::vector<std::string> &added,
                       const Command &user) {
  for (const std::string &f : added) {
    if (std::find(user.begin(), user.end(), f) != user.end())
      continue;
    struct stat st;
    if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink(f.c_str());
  }
}

int runStandalone(Context &ctx, const Command &files,
                  const std::vector<std::string> &ignores) {
  InputList inputs;
  for (const std::string &w : files)
    addInputFile(inputs, w, {});
  ignoreInputFiles(inputs, ignores.cbegin(), ignores.cend());
  FileManager copies(inputs, "", ctx.options.keep, ctx.paRun);
  std::vector<std::string> finalObjects;
  performRuns(ctx, copies, finalObjects);
  return 0;
}

namespace {

int runFlow(Context &ctx) {
  const Command words = ctx.options.positional;
  std::vector<std::string> ignores = ctx.options.ignoredFiles;
  const bool linkMode = !ctx.options.standalone;
  Command analysis;
  if (linkMode) {
    if (!probeLinker(words[0], ctx.verbose))
      throw TCLAP::ArgException("Invalid linker command line", words[0],
                                "Generic ArgException");
    analysis = makeAnalysisCommand(words);
  }
  ctx.config = std::make_unique<PAConfig>();
  ctx.config->linkMode = linkMode ? 1 : 0;
  ctx.config->commandWords = words;
  ctx.config->analysisCommand = analysis;

  if (!linkMode)
    return runStandalone(ctx, words, ignores);

  ChildProcess child;
  child.verbose = ctx.verbose;
  std::vector<char> out, err;
  int status = child.Run(analysis, &out, &err);
  std::string errText = textOf(err);
  if (status != 0) {
    std::cerr << errText << std::endl;
    return status;
  }
  std::string outText = textOf(out);
  CrossReference xref = readCrossReference(outText);
  std::string outputName = readOutputFilename(outText);
  LinkerMessages messages = readLinkerMessages(errText);
  if (!messages.claimedInputs.empty() && !messages.otherText.empty())
    std::cerr << messages.otherText << std::flush;

  // A file comes once per symbol that names it; adding it again changes
  // nothing, so each name is added once.
  InputList inputs;
  std::set<std::string> added;
  for (const auto &[symbol, files] : xref)
    for (const std::string &f : files) {
      if (!added.insert(f).second)
        continue;
      auto it = messages.removedSections.find(f);
      addInputFile(inputs, f,
                   it == messages.removedSections.end()
                       ? std::vector<std::string>{}
                       : it->second);
    }
  ignores.push_back(outputName);
  ignoreInputFiles(inputs, ignores.cbegin(), ignores.cend());

  const std::vector<std::string> ltoAdded = messages.addedInputs;
  {
    FileManager files(inputs, outputName, ctx.options.keep, ctx.paRun);
    std::vector<std::string> finalObjects;
    performRuns(ctx, files, finalObjects);
    Command final =
        finalObjects.empty()
            ? words
            : makeFinalCommand(words, messages, finalObjects, files);
    std::vector<char> fout, ferr;
    status = child.Run(final, &fout, &ferr);
    echoFinalCommand(final, std::cout);
    std::string o = textOf(fout), e = textOf(ferr);
    if (!o.empty())
      std::cout << o << std::endl;
    if (!e.empty())
      std::cerr << e << std::endl;
  }
  removeAddedInputs(ltoAdded, words);
  return status;
}

} // namespace

} // namespace pa
