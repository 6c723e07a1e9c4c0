// The exception of every internal failure of vexa-pa: a runtime error that
// remembers where it was thrown (module path without extension, line and
// function), so the top-level handlers can print "file@line: func: message".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace pa {

class PAException : public std::runtime_error {
public:
  PAException(const std::string &message, std::string_view file, int line,
              std::string_view function)
      : std::runtime_error(message), file_(stripExtension(file)), line_(line),
        function_(function) {}
  ~PAException() override {}

  const std::string &file() const { return file_; }
  int line() const { return line_; }
  const std::string &function() const { return function_; }

  // "src/pa/Block.cpp" -> "src/pa/Block": modules are named without their
  // suffix. A few messages name their module by a fixed text instead
  // ("inc/pa/Block", "inc/pa/FixupTable": where those headers first lay);
  // they keep it, as the logs and scripts that read them do.
  static std::string stripExtension(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos &&
        (slash == std::string_view::npos || dot > slash))
      path = path.substr(0, dot);
    return std::string(path);
  }

private:
  std::string file_;
  int line_;
  std::string function_;
};

} // namespace pa

// Throw a PAException naming the enclosing function.
#define PA_THROW(msg)                                                          \
  throw ::pa::PAException((msg), __FILE__, __LINE__, __func__)
// Throw a PAException on behalf of a named operation (for lambdas and helpers).
#define PA_THROW_IN(func, msg)                                                 \
  throw ::pa::PAException((msg), __FILE__, __LINE__, (func))
