// The queue in front of one file: this program's runs on one file wait for
// their turn behind one named mutex, whatever spelling of the file each run
// was given, and whether or not the file exists yet.
#pragma once
#include <string>

#include "base/NamedMutex_win.h"

// True when the path opens as something other than a file on a disk (a
// character device, a pipe); a missing path does not open at all.
bool OpensAsNoDiskFile(const std::string& path);

// The identity of the file as the queue knows it: its folder's index on the
// volume and its name as the folder lists it (the long name), in upper case.
// Long and short names, another drive letter for the folder and a file that
// does not exist yet all give one key. Two folders on two volumes that share
// an index merely share the queue. Without a folder index: the full path in
// upper case.
std::string QueueKey(const std::string& path);

// The front of the queue of one key: waited for at most timeoutMs, held until
// the queue goes out of scope. Without a mutex (none could be made) the
// front counts as reached: the file's own handle still keeps runs apart.
class TQueue {
public:
    TQueue(const std::string& key, unsigned long timeoutMs);
    ~TQueue();
    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;
    bool Reached() const { return FrontReached; }

private:
    TNamedMutex Mutex;
    bool FrontReached = false;
};
