// Command-file writer: the one place that knows how an argument must be
// written so that getargs gives it back unchanged.
#include "cmdfile.h"

bool cmdfile_canWrite(std::string_view argument) {
    return argument.find_first_of("\t\n") == std::string_view::npos;
}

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
