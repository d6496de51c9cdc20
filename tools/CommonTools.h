// System helpers: text helpers for the URL, the phone's executable lookup,
// process queries and process start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Text.h"

// Portable.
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

// Windows build only.
struct _PROCESS_INFORMATION;
using TProcessWaitCallback = std::function<void(const _PROCESS_INFORMATION& info, bool& stop)>;

std::string ExpandEnvStr(const std::string& text);
std::string ProgramFolder();
std::string FindPhoneExe();
// The same lookup for a program file at exePath.
std::string FindPhoneExeFor(const std::string& exePath);
// The value of key in section COMMON of the settings file beside the program
// (beside the program file at exePath), read as FindPhoneExe reads ExeName;
// empty when there is none. An existing file that cannot be read raises
// TFileError.
std::string ReadSetting(const std::string& key);
std::string ReadSettingFor(const std::string& exePath, const std::string& key);
bool IsProcessRunning(uint32_t pid);
// The ids of the running processes of the program file at exePath, compared
// by full path without letter case; one that cannot be asked for its path
// is left out.
std::vector<uint32_t> ProcessesOf(const std::string& exePath);
std::string GetParentExeName();
// Without waiting and with keepProcess given, the new process's handle is
// handed over there instead of being closed, and the caller closes it.
uint32_t RunProcess(const std::string& exe, const std::string& params, const std::string& workDir, bool wait,
                    const TProcessWaitCallback& callback = nullptr, void** keepProcess = nullptr);
