// Command-file writer: the one place that knows how an argument must be
// written so that getargs gives it back unchanged, and that makes the file.
#include "cmdfile.h"

#include <cstdlib>

#include "osdep.h"
#include "qvdebug.h"
#include "strcache.h"
#include "vector.h"

bool cmdfile_canWrite(std::string_view argument) { return argument.find_first_of("\t\n") == std::string_view::npos; }

std::string cmdfile_form(std::string_view argument) {
    // getargs takes a backslash before a blank, a quote or a backslash as
    // that character itself; a double quote left bare would open a quoted
    // group and vanish (-DVERSION="1.0" would arrive as -DVERSION=1.0).
    std::string escaped;
    escaped.reserve(argument.size() + 8);
    for (char c : argument) {
        if (c == '\\' || c == '\'' || c == ' ' || c == '"') escaped += '\\';
        escaped += c;
    }
    if (argument.find_first_of(" \t\n\r") == std::string_view::npos) return escaped;
    return '"' + escaped + '"';
}

bool cmdfile_writeArgument(FILE* out, std::string_view argument) {
    std::string line = cmdfile_form(argument);
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

namespace {

const char* argument_at(Vector* argv, uint32_t i) {
    const char* a = static_cast<const char*>(vec_elementAt(argv, i));
    return a ? a : "";
}

}  // namespace

CmdfileWritten cmdfile_write(Vector* argv) {
    CmdfileWritten made{0, nullptr, nullptr};
    for (uint32_t i = 1; i < vec_size(argv); ++i)
        if (!cmdfile_canWrite(argument_at(argv, i))) {
            QV_TRACEF("Argument %u cannot be written to a command file", i);
            made.failure = CMDFILE_CANNOT_CARRY;
            made.refused = cache_string(argument_at(argv, i));
            return made;
        }
    char* name = osdep_mktemp(".cmd", 0);
    if (!name) {
        made.failure = CMDFILE_NO_TEMP_NAME;
        return made;
    }
    made.path = cache_string(name);
    std::free(name);
    FILE* out = std::fopen(made.path, "w");
    if (!out) {
        made.failure = CMDFILE_CANNOT_CREATE;
        return made;
    }
    bool ok = true;
    for (uint32_t i = 1; i < vec_size(argv); ++i) {
        const char* a = argument_at(argv, i);
        QV_TRACEF("Writing option to command file: %s", cmdfile_form(a).c_str());
        ok = cmdfile_writeArgument(out, a) && ok;
    }
    // A command file cut short would hand the child a different command.
    if (std::fclose(out) != 0 || !ok) made.failure = CMDFILE_CANNOT_CREATE;
    return made;
}
