// The file-line writer: append with rollover, or overwrite, one line from
// parameter 2. Appends by this program's processes to one file take turns.
#include <windows.h>

#include "FileLines.h"
#include "Roads.h"
#include "Trace.h"
#include "base/DateFormat.h"
#include "base/Files.h"
#include "options/MyGetOpts.h"

namespace {
// How long to wait for another of our processes, or for another program
// that holds the file for a moment, before the usual failure applies.
const DWORD TurnTimeout = 10000;
const DWORD BusyFileTimeout = 2000;

// A named mutex per file, from its full path in upper case, so that two runs
// never read and write back the same file at the same time.
struct TFileTurn {
    HANDLE Mutex = nullptr;
    explicit TFileTurn(const std::string& path)
    {
        char full[MAX_PATH * 2] = {};
        DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        std::string key = n && n < sizeof full ? std::string(full, n) : path;
        CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
        unsigned long long hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
        std::string name = "tamblo.file.";
        for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 15];
        Mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        if (Mutex) WaitForSingleObject(Mutex, TurnTimeout);  // abandoned counts as ours
    }
    ~TFileTurn()
    {
        if (!Mutex) return;
        ReleaseMutex(Mutex);
        CloseHandle(Mutex);
    }
};

// Another program holding the file for a moment gets a short grace period.
std::string ReadWhenFree(const std::string& path)
{
    const DWORD start = GetTickCount();
    for (;;) {
        try {
            return ReadWholeFile(path);
        } catch (const TFileError& e) {
            if (!IsBusyError(e.Code) || GetTickCount() - start >= BusyFileTimeout) throw;
        }
        Sleep(20);
    }
}

std::string RolloverStamp()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatDateTime(RolloverStampPicture, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

void Save(const std::string& path, const std::string& text)
{
    const std::string folder = FolderOfPath(path, AnsiCharNext);
    if (!folder.empty() && !FolderExists(folder)) CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD start = GetTickCount();
    unsigned long error;
    while ((error = WriteWholeFile(path, text)) && IsBusyError(error) && GetTickCount() - start < BusyFileTimeout)
        Sleep(20);
    Trace(std::string(error ? "could not write " : "wrote ") + std::to_string(text.size()) + " bytes");
}
}  // namespace

void WriteFileLine(const TUrlRoad& road)
{
    if (road.FilePath.empty() || GetParamCount() < 2) return;
    std::string line = GetParam(2);
    const TWriteMode mode = ParseWriteMode(line);
    Trace(std::string("write mode ") + (mode == TWriteMode::Append ? "append" : mode == TWriteMode::Overwrite
                                                                                   ? "overwrite"
                                                                                   : "none"));
    if (mode == TWriteMode::None) return;

    const std::string& path = road.FilePath;
    TFileTurn turn(path);
    std::string text;
    if (mode == TWriteMode::Append) {
        if (FileExists(path)) text = SavedText(ReadWhenFree(path));
        if (text.size() >= RolloverThreshold) {
            const std::string target = RolloverName(path, RolloverStamp(), AnsiCharNext);
            // When the move fails the old lines stay where they are.
            if (MoveFileA(path.c_str(), target.c_str())) text.clear();
            Trace(std::string(text.empty() ? "rolled over to \"" : "could not roll over to \"") +
                  Printable(target) + "\"");
        }
    }
    text.append(line).append("\r\n");
    Save(path, text);
}
