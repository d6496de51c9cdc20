// Reading one value out of the text of a settings file.
#pragma once
#include <string>

#include "Text.h"

// The value of key in the last section named section, as the whole file's
// text holds it; def when there is none. Names are compared by same.
std::string IniReadString(const std::string& fileText, const std::string& section, const std::string& key,
                          const std::string& def, TSameText same);
