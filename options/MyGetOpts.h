// The command line: cutting it into numbered parameters, the option table
// built from them, and the text-to-integer conversion the table shares.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/Text.h"

// Portable rules, free of the platform. Names are compared by a function that
// the caller passes in (the locale-aware comparison on Windows).

// Reads one parameter from p and leaves p on the character that ended it.
std::string ReadParam(const char*& p, TCharNext next);
// The program name as written, then every parameter up to the first that
// comes out empty.
std::vector<std::string> CutCommandLine(const char* line, TCharNext next);
// Parameter index of a cut line: what reading from the start of the line,
// parameter after parameter, gives; "" below 0 and past the last.
std::string ParamAt(const std::vector<std::string>& params, int32_t index);
// One leading '/', then every leading '-', then one leading '&' removed.
std::string NormaliseOption(const std::string& param);
bool HasOptionIn(const std::vector<std::string>& list, const std::string& name, TSameText same);
// The text after the first '=' of the first entry whose name matches, or "".
std::string FindOptionValue(const std::vector<std::string>& list, const std::string& name, TSameText same);
// Every backslash-n pair turned into CR LF, left to right, never overlapping.
std::string ExpandNewlines(const std::string& s, TCharNext next);
bool TryParseInt(const std::string& text, int32_t& value);
