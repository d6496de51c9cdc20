// Settings-file text rules: lines at CR, LF or CR LF, a NUL ends the text,
// ';' comments only at the start of a line, the last section of a name and
// the last key in it win, values come back as written.
#include "IniFile.h"

std::string IniReadString(const std::string& fileText, const std::string& section, const std::string& key,
                          const std::string& def, TSameText same)
{
    std::string text = fileText.substr(0, fileText.find('\0'));
    // Several editors begin a UTF-8 file with a byte-order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    bool inSection = false, found = false;
    std::string value;
    std::string::size_type at = 0;
    while (at < text.size()) {
        std::string::size_type end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;

        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            inSection = same(Trim(line.substr(1, line.size() - 2)), section);
            if (inSection) found = false;  // only the last section of this name counts
            continue;
        }
        std::string::size_type eq = line.find('=');
        if (inSection && eq != std::string::npos && same(Trim(line.substr(0, eq)), key)) {
            value = Trim(line.substr(eq + 1));
            found = true;
        }
    }
    return found ? value : def;
}
