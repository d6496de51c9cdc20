// The process's own command line and its option table.
#pragma once
#include <cstdint>
#include <string>

#include "MyGetOpts.h"

// The user's locale-aware comparison without case, as options are matched.
bool SameOptionText(const std::string& a, const std::string& b);
int32_t GetParamCount();
std::string GetParam(int32_t index);
void BuildOptionList();
bool HasOption(const std::string& name);
std::string GetOptionStr(const std::string& name, const std::string& def);
int32_t GetOptionInt(const std::string& name, int32_t def);
