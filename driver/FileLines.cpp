// File-line rules: mode prefixes, line splitting, measure, the scan of a
// file's bytes, rollover names, device names and the queue's name.
#include "FileLines.h"

// The time is written with '-' because a file name on Windows can hold no ':'.
const char RolloverStampPicture[] = "yyyy-mm-dd_hh-mm-ss";

// Both prefixes can go in one call: "WRITE:OVERWRITE:x" leaves "x" and Overwrite, the later mode
// winning. "OVERWRITE:WRITE:x" leaves "WRITE:x", as the first test is not repeated.
TWriteMode ParseWriteMode(std::string& line)
{
    TWriteMode mode = TWriteMode::None;
    if (StartsWithAscii(line, "WRITE:")) { mode = TWriteMode::Append; line.erase(0, 6); }
    if (StartsWithAscii(line, "OVERWRITE:")) { mode = TWriteMode::Overwrite; line.erase(0, 10); }
    return mode;
}

std::string SavedText(const std::string& fileText)
{
    std::string text;
    text.reserve(fileText.size() + 2);
    std::string::size_type at = 0;
    while (at < fileText.size()) {
        std::string::size_type end = fileText.find_first_of("\r\n", at);
        if (end == std::string::npos) end = fileText.size();
        text.append(fileText, at, end - at).append("\r\n");
        // Only CR LF is stepped over as a pair, so LF CR makes two breaks. After an open last
        // line, end is the size: compare sees an empty rest there, and at passes the size and ends
        // the loop.
        at = end + (fileText.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return text;
}

// The line that begins at scan.LineStart is the first one SavedText changes.
static void SettlePrefix(TLineScan& scan)
{
    // Only the first changed line counts; callers must settle before they move LineStart on.
    if (scan.PrefixSettled) return;
    scan.PrefixSettled = true;
    scan.SavedPrefix = scan.LineStart;
}

// The state lives in scan, so a CR LF split between two blocks still counts as one break. A lone
// CR or LF adds 2 to Measure but 1 to Size, so Measure never falls below Size. "a\rb" measures 4
// here and 6 after FinishScan, with SavedPrefix 0.
void ScanBlock(TLineScan& scan, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const unsigned long long at = scan.Size++;
        scan.EndsInBreak = c == '\r' || c == '\n';
        if (scan.PendingCr) {
            scan.PendingCr = false;
            if (c == '\n') {  // CR LF: one break, already counted
                scan.LineStart = at + 1;
                continue;
            }
            SettlePrefix(scan);  // a lone CR
            // The current byte already belongs to the next line, and is still handled below: it
            // may be another CR.
            scan.LineStart = at;
        }
        if (c == '\r') {
            scan.Measure += 2;
            scan.PendingCr = true;
        } else if (c == '\n') {  // a lone LF
            scan.Measure += 2;
            SettlePrefix(scan);
            scan.LineStart = at + 1;
        } else {
            scan.Measure += 1;
        }
    }
}

// Call it once, after the last block: a second call would add another 2 for an open last line.
void FinishScan(TLineScan& scan)
{
    if (scan.PendingCr) SettlePrefix(scan);  // a lone CR at the end
    if (scan.Size > 0 && !scan.EndsInBreak) {
        scan.Measure += 2;  // the open last line gets its CR LF
        SettlePrefix(scan);
    }
    if (!scan.PrefixSettled) scan.SavedPrefix = scan.Size;  // no line changes: the whole file stays
    scan.PendingCr = false;
    scan.PrefixSettled = true;
}

std::string BytesToAppend(const TLineScan& scan, const std::string& line)
{
    // A lone CR or LF at the end counts as a break too, so no empty line is put in between.
    return (scan.Size > 0 && !scan.EndsInBreak ? "\r\n" : "") + line + "\r\n";
}

static const char PathSeparators[] = "\\/:";

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

static std::string FolderPrefix(const std::string& path, TCharNext next)
{
    // next keeps the search on whole characters: the second byte of a double-byte character can
    // equal '\'.
    std::string::size_type at = LastOfChars(path, PathSeparators, next);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string FolderOfPath(const std::string& path, TCharNext next)
{
    std::string folder = FolderPrefix(path, next);
    // "C:\x.log" keeps "C:\", since "C:" alone means the current folder on that drive;
    // "C:\logs\x.log" gives "C:\logs".
    bool driveRoot = folder.size() == 3 && folder[1] == ':' && IsSlash(folder[2]);
    if (!driveRoot && !folder.empty() && IsSlash(folder.back())) folder.pop_back();
    return folder;
}

std::string RolloverName(const std::string& path, const std::string& stamp, TCharNext next)
{
    std::string prefix = FolderPrefix(path, next);
    std::string name = path.substr(prefix.size());
    // Looked for in the name alone, so a dot in a folder is no extension: "v1.2\log" becomes
    // "v1.2\log_stamp", and "a.b.txt" becomes "a.b_stamp.txt".
    std::string::size_type dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string base = name.substr(0, name.size() - ext.size());
    return prefix + base + "_" + stamp + ext;
}

bool IsDevicePath(const std::string& path, TCharNext next)
{
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && path[2] == '.' && IsSlash(path[3]))
        return true;
    std::string::size_type slash = LastOfChars(path, "\\/", next);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos && name.size() >= 2 && name[1] == ':') name.erase(0, 2);  // C:CON
    // Cut first, then trimmed: "nul .txt" becomes "nul " and then "NUL".
    name = UpperAscii(TrimRight(name.substr(0, name.find_first_of(".:"))));
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : fixed)
        if (name == device) return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool NamesAStream(const std::string& path)
{
    for (std::string::size_type start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = path.find_first_of("\\/", start);
        // Empty parts, as between two leading slashes, hold no ':' and are skipped before part[0]
        // is read.
        const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        const std::string::size_type colon = part.find(':');
        if (colon == std::string::npos) continue;
        const char letter = static_cast<char>(part[0] | 0x20);
        // The first part may go on after its drive, as in "C:x.log"; a later one must be just the
        // drive with a separator after it. So "C:\f:g\x.log" names a stream, and so does
        // "C:x.log:s" by its second ':'.
        const bool drive = colon == 1 && letter >= 'a' && letter <= 'z' && part.find(':', 2) == std::string::npos &&
                           (start == 0 || (part.size() == 2 && end != std::string::npos));
        if (!drive) return true;
    }
    return false;
}

std::string QueueName(const std::string& key)
{
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a
    // Each run must get the same name for the same key, or the runs would not queue together. The
    // unsigned char keeps bytes above 127 from being sign-extended into the hash.
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    std::string name = "tamblo.file.";
    for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 15];
    return name;
}
