// The operating-system layer tests' helpers: their own names for the shared
// test support, the probe program, and the trace text normaliser.
#include "support.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "testsupport.h"

namespace ostest {

std::string probePath() { return binary_path("tests/tools/oslayer/oslayer_probe"); }

// Forwards to the shared runner and repacks its result. The return is a positional brace list, so
// status, out and err must keep the order in which Run declares them.
Run run(const std::string &path, const std::vector<std::string> &args, const std::string &cwd,
        const std::vector<std::string> &env) {
  RunOptions o;
  o.cwd = cwd;
  o.env = env;
  ChildRun r = run_program(path, args, o);
  return {r.status, r.out, r.err};
}

std::string readFile(const std::string &path) { return read_file(path); }

bool exists(const std::string &path) { return file_exists(path); }

std::string makeScratchDir() {
  // mkdtemp rewrites the six X characters in place, so the template has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/ostestXXXXXX";
  char *d = mkdtemp(tmpl);
  // A failed mkdtemp gives an empty string, which callers can test for.
  return d ? std::filesystem::canonical(d).string() : std::string();
}

void removeAll(const std::string &path) {
  // The error_code overload reports failure without throwing, so a path that is already gone can
  // be passed here.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::vector<std::string> lines(const std::string &text) { return text_lines(text); }

bool isTempName(const std::string &s, const std::string &suffix) {
  const std::string head = "/tmp/qv";
  // The exact length is checked first, which keeps the indexing below in range. For ".cmd" it is 7
  // + 7 + 4 = 18 characters.
  if (s.size() != head.size() + 7 + suffix.size() || s.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 7; ++i)
    if (!isalnum(static_cast<unsigned char>(s[i]))) return false;
  return s.compare(head.size() + 7, std::string::npos, suffix) == 0;
}

// One pass from left to right that copies whatever it does not recognise. With file "a.c", the
// text "a.c:12  > x" becomes "a.c:N> x".
std::string normaliseTrace(const std::string &text, const std::string &file) {
  std::string out;
  const std::string key = file + ":";
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, key.size(), key) == 0) {
      size_t j = i + key.size();
      size_t d = j;
      while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
      size_t k = j;
      while (k < text.size() && text[k] == ' ') ++k;
      // At least one digit and a closing '>' are both required. Otherwise nothing is consumed, and
      // the file name is copied like ordinary text.
      if (j > d && k < text.size() && text[k] == '>') {
        out += key + "N>";
        i = k + 1;
        continue;
      }
    }
    // The prefix counts as an address only with a hex digit after it; a bare "0x" is copied
    // unchanged.
    if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      size_t j = i + 2;
      while (j < text.size() && isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      out += "%p";
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace ostest
