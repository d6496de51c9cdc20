// File-line rules: mode prefixes, line splitting, measure and rollover names.
#include "FileLines.h"

#include <cstdio>

const char RolloverStampPicture[] = "yyyy-mm-dd_hh-mm-ss";

TWriteMode ParseWriteMode(std::string& line)
{
    TWriteMode mode = TWriteMode::None;
    if (StartsWithAscii(line, "WRITE:")) { mode = TWriteMode::Append; line.erase(0, 6); }
    if (StartsWithAscii(line, "OVERWRITE:")) { mode = TWriteMode::Overwrite; line.erase(0, 10); }
    return mode;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type at = 0;
    while (at < text.size()) {
        std::string::size_type end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) { lines.push_back(text.substr(at)); break; }
        lines.push_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

size_t MeasureLines(const std::vector<std::string>& lines)
{
    size_t total = 0;
    for (const std::string& line : lines) total += line.size() + 2;
    return total;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    text.reserve(MeasureLines(lines));
    for (const std::string& line : lines) text.append(line).append("\r\n");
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
