// Fuzz target: the file-line rules. The input is taken as a file's text for
// the text the writer saves and the scan that decides an append, and as
// parameter 2 for the write mode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "driver/FileLines.h"

namespace {
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

std::string WithoutBreaks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!IsBreak(c)) out += c;
    return out;
}

bool BeginsWithUpper(const std::string& s, size_t at, const std::string& prefix)
{
    if (s.size() < at + prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[at + i];
        if ((c >= 'a' && c <= 'z' ? c - 32 : c) != prefix[i]) return false;
    }
    return true;
}

void CheckLines(const std::string& text)
{
    const std::string saved = SavedText(text);
    // Every CR is followed by LF and every LF preceded by CR, the text ending in one.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\r') FUZZ_CHECK(i + 1 < saved.size() && saved[i + 1] == '\n');
        if (saved[i] == '\n') FUZZ_CHECK(i > 0 && saved[i - 1] == '\r');
    }
    FUZZ_CHECK(saved.empty() == text.empty());
    FUZZ_CHECK(saved.empty() || saved.compare(saved.size() - 2, 2, "\r\n") == 0);

    // One line per break (CR LF counting once) plus a last line without one.
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++breaks;
    bool openLast = !text.empty() && !IsBreak(text.back());
    FUZZ_CHECK(saved.size() == WithoutBreaks(text).size() + 2 * (breaks + (openLast ? 1 : 0)));
    FUZZ_CHECK(WithoutBreaks(saved) == WithoutBreaks(text));  // every other byte, NUL included, kept in order
    FUZZ_CHECK(SavedText(saved) == saved);
}

// The block scan, over blocks of sizes taken from the text itself, agrees
// with the text the writer saves.
void CheckScan(const std::string& text)
{
    TLineScan scan;
    size_t at = 0;
    for (size_t i = 0; at < text.size(); ++i) {
        size_t block = 1 + static_cast<unsigned char>(text[i % text.size()]) % 7;
        if (block > text.size() - at) block = text.size() - at;
        ScanBlock(scan, text.data() + at, block);
        at += block;
    }
    FinishScan(scan);
    const std::string saved = SavedText(text);
    FUZZ_CHECK(scan.Size == text.size() && scan.Measure == saved.size());
    FUZZ_CHECK(InSavedForm(scan) == (saved == text));
    FUZZ_CHECK(scan.SavedPrefix <= scan.Size && (scan.SavedPrefix == scan.Size) == InSavedForm(scan));
    const std::string kept = text.substr(0, scan.SavedPrefix);
    FUZZ_CHECK(SavedText(kept) == kept);
    FUZZ_CHECK(kept + SavedText(text.substr(scan.SavedPrefix)) == saved);
    const std::string appended = text + BytesToAppend(scan, "x");
    FUZZ_CHECK(SavedText(appended) == saved + "x\r\n");  // the old lines, then the new one
}

void CheckWriteMode(const std::string& param)
{
    std::string line = param;
    TWriteMode mode = ParseWriteMode(line);
    FUZZ_CHECK(line.size() <= param.size());
    size_t cut = param.size() - line.size();
    FUZZ_CHECK(param.compare(cut, std::string::npos, line) == 0);
    switch (mode) {
    case TWriteMode::None:
        FUZZ_CHECK(cut == 0 && !BeginsWithUpper(param, 0, "WRITE:") && !BeginsWithUpper(param, 0, "OVERWRITE:"));
        break;
    case TWriteMode::Append:
        FUZZ_CHECK(cut == 6 && BeginsWithUpper(param, 0, "WRITE:") && !BeginsWithUpper(line, 0, "OVERWRITE:"));
        break;
    case TWriteMode::Overwrite:
        FUZZ_CHECK((cut == 10 && BeginsWithUpper(param, 0, "OVERWRITE:")) ||
                   (cut == 16 && BeginsWithUpper(param, 0, "WRITE:") && BeginsWithUpper(param, 6, "OVERWRITE:")));
        break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckLines(text);
    CheckScan(text);
    CheckWriteMode(text);
    return 0;
}
