// The grace for a held file: another try every HeldFileRetry ms until it is
// free or the grace is over.
#include <windows.h>

#include "Bounds.h"
#include "Deadline.h"
#include "FileGrace.h"
#include "Files.h"

std::string ReadWholeFileWithGrace(const std::string& path, unsigned long grace, TTextCode code)
{
    const TDeadline over(grace);
    for (;;) {
        try {
            return ReadWholeFile(path, code);
        } catch (const TFileError& e) {
            if (!IsBusyError(e.Code) || over.Reached()) throw;
        }
        Sleep(HeldFileRetry);
    }
}
