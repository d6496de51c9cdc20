// One line into one file, as a file command writes it: the queue in front
// of the file, the rollover past one mebibyte, the care on a full disk. The
// trace file is written the same way, with waits of its own.
#pragma once
#include <string>

#include "FileLines.h"

struct TFileWaits {
    unsigned long Queue;   // ms behind this program's other runs on the file
    unsigned long Holder;  // ms for another program that holds the file a moment
};

// A file command's file, its path in ANSI and its folder made when it is
// missing; or the trace file, its path in UTF-8 (read wide from the
// registry), written only as a trace file: a new file in a folder that is
// there, or one that begins with a trace line. Any other file at the trace's
// path is left as it is: not written, not rolled over, no folder made.
enum class TFileKind { FileCommand, Trace };

// True when the line was written; line may hold several lines with CR LF
// between them, and they go in one write. An existing file that cannot be
// read for an append raises TFileError naming it.
bool WriteToFile(const std::string& path, TWriteMode mode, const std::string& line, const TFileWaits& waits,
                 TFileKind kind = TFileKind::FileCommand);
