// Date and time formatting with a picture.
#pragma once
#include <string>

struct TDateTimeParts {
    int Year, Month, Day, Hour, Minute, Second;
    int Millisecond = 0;
};

// Picture codes: yyyy, mm (month, or minutes right after an hh), dd, hh, ss,
// zzz (milliseconds); every other character is copied as it stands.
std::string FormatDateTime(const std::string& picture, const TDateTimeParts& t);
