// Lines for the person at the command prompt that started this program: a
// windowless program speaks only in the modes run from a prompt.
#pragma once
#include <string>

#include "Files.h"

// Writes line and a line break to the standard output (the standard error
// with error) when the starter gave one (a pipe, a file), else to the
// console of the command prompt that started the program; nowhere when
// there is neither. line is text of code: a console shows every character
// of it, a pipe or a file gets the ANSI bytes.
void WriteConsoleLine(const std::string& line, TTextCode code, bool error = false);
