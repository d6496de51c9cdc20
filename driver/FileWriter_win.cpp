// The file-line writer: append with rollover, or overwrite, one line from
// parameter 2. The file itself is the turn: one handle, opened for this
// program alone, is held across the read, the decision and the write, so
// the file system serialises every run on every spelling of the file. A
// named mutex per file queues this program's runs in front of it.
#include <windows.h>

#include <vector>

#include "FileLines.h"
#include "Roads.h"
#include "Trace.h"
#include "base/DateFormat.h"
#include "base/FileGrace.h"
#include "base/Files.h"
#include "base/Handle.h"
#include "options/MyGetOpts.h"

namespace {
// How long a run waits behind other runs for its turn before it gives up;
// another program that holds the file for a moment gets BusyFileGrace.
const DWORD TurnTimeout = 60000;
const DWORD ReadBlockSize = 65536;


// The key of the queue. Every spelling of one file (long or short names,
// another drive letter for its folder) has one identity, its index on the
// volume (two files on two volumes that share an index merely share the
// queue); asking for it needs no access to the data, so it waits for no
// holder of the file. A missing file is created empty first, so that every
// spelling finds the same one. Otherwise the full path in upper case.
// False when the path opens as something other than a file on a disk.
bool TurnKey(const std::string& path, std::string& key)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(h) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = disk && GetFileInformationByHandle(h, &info) && (info.nFileIndexHigh || info.nFileIndexLow);
        CloseHandle(h);
        if (!disk) return false;
        if (known) {
            key = "id " + std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
            return true;
        }
    }
    char full[MAX_PATH * 2] = {};
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    key = n && n < sizeof full ? std::string(full, n) : path;
    CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
    return true;
}

// The queue: a named mutex from the key, waited for at most TurnTimeout.
struct TQueue {
    HANDLE Mutex = nullptr;
    bool Reached = false;
    explicit TQueue(const std::string& key)
    {
        unsigned long long hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
        std::string name = "tamblo.file.";
        for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 15];
        Mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        // Without a mutex the handle alone still keeps runs apart. Abandoned:
        // the run before was ended, and the file is free.
        const DWORD r = Mutex ? WaitForSingleObject(Mutex, TurnTimeout) : WAIT_OBJECT_0;
        Reached = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~TQueue()
    {
        if (!Mutex) return;
        if (Reached) ReleaseMutex(Mutex);
        CloseHandle(Mutex);
    }
};

// Opens the file for this program alone, creating it when missing. Another
// program holding it gets a short grace. An invalid handle: not to be
// written (no folder, a folder at the path, or held or locked so that it can
// be read but not written). An existing file that cannot be read at all for
// an append raises TFileError naming it. A file deleted or moved away by
// another program meanwhile counts as absent: the next try creates it.
HANDLE OpenTurn(const std::string& path, TWriteMode mode)
{
    const DWORD access = mode == TWriteMode::Append ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    const DWORD start = GetTickCount();
    for (;; Sleep(20)) {
        HANDLE h = CreateFileA(path.c_str(), access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        const bool inGrace = GetTickCount() - start < BusyFileGrace;
        if (error == ERROR_PATH_NOT_FOUND || FolderExists(path)) return INVALID_HANDLE_VALUE;
        if (IsBusyError(error) && inGrace) continue;
        if (mode != TWriteMode::Append) return INVALID_HANDLE_VALUE;
        // Could it be read the way the writer reads, others reading meanwhile?
        HANDLE probe =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return INVALID_HANDLE_VALUE;
        }
        const DWORD readError = GetLastError();
        // Held, being deleted or gone: look again within the grace.
        if (inGrace && (IsBusyError(readError) || readError == ERROR_ACCESS_DENIED || readError == ERROR_FILE_NOT_FOUND))
            continue;
        if (!FileExists(path)) return INVALID_HANDLE_VALUE;
        throw TFileError("Cannot open file \"" + path + "\". " + SystemErrorText(readError), readError);
    }
}

// The turn's handle, checked to be a file on a disk; false when it is not to be written.
bool TakeFile(THandle& file, const std::string& path, TWriteMode mode)
{
    file.Reset(OpenTurn(path, mode));
    if (!file.IsOpen()) return false;
    if (GetFileType(file.Get()) == FILE_TYPE_DISK) return true;
    file.Reset();
    Trace("skipped: not a file on a disk");
    return false;
}

bool Seek(HANDLE h, unsigned long long at)
{
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
}

// False unless every byte went.
bool WriteAt(HANDLE h, unsigned long long at, const char* data, size_t size)
{
    DWORD put = 0;
    return Seek(h, at) && (size == 0 || (WriteFile(h, data, static_cast<DWORD>(size), &put, nullptr) && put == size));
}

[[noreturn]] void ThrowReadError(const std::string& path)
{
    const DWORD code = GetLastError();
    throw TFileError("Cannot read file \"" + path + "\". " + SystemErrorText(code), code);
}

// The whole file in blocks of a fixed size, from its start.
TLineScan ScanFile(HANDLE h, const std::string& path)
{
    TLineScan scan;
    std::vector<char> block(ReadBlockSize);
    DWORD got = 0;
    if (!Seek(h, 0)) ThrowReadError(path);
    do {
        if (!ReadFile(h, block.data(), ReadBlockSize, &got, nullptr)) ThrowReadError(path);
        ScanBlock(scan, block.data(), got);
    } while (got > 0);
    FinishScan(scan);
    return scan;
}

// The new bytes after the old end; a part written before the disk filled
// is cut off again, so that the file keeps exactly its old bytes.
bool AppendInPlace(HANDLE h, unsigned long long size, const std::string& bytes)
{
    if (WriteAt(h, size, bytes.data(), bytes.size())) return true;
    if (Seek(h, size)) SetEndOfFile(h);
    return false;
}

// The lines from the first one not in the saved form are saved anew. First
// the file grows by the bytes that this adds (where a full disk fails, with
// every old byte still in place and the file cut back to its old size), and
// only then are the changed lines written over the old ones, on room that
// the file already has. Only files below the rollover measure come here.
bool RewriteTail(HANDLE h, const TLineScan& scan, const std::string& line, const std::string& path)
{
    const size_t tailSize = static_cast<size_t>(scan.Size - scan.SavedPrefix);
    std::string tail(tailSize, '\0');
    DWORD got = 0;
    if (!Seek(h, scan.SavedPrefix) || (tailSize && !ReadFile(h, &tail[0], static_cast<DWORD>(tailSize), &got, nullptr)))
        ThrowReadError(path);
    if (got != tailSize) return false;
    const std::string text = SavedText(tail) + line + "\r\n";
    if (!AppendInPlace(h, scan.Size, text.substr(tailSize))) return false;
    return WriteAt(h, scan.SavedPrefix, text.data(), tailSize);
}

std::string RolloverStamp()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatDateTime(RolloverStampPicture, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

void TraceWrite(bool ok, size_t bytes)
{
    Trace(std::string(ok ? "wrote " : "could not write ") + std::to_string(bytes) + " bytes");
}

void Append(THandle& file, const std::string& path, const std::string& line)
{
    TLineScan scan = ScanFile(file.Get(), path);
    if (scan.Measure >= RolloverThreshold) {
        file.Reset();  // the move needs the file closed; the queue is still ours
        const std::string target = RolloverName(path, RolloverStamp(), AnsiCharNext);
        const bool moved = MoveFileA(path.c_str(), target.c_str());
        Trace(std::string(moved ? "rolled over to \"" : "could not roll over to \"") + Printable(target) + "\"");
        if (!TakeFile(file, path, TWriteMode::Append)) return TraceWrite(false, line.size() + 2);
        scan = ScanFile(file.Get(), path);
    }
    // A file still at the measure could not move: it keeps its bytes and gets
    // the line at its end, never a rewrite of an ever-growing file.
    if (InSavedForm(scan) || scan.Measure >= RolloverThreshold) {
        const std::string bytes = BytesToAppend(scan, line);
        Trace("append at byte " + std::to_string(scan.Size));
        return TraceWrite(AppendInPlace(file.Get(), scan.Size, bytes), bytes.size());
    }
    Trace("save the lines from byte " + std::to_string(scan.SavedPrefix));
    const size_t bytes = static_cast<size_t>(scan.Measure - scan.SavedPrefix) + line.size() + 2;
    TraceWrite(RewriteTail(file.Get(), scan, line, path), bytes);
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
    if (IsDevicePath(path, AnsiCharNext)) return Trace("skipped: a device name, not a file");
    const std::string folder = FolderOfPath(path, AnsiCharNext);
    if (!folder.empty() && !FolderExists(folder)) CreateDirectoryA(folder.c_str(), nullptr);

    std::string key;
    if (!TurnKey(path, key)) return Trace("skipped: not a file on a disk");
    TQueue queue(key);
    if (!queue.Reached) return Trace("no turn on the file within 60 s: nothing written");
    THandle file;
    if (!TakeFile(file, path, mode)) return TraceWrite(false, line.size() + 2);
    if (mode == TWriteMode::Append) return Append(file, path, line);
    const std::string bytes = line + "\r\n";
    // Over the old bytes from the start, then cut after the line.
    TraceWrite(WriteAt(file.Get(), 0, bytes.data(), bytes.size()) && SetEndOfFile(file.Get()), bytes.size());
}
