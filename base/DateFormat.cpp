// Date and time formatting with a picture.
#include "DateFormat.h"


// Pads with zeros on the left and never cuts: Digits(7, 2) gives "07", while Digits(2024, 2) keeps
// all four digits.
static std::string Digits(int value, int width)
{
    std::string digits = std::to_string(value);
    return digits.size() < static_cast<size_t>(width) ? std::string(width - digits.size(), '0') + digits : digits;
}

std::string FormatDateTime(const std::string& picture, const TDateTimeParts& t)
{
    std::string out;
    // Set by hh and cleared by every other code, but left alone by copied characters: in "hh:mm"
    // the colon keeps it set, so mm gives minutes, while in "hh:ss:mm" the ss clears it and mm
    // gives the month.
    bool afterHour = false;
    for (std::string::size_type i = 0; i < picture.size();) {
        std::string code2 = picture.substr(i, 2);
        if (picture.compare(i, 3, "zzz") == 0) { out += Digits(t.Millisecond, 3); i += 3; afterHour = false; }
        else if (picture.compare(i, 4, "yyyy") == 0) { out += Digits(t.Year, 4); i += 4; afterHour = false; }
        else if (code2 == "mm") { out += Digits(afterHour ? t.Minute : t.Month, 2); i += 2; afterHour = false; }
        else if (code2 == "dd") { out += Digits(t.Day, 2); i += 2; afterHour = false; }
        else if (code2 == "hh") { out += Digits(t.Hour, 2); i += 2; afterHour = true; }
        else if (code2 == "ss") { out += Digits(t.Second, 2); i += 2; afterHour = false; }
        else out += picture[i++];
    }
    return out;
}
