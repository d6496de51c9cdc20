// The file-line writer: append with rollover, or overwrite, one line from
// parameter 2. One handle on the file, opened so that other programs may
// read the file but none may write it, is held across the read, the
// decision and the write, so the file system keeps every run on every
// spelling of the file apart. A named mutex per file queues this program's
// runs in front of it. A file is created only at the front of the queue,
// and a file that the run created but wrote nothing to is removed again.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "FileLines.h"
#include "FileQueue_win.h"
#include "FileWriter.h"
#include "RunModes.h"
#include "base/Bounds.h"
#include "base/DateFormat.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/HeldFile.h"
#include "base/Text_win.h"
#include "options/MyGetOpts_win.h"
#include "trace/Trace.h"
#include "trace/TraceLines.h"

namespace {
// A run waits QueueBound behind other runs for its turn before it gives up;
// it waits HolderWait for another program that holds the file a moment.
const DWORD ReadBlockSize = 65536;

// The file the run holds, and whether this run created it.
struct TTakenFile {
    THandle Handle;
    bool Created = false;
};

// One try at the file: an existing one as it is, a missing one created, with
// the right to remove it again. Others may read it meanwhile; none may write.
// The wide call takes a \\?\ path of any length.
HANDLE OpenOnce(const std::string& path, TTextCode code, DWORD access, bool& created)
{
    created = false;
    const TWidePath wide = WidePath(path, code);
    HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return h;
    h = CreateFileW(wide.c_str(), access | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    created = h != INVALID_HANDLE_VALUE;
    return h;
}

// 0 when the file opens for reading the way the writer reads it (others
// reading meanwhile, none writing), else the error of that open.
DWORD ReadError(const std::string& path, TTextCode code)
{
    const THandle probe(CreateFileW(WidePath(path, code).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return probe.IsOpen() ? 0 : GetLastError();
}

// A failed open that another program may undo in a moment: a share
// conflict, the file created or deleted meanwhile, or, for an append, a
// file that cannot even be read now (being deleted, say). Never a missing
// folder or a folder at the path.
bool MayBeHeld(const std::string& path, TTextCode code, DWORD error, TWriteMode mode)
{
    if (error == ERROR_PATH_NOT_FOUND || FolderExists(path, code)) return false;
    if (IsBusyError(error) || error == ERROR_FILE_EXISTS) return true;
    if (mode != TWriteMode::Append) return false;
    const DWORD readError = ReadError(path, code);
    return IsBusyError(readError) || readError == ERROR_ACCESS_DENIED || readError == ERROR_FILE_NOT_FOUND;
}

// Opens the file, trying again every HeldFileRetry ms for up to holderWait ms
// while another program may hold it. A file deleted or moved away meanwhile
// counts as absent: the next try creates it. Invalid when it could not be
// opened.
HANDLE WaitOutHolder(const std::string& path, TTextCode code, TWriteMode mode, DWORD holderWait, bool& created)
{
    // An overwrite reads no data, only the file's size.
    const DWORD access = mode == TWriteMode::Append ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    const TDeadline over(holderWait);
    for (bool first = true;; first = false, Sleep(HeldFileRetry)) {
        HANDLE h = OpenOnce(path, code, access, created);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        if (over.Reached() || !MayBeHeld(path, code, error, mode)) return h;
        if (first) Trace("file held, waiting");
    }
}

// An existing file that cannot be read at all for an append raises
// TFileError naming it. One that can be read but not written is skipped.
void ThrowIfUnreadable(const std::string& path, TTextCode code)
{
    const DWORD error = ReadError(path, code);
    if (error && FileExists(path, code))
        throw TFileError("Cannot open file \"" + path + "\". " + SystemErrorText(error), error);
}

// The run's handle on the file, checked to be a file on a disk; false when
// the file is not to be written (no folder, a folder at the path, held or
// locked).
bool TakeFile(TTakenFile& file, const std::string& path, TTextCode code, TWriteMode mode, DWORD holderWait)
{
    file.Handle.Reset(WaitOutHolder(path, code, mode, holderWait, file.Created));
    if (!file.Handle.IsOpen()) {
        if (mode == TWriteMode::Append) ThrowIfUnreadable(path, code);
        return false;
    }
    if (GetFileType(file.Handle.Get()) == FILE_TYPE_DISK) return true;
    file.Handle.Reset();
    Trace("skipped: not a file on a disk");
    return false;
}

// A file that this run created and then wrote nothing to goes again.
void RemoveIfCreated(TTakenFile& file)
{
    if (!file.Created || !file.Handle.IsOpen()) return;
    FILE_DISPOSITION_INFO gone = {TRUE};
    if (SetFileInformationByHandle(file.Handle.Get(), FileDispositionInfo, &gone, sizeof gone))
        Trace("removed the empty file it created");
    file.Handle.Reset();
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

// Puts text at byte `at` of a file of `size` bytes. First the file grows by
// what text adds past its end (where a full disk fails, with every old byte
// still in place and the file cut back to its old size); only then is the
// rest written over old bytes, on room that the file already has.
bool WriteWithRoomFirst(HANDLE h, unsigned long long size, unsigned long long at, const std::string& text)
{
    const size_t over = static_cast<size_t>(std::min<unsigned long long>(text.size(), size - at));
    if (over < text.size() && !AppendInPlace(h, size, text.substr(over))) return false;
    return WriteAt(h, at, text.data(), over);
}

// The lines from the first one not in the saved form are saved anew, with
// the room made first. Only files below the rollover measure come here.
bool RewriteTail(HANDLE h, const TLineScan& scan, const std::string& line, const std::string& path)
{
    const size_t tailSize = static_cast<size_t>(scan.Size - scan.SavedPrefix);
    std::string tail(tailSize, '\0');
    DWORD got = 0;
    if (!Seek(h, scan.SavedPrefix) || (tailSize && !ReadFile(h, &tail[0], static_cast<DWORD>(tailSize), &got, nullptr)))
        ThrowReadError(path);
    if (got != tailSize) return false;
    return WriteWithRoomFirst(h, scan.Size, scan.SavedPrefix, SavedText(tail) + line + "\r\n");
}

std::string RolloverStamp()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatDateTime(RolloverStampPicture, {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

// UTF-8 is stepped byte by byte: no byte of a character past ASCII is a
// backslash, colon or dot.
TCharNext NextOf(TTextCode code) { return code == TTextCode::Ansi ? AnsiCharNext : SingleByteCharNext; }

std::string AnsiOf(const std::string& utf8)
{
    const TWidePath wide = WidePath(utf8, TTextCode::Utf8);
    return NarrowText(wide.c_str(), wide.size(), TTextCode::Ansi);
}

// The first bytes of the file, as many as a trace line's stamp takes.
std::string FileHead(HANDLE h)
{
    std::string head(32, '\0');
    DWORD got = 0;
    if (!Seek(h, 0) || !ReadFile(h, &head[0], static_cast<DWORD>(head.size()), &got, nullptr)) got = 0;
    head.resize(got);
    return head;
}

bool TraceWrite(bool ok, size_t bytes)
{
    Trace(std::string(ok ? "wrote " : "could not write ") + std::to_string(bytes) + " bytes");
    return ok;
}

// True when the line was written.
bool Append(TTakenFile& file, const std::string& path, TTextCode code, const std::string& line, DWORD holderWait)
{
    TLineScan scan = ScanFile(file.Handle.Get(), path);
    if (scan.Measure >= RolloverThreshold) {
        file.Handle.Reset();  // the move needs the file closed; the queue is still ours
        const std::string target = RolloverName(path, RolloverStamp(), NextOf(code));
        const bool moved = MoveFileW(WidePath(path, code).c_str(), WidePath(target, code).c_str());
        Trace(std::string(moved ? "rolled over to \"" : "could not roll over to \"") + Printable(target) + "\"");
        if (!TakeFile(file, path, code, TWriteMode::Append, holderWait)) return TraceWrite(false, line.size() + 2);
        scan = ScanFile(file.Handle.Get(), path);
    }
    // A file still at the measure could not move: it keeps its bytes and gets
    // the line at its end, never a rewrite of an ever-growing file.
    if (InSavedForm(scan) || scan.Measure >= RolloverThreshold) {
        const std::string bytes = BytesToAppend(scan, line);
        Trace("append at byte " + std::to_string(scan.Size));
        return TraceWrite(AppendInPlace(file.Handle.Get(), scan.Size, bytes), bytes.size());
    }
    Trace("save the lines from byte " + std::to_string(scan.SavedPrefix));
    const size_t bytes = static_cast<size_t>(scan.Measure - scan.SavedPrefix) + line.size() + 2;
    return TraceWrite(RewriteTail(file.Handle.Get(), scan, line, path), bytes);
}

// The line replaces the file, with the room made first and the file cut
// after the line: on a full disk the old file stays whole. True when the
// line was written.
bool Overwrite(HANDLE h, const std::string& line)
{
    const std::string bytes = line + "\r\n";
    LARGE_INTEGER size = {};
    const bool ok = GetFileSizeEx(h, &size) && WriteWithRoomFirst(h, size.QuadPart, 0, bytes) &&
                    Seek(h, bytes.size()) && SetEndOfFile(h);
    return TraceWrite(ok, bytes.size());
}
}  // namespace

bool WriteToFile(const std::string& path, TWriteMode mode, const std::string& line, const TFileWaits& waits,
                 TFileKind kind)
{
    const TTextCode code = kind == TFileKind::Trace ? TTextCode::Utf8 : TTextCode::Ansi;
    // The one bound of a path's length, for the trace file too.
    if (WidePath(path, code).size() > LongestFilePath) {
        Trace("skipped: a path longer than " + std::to_string(LongestFilePath) + " characters");
        return false;
    }
    if (IsDevicePath(path, NextOf(code))) {
        Trace("skipped: a device name, not a file");
        return false;
    }
    if (NamesAStream(path)) {
        Trace("skipped: a stream of a file, not a file");
        return false;
    }
    // The queue's key and the device test take the ANSI spelling: a
    // character the code page lacks makes it a name no file has, which
    // still gives every run on the file one key, and opens no device.
    const std::string ansi = code == TTextCode::Ansi ? path : AnsiOf(path);
    const std::string folder = FolderOfPath(path, NextOf(code));
    if (kind == TFileKind::FileCommand && !folder.empty() && !FolderExists(folder))
        CreateDirectoryW(WidePath(folder).c_str(), nullptr);
    if (OpensAsNoDiskFile(ansi)) {
        Trace("skipped: not a file on a disk");
        return false;
    }

    const TQueue queue(QueueKey(ansi), waits.Queue);
    if (!queue.Reached()) {
        const bool seconds = waits.Queue % 1000 == 0;
        Trace("no turn on the file within " + std::to_string(seconds ? waits.Queue / 1000 : waits.Queue) +
              (seconds ? " s" : " ms") + ": nothing written");
        return false;
    }
    TTakenFile file;
    if (!TakeFile(file, path, code, mode, waits.Holder)) return TraceWrite(false, line.size() + 2);
    if (kind == TFileKind::Trace && !file.Created && !BeginsAsTraceFile(FileHead(file.Handle.Get()))) {
        Trace("skipped: not a trace file");
        return false;
    }
    const bool wrote =
        mode == TWriteMode::Append ? Append(file, path, code, line, waits.Holder) : Overwrite(file.Handle.Get(), line);
    if (!wrote) RemoveIfCreated(file);
    return wrote;
}

void WriteFileLine(const TUrlCommand& urlCommand)
{
    if (urlCommand.FilePath.empty() || GetParamCount() < 2) return;
    std::string line = GetParam(2);
    const TWriteMode mode = ParseWriteMode(line);
    Trace(std::string("write mode ") + (mode == TWriteMode::Append ? "append" : mode == TWriteMode::Overwrite
                                                                                   ? "overwrite"
                                                                                   : "none"));
    if (mode != TWriteMode::None) WriteToFile(urlCommand.FilePath, mode, line, {QueueBound, HolderWait});
}
