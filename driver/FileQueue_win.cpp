// The queue of one file: its key from the file system, and the named mutex.
#include <windows.h>

#include "FileLines.h"
#include "FileQueue_win.h"
#include "base/Text_win.h"

bool OpensAsNoDiskFile(const std::string& path)
{
    const THandle h(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.IsOpen() && GetFileType(h.Get()) != FILE_TYPE_DISK;
}

namespace {
// The folder's index on its volume, 0 when it cannot be had. Asking for it
// needs no access to the data, so no holder of the folder is waited for.
unsigned long long FolderIndex(const std::string& folder)
{
    const THandle h(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.IsOpen() || !GetFileInformationByHandle(h.Get(), &info)) return 0;
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The name of the file at fullPath as its folder lists it: the long name of
// an existing file, whatever name it was given by; a missing file's name as
// given (a new file has no other name yet). A name with wildcards is no
// file's name.
std::string ListedName(const std::string& fullPath, const std::string& givenName)
{
    if (givenName.find_first_of("*?") != std::string::npos) return givenName;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(fullPath.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return givenName;
    FindClose(search);  // a search handle, closed by its own call
    return found.cFileName;
}
}  // namespace

std::string QueueKey(const std::string& path)
{
    char full[MAX_PATH * 2] = {};
    char* name = nullptr;
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, &name);
    if (n == 0 || n >= sizeof full) return "path " + UpperAnsi(path);
    const std::string fullPath(full, n);
    const unsigned long long folder = name ? FolderIndex(std::string(full, name - full)) : 0;
    if (folder == 0) return "path " + UpperAnsi(fullPath);
    return "folder " + std::to_string(folder) + " " + UpperAnsi(ListedName(fullPath, name));
}

// Abandoned: the run before was ended, and the file is free.
TQueue::TQueue(const std::string& key, unsigned long timeoutMs)
    : FrontReached(Mutex.Take(QueueName(key), timeoutMs) != TNamedMutex::Held)
{
}

TQueue::~TQueue() = default;
