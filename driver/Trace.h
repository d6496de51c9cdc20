// One line per step of a run, for whoever integrates the program: sent to
// the debugger output only, silent unless something listens there.
#pragma once
#include <string>

void Trace(const std::string& line);
// Bytes outside printable ASCII as \xNN, so a line stays one readable line.
std::string Printable(const std::string& text);
