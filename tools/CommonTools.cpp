// Portable system helpers: splitting, the phone number identifier, and the
// path and command-line rules of the phone lookup and the process start.
#include "CommonTools.h"

#include "options/MyGetOpts.h"

// Text rules for splitting queries and for building the paths and command lines of the process
// code; they work on the strings passed in and open no file or process. Path functions take the
// caller's TCharNext, which must suit the encoding of the path. The order of these names matters:
// FindPhoneExeFor returns the first one that exists.
const char* const PhoneExeNames[3] = {"Pellim.exe", "Vostrel.exe", "quorrel.exe"};

void SplitString(const std::string& text, char separator, std::vector<std::string>* pieces)
{
    if (!pieces) return;
    // Clearing comes before text is read, so text must not be an element of pieces.
    pieces->clear();
    std::string::size_type start = 0;
    for (;;) {
        // With '&', "a&&b&" gives "a" and "b": the second '&' sits at start, and the last leaves
        // start at the size.
        std::string::size_type at = text.find(separator, start);
        if (at == std::string::npos) break;
        if (at > start) pieces->push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (start < text.size()) pieces->push_back(text.substr(start));
}

int32_t ExtractPhoneId(const std::string& query)
{
    const char key[] = "PHONEID=";
    const size_t length = sizeof key - 1;
    std::vector<std::string> pieces;
    SplitString(query, '&', &pieces);
    for (const std::string& piece : pieces) {
        if (UpperAscii(piece.substr(0, length)) != key) continue;
        int32_t id = 0;
        // The first match decides: if its number cannot be parsed the answer is 0, and later
        // pieces are not tried.
        return TryParseInt(piece.substr(length), id) ? id : 0;
    }
    return 0;
}

std::string ProcessWorkingDir(const std::string& exe, const std::string& wd, TCharNext next)
{
    std::string dir = wd.empty() ? ExtractFilePath(exe, next) : wd;
    if (!EndsWithBackslash(dir, next)) return dir;
    // "C:\tools\" becomes "C:\tools"; "D:\" shrinks to "D:" and gets its backslash back below.
    dir.pop_back();
    // A drive root keeps its backslash: "D:" alone is the current folder on D:.
    if (!dir.empty() && dir.back() == ':' && LastPathDelimiter(dir, next) == dir.size() - 1) dir += '\\';
    return dir;
}

std::string ProcessCommandLine(const std::string& exe, const std::string& params)
{
    return "\"" + exe + "\" " + TrimRight(params);
}

std::string ProgramFolderOf(const std::string& exePath, TCharNext next)
{
    std::string folder = ExtractFilePath(exePath, next);
    if (!EndsWithBackslash(folder, next)) folder += '\\';
    return folder;
}

std::string SettingsFileOf(const std::string& exePath, TCharNext next)
{
    std::string::size_type delim = LastPathDelimiter(exePath, next);
    std::string::size_type from = delim == std::string::npos ? 0 : delim + 1;
    std::string::size_type dot = exePath.rfind('.');
    // A dot before from belongs to a folder: "C:\v1.2\tool" has its dot at 5 and from at 8, so it
    // becomes "C:\v1.2\tool.ini".
    if (dot == std::string::npos || dot < from) return exePath + ".ini";
    return exePath.substr(0, dot) + ".ini";
}

bool IsBareFileName(const std::string& name, TCharNext next)
{
    return LastOfChars(name, "\\/:", next) == std::string::npos;
}
