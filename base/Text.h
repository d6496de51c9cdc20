// Byte-string helpers shared by every module: trimming, ASCII case rules and
// stepping through ANSI text one character (one or two bytes) at a time.
#pragma once
#include <string>

// Steps to the next character of NUL-terminated ANSI text; stays put on the
// terminator. The Windows build passes CharNextA, so double-byte code pages
// are honoured; the portable default treats every byte as one character.
using TCharNext = const char* (*)(const char*);
const char* SingleByteCharNext(const char* p);

// Compares two names as the caller's rule wants (on Windows the locale-aware
// comparison without case, as options and settings keys are matched).
using TSameText = bool (*)(const std::string&, const std::string&);

// Removes every character with a code from 0 to 32 at both ends.
std::string Trim(const std::string& s);
std::string TrimRight(const std::string& s);

// Turns a-z into A-Z and leaves every other byte alone.
std::string UpperAscii(std::string s);
bool SameTextAscii(const std::string& a, const std::string& b);
// True when s begins with prefix, ASCII letters compared without case.
bool StartsWithAscii(const std::string& s, const std::string& prefix);

// Index of the last backslash or colon in s that is a character of its own
// (not the trail byte of a double-byte character), or npos.
std::string::size_type LastPathDelimiter(const std::string& s, TCharNext next);
// Everything up to and including the last backslash or colon; empty if none.
std::string ExtractFilePath(const std::string& s, TCharNext next);
// True when the last character of s is a backslash of its own.
bool EndsWithBackslash(const std::string& s, TCharNext next);

// Index of the last character of s that is one of chars and a character of
// its own (not the trail byte of a double-byte character), or npos.
std::string::size_type LastOfChars(const std::string& s, const char* chars, TCharNext next);
