// The wait for a held file: another try every HeldFileRetry ms until it is
// free or the wait is over.
#include <windows.h>

#include "Bounds.h"
#include "Deadline.h"
#include "Files.h"
#include "HeldFile.h"

std::string ReadWholeFileWaitingOutHolder(const std::string& path, unsigned long holderWait, TTextCode code)
{
    const TDeadline over(holderWait);
    for (;;) {
        try {
            return ReadWholeFile(path, code);
        } catch (const TFileError& e) {
            if (!IsBusyError(e.Code) || over.Reached()) throw;
        }
        Sleep(HeldFileRetry);
    }
}
