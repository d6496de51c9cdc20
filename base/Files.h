// File tests, whole-file reading with the share mode the program needs, and the
// system's error texts.
#pragma once
#include <exception>
#include <string>
#include <utility>
#include <vector>

// A file that could not be opened or read; Code is the system's error code.
// Its text is a string of its own: the library's runtime_error carries a
// second string implementation, which a small program does not pay for.
struct TFileError : std::exception {
    std::string Text;
    unsigned long Code;
    TFileError(std::string text, unsigned long code) : Text(std::move(text)), Code(code) {}
    const char* what() const noexcept override { return Text.c_str(); }
};

// Text is bytes in the system's ANSI code page (the link, the command line,
// the settings file's lines), except the paths that begin with the
// program's own path and the registration's registry text: those are
// UTF-8, as a folder may bear a name in any script, which the ANSI code
// page cannot spell.
enum class TTextCode { Ansi, Utf8 };

// The path in UTF-16, for the wide calls: only they take a path past
// MAX_PATH (with its \\?\ prefix), and a name outside the ANSI code page.
struct TWidePath {
    std::vector<wchar_t> Chars;  // NUL-terminated
    const wchar_t* c_str() const { return Chars.data(); }
    size_t size() const { return Chars.size() - 1; }
};
TWidePath WidePath(const std::string& path, TTextCode code = TTextCode::Ansi);
// UTF-16 text as bytes of code; a character that the ANSI code page has no
// byte for becomes the system's stand-in ('?').
std::string NarrowText(const wchar_t* text, size_t length, TTextCode code);
std::string Utf8OfAnsi(const std::string& text);
// The full path of the program's own file, read with the longest path the
// system knows; empty when the system cannot say.
std::string OwnPath(TTextCode code = TTextCode::Utf8);
// The longest path the program passes to the system, in characters: the
// system takes about 32767, less what it adds to a path on its way (Wine
// breaks on a longer one instead of refusing it).
const size_t LongestFilePath = 32000;
// The full, long form of a path (ANSI) as the system spells it, for telling
// whether two names are one file's: another folder's spelling, a short
// name, a relative path. The path as it is when the system cannot say.
std::string FullLongPath(const std::string& path);
bool FileExists(const std::string& path, TTextCode code = TTextCode::Ansi);  // a file, not a folder
bool FolderExists(const std::string& path, TTextCode code = TTextCode::Ansi);
// Reads the whole file, letting others read it meanwhile but not write it.
// A file that cannot be opened or read raises TFileError naming it.
std::string ReadWholeFile(const std::string& path, TTextCode code = TTextCode::Ansi);
// The system's text for an error code, or "System error <code>." without one.
std::string SystemErrorText(unsigned long code);
// Another program has the file open in a way that excludes us.
bool IsBusyError(unsigned long code);
