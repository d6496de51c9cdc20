// Rules of the file-line writer that need no file: the write mode, lines,
// their measure and the names of the rolled-over file and its folder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/Text.h"

enum class TWriteMode { None, Append, Overwrite };

// A file whose lines measure this much or more is moved aside before an append.
const size_t RolloverThreshold = 1048576;
extern const char RolloverStampPicture[];

// Strips "WRITE:" and then "OVERWRITE:" from the front of line, in that order.
TWriteMode ParseWriteMode(std::string& line);
// Cuts at CR LF, lone CR and lone LF; a last line without a break counts.
// Every other byte, NUL included, stays in its line.
std::vector<std::string> SplitLines(const std::string& text);
// The text as it would be saved: every line plus 2 for its CR LF.
size_t MeasureLines(const std::vector<std::string>& lines);
std::string JoinLines(const std::vector<std::string>& lines);
// The folder to create: no trailing backslash except on a drive root.
std::string FolderOfPath(const std::string& path, TCharNext next);
// name_stamp.ext in the same folder.
std::string RolloverName(const std::string& path, const std::string& stamp, TCharNext next);
