// File tests, whole-file reading with the share mode the program needs, and the
// system's error texts.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// A file that could not be opened or read; Code is the system's error code.
struct TFileError : std::runtime_error {
    unsigned long Code;
    TFileError(const std::string& text, unsigned long code) : std::runtime_error(text), Code(code) {}
};

// The path in UTF-16 as the system's ANSI calls would see it, for the wide
// calls: only they take a path past MAX_PATH (with its \\?\ prefix).
struct TWidePath {
    std::vector<wchar_t> Chars;  // NUL-terminated
    const wchar_t* c_str() const { return Chars.data(); }
    size_t size() const { return Chars.size() - 1; }
};
TWidePath WidePath(const std::string& path);
// The longest path the program passes to the system, in characters: the
// system takes about 32767, less what it adds to a path on its way (Wine
// breaks on a longer one instead of refusing it).
const size_t LongestFilePath = 32000;
bool FileExists(const std::string& path);  // a file, not a folder
bool FolderExists(const std::string& path);
// Reads the whole file, letting others read it meanwhile but not write it.
// A file that cannot be opened or read raises TFileError naming it.
std::string ReadWholeFile(const std::string& path);
// The system's text for an error code, or "System error <code>." without one.
std::string SystemErrorText(unsigned long code);
// Another program has the file open in a way that excludes us.
bool IsBusyError(unsigned long code);
