// The lines of the trace file: each one stamped with the local time to the
// millisecond and the process id, so that the lines of runs that overlap can
// be told apart; the first line of a run names the program and its command
// line, the last its exit code and how long the run took.
#pragma once
#include <string>
#include <vector>

#include "base/DateFormat.h"

extern const char TraceStampPicture[];
// A run keeps at most this much of its trace for the file; what comes after
// it is left out, with one line that says so.
const size_t TraceKeptLimit = 65536;

// Bytes outside printable ASCII as \xNN, so a line stays one readable line.
std::string Printable(const std::string& text);

// The line with the password of the run's link as "***" wherever one of its
// forms (as the link holds it, as the record holds it, the part the query
// holds) shows in it, as Printable writes it (every trace line shows the
// link that way): after a ':' or a '"' and up to the '@' that follows the
// password. A quoted text that ends inside a form (the record's 255 bytes,
// the URL cut at its '?') hides what it holds of it too.
std::string HidePassword(const std::string& line, const std::vector<std::string>& passwordForms);

// Whether a file that begins with these bytes is a trace file: its first
// line begins as every trace line does, with the stamp and the process id
// ("2026-12-19 08:01:02.345 [4711] ").
bool BeginsAsTraceFile(const std::string& head);

// A trace file is taken only at a path that names its place by itself: a
// drive and its root ("C:\" or "C:/"), or two slashes (a share, \\?\).
// Anything else would depend on the folder the shell started the run in.
bool IsAbsolutePath(const std::string& path);

std::string TraceFileLine(const TDateTimeParts& when, unsigned long pid, const std::string& text);
std::string FirstTraceLine(const std::string& version, const std::string& commandLine);
std::string LastTraceLine(int exitCode, unsigned long milliseconds);
// The lines a run keeps for the file: CR LF between lines, none after the
// last. Past TraceKeptLimit one line says that the rest is left out; the
// last line of the run is always kept.
struct TKeptTrace {
    std::string Text;
    bool Cut = false;
};
void KeepTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text);
void KeepLastTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text);
