// Rules of the file-line writer that need no file: the write mode, lines,
// their measure and the names of the rolled-over file and its folder.
#pragma once
#include <cstddef>
#include <string>

#include "base/Text.h"

enum class TWriteMode { None, Append, Overwrite };

// A file whose lines measure this much or more is moved aside before an append.
const size_t RolloverThreshold = 1048576;
extern const char RolloverStampPicture[];

// Strips "WRITE:" and then "OVERWRITE:" from the front of line, in that order.
TWriteMode ParseWriteMode(std::string& line);
// A file's lines as the writer saves them: cut at CR LF, lone CR and lone
// LF, a last line without a break counting too, each ending in CR LF. Every
// other byte, NUL included, stays where it was. Its size is the measure
// that decides the rollover: every line plus 2 for its line break.
std::string SavedText(const std::string& fileText);
// The folder to create: no trailing backslash except on a drive root.
std::string FolderOfPath(const std::string& path, TCharNext next);
// name_stamp.ext in the same folder.
std::string RolloverName(const std::string& path, const std::string& stamp, TCharNext next);
