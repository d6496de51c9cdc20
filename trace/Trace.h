// One line per step of a run, for whoever integrates or supports the
// program. Every line goes to the debugger output, silent unless something
// listens there. When the trace switch is on (the value TraceFile, naming a
// file, under the machine's or the user's policy key, the user's or the
// machine's Software\tamblo), the run also keeps its lines and appends them
// to that file when it ends, all in one write: the run's timing is never
// touched by the file, and the lines of runs at once never mix.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "TraceLines.h"
#include "base/Bounds.h"

// Appends the run's lines (CR LF between them) to the trace file at path
// (UTF-8), when it is a trace file: one that begins with a trace line, or a
// new one in a folder that is there; nothing else is changed, renamed or
// made,
// waiting at most queueWait ms behind this program's other runs and
// holderWait ms for another program that holds the file a moment. The main
// block hands in the file writer; the trace knows nothing of it.
using TTraceFileAppend = void (*)(const std::string& path, const std::string& lines, uint32_t queueWait,
                                  uint32_t holderWait);

void Trace(const std::string& line);
// The file that this run's lines go to (BeginTrace read the switch), empty
// with the switch off.
std::string TraceFileOfRun();
// Reads the switch, from the registry only, and with it on keeps the first
// line: the program's version and its command line. A switch that cannot be
// read, or that does not name an absolute path, is off. An elevated run, or
// one forEveryUser (a registration for every user), reads it from the
// machine's keys alone. The password of the run's link, in each form the run
// shows it, is hidden in every line (HidePassword). The run's lines go to
// the file through append.
void BeginTrace(const std::string& version, const std::string& commandLine, const std::vector<std::string>& passwordForms,
                bool forEveryUser, TTraceFileAppend append);
// Keeps the last line (the exit code and the time since the process began)
// and appends the run's lines to the trace file. Once per run; a later call
// does nothing. Never raises.
void EndTrace(int exitCode);
