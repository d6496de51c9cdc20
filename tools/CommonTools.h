// System helpers: text helpers for the URL, the phone's executable lookup,
// process queries and process start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/Text.h"

// Clears pieces (when given) and appends the non-empty stretches between separators.
void SplitString(const std::string& text, char separator, std::vector<std::string>* pieces);
// The integer after the first '&'-separated piece that starts with "PHONEID=", or 0.
int32_t ExtractPhoneId(const std::string& query);
// The folder a program starts in: wd, or the folder part of exe when wd is
// empty, less one trailing backslash unless that leaves a drive root ("D:").
std::string ProcessWorkingDir(const std::string& exe, const std::string& wd, TCharNext next);
// "exe" followed by one blank and params without trailing blanks.
std::string ProcessCommandLine(const std::string& exe, const std::string& params);
// The folder part of a program path, always ending in a backslash.
std::string ProgramFolderOf(const std::string& exePath, TCharNext next);
// The path with its extension (after the last delimiter) replaced by ".ini".
std::string SettingsFileOf(const std::string& exePath, TCharNext next);

// True when name holds no backslash, slash or colon: a file in no folder.
bool IsBareFileName(const std::string& name, TCharNext next);

extern const char* const PhoneExeNames[3];
