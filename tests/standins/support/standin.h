// What the stand-ins share of their protocol with the tests: the failure
// switches that QV_STANDIN_ONLY limits to one tool, the run log named by
// QV_STANDIN_LOG, and the scenario folder QV_STANDIN_SCENARIO whose
// <tool>.<ext> files replace the outputs a stand-in writes.
#pragma once

#include <string>
#include <vector>

// The environment variable `name` when QV_STANDIN_ONLY is unset or names
// `tool`; null otherwise.
const char* standin_request(const char* name, const char* tool);
// Appends text to the log file QV_STANDIN_LOG names, if any.
void standin_appendLog(const std::string& text);
// Copies a file byte for byte; false when `from` cannot be read.
bool standin_copyFile(const std::string& from, const std::string& to);
// Copies QV_STANDIN_SCENARIO/<tool>.<ext> over `to`; false when there is no
// scenario folder or no such file in it.
bool standin_copyScenario(const char* tool, const char* ext, const std::string& to);
// Runs args[0] (a path, no search) with the arguments, by fork and execv;
// its exit status, 127 when it could not start, 1 when it could not be
// waited for or ended by a signal.
int standin_run(std::vector<std::string> args);
