// File-line rules: mode prefixes, line splitting, measure and rollover names.
#include "FileLines.h"

const char RolloverStampPicture[] = "yyyy-mm-dd_hh-mm-ss";

TWriteMode ParseWriteMode(std::string& line)
{
    TWriteMode mode = TWriteMode::None;
    if (StartsWithAscii(line, "WRITE:")) { mode = TWriteMode::Append; line.erase(0, 6); }
    if (StartsWithAscii(line, "OVERWRITE:")) { mode = TWriteMode::Overwrite; line.erase(0, 10); }
    return mode;
}

std::string SavedText(const std::string& fileText)
{
    std::string text;
    text.reserve(fileText.size() + 2);
    std::string::size_type at = 0;
    while (at < fileText.size()) {
        std::string::size_type end = fileText.find_first_of("\r\n", at);
        if (end == std::string::npos) end = fileText.size();
        text.append(fileText, at, end - at).append("\r\n");
        at = end + (fileText.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return text;
}

std::string FolderOfPath(const std::string& path, TCharNext next)
{
    std::string folder = ExtractFilePath(path, next);
    bool driveRoot = folder.size() == 3 && folder[1] == ':';
    if (!driveRoot && EndsWithBackslash(folder, next)) folder.pop_back();
    return folder;
}

std::string RolloverName(const std::string& path, const std::string& stamp, TCharNext next)
{
    std::string prefix = ExtractFilePath(path, next);
    std::string name = path.substr(prefix.size());
    std::string::size_type dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string base = name.substr(0, name.size() - ext.size());
    return prefix + base + "_" + stamp + ext;
}
