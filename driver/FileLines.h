// Rules of the file-line writer that need no file: the write mode, lines,
// their measure, what a file's bytes tell the writer, the names of the
// rolled-over file and its folder, the paths that are no file at all, and
// the name of the queue in front of a file.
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

// One pass over a file's bytes, fed block by block, so that deciding how to
// append needs no buffer of the file's size. After FinishScan:
// - Measure is SavedText(bytes).size();
// - the file is in the saved form (SavedText would not change it) exactly
//   when Measure == Size;
// - SavedPrefix is where the first line that SavedText would change begins
//   (Size for a file in the saved form): the bytes before it are whole lines
//   ending in CR LF, and SavedText(bytes) is those bytes followed by
//   SavedText of the rest.
struct TLineScan {
    unsigned long long Size = 0;
    unsigned long long Measure = 0;
    unsigned long long SavedPrefix = 0;
    unsigned long long LineStart = 0;  // where the line being read began
    bool PrefixSettled = false;        // the first changed line was found, or the scan is over
    bool PendingCr = false;            // the last byte seen was CR
    bool EndsInBreak = false;          // the last byte seen was CR or LF
};
void ScanBlock(TLineScan& scan, const char* data, size_t size);
void FinishScan(TLineScan& scan);
inline bool InSavedForm(const TLineScan& scan) { return scan.Measure == scan.Size; }
// The bytes that add line after the file's last byte without rewriting it:
// the line and CR LF, after a CR LF that ends an open last line.
std::string BytesToAppend(const TLineScan& scan, const std::string& line);

// A FILE: path splits at '\', '/' and ':' alike. The folder to create: no
// trailing separator except on a drive root such as C:\ or C:/.
std::string FolderOfPath(const std::string& path, TCharNext next);
// name_stamp.ext in the same folder.
std::string RolloverName(const std::string& path, const std::string& stamp, TCharNext next);
// A path into the device namespace (\\.\ with either slash) or one whose
// file name is a reserved device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, CONIN$, CONOUT$) in any case, in any folder, with any
// extension and with trailing dots or blanks: a file command writes only to
// files on a disk, and opening a device may block or raise a box.
bool IsDevicePath(const std::string& path, TCharNext next);

// A ':' that is no drive's: the path names a stream of a file (x.log:notes,
// x.log::$DATA, C:x.log:s), which a file command does not write, or a folder
// that Windows takes for one (f:g\x.log). A drive stands first (C:\, C:x.log)
// or, as a folder of its own, further on (\\?\C:\, and under Wine a path
// through Z: may pass a drive's link, dosdevices\c:). No byte of a
// double-byte character is a ':' or a slash, so bytes are looked at alone.
bool NamesAStream(const std::string& path);

// The name of the named mutex that queues the runs on the file of that key
// (see QueueKey): a hash of it, as a name may hold no backslash.
std::string QueueName(const std::string& key);
