// One line into one file, as a file command writes it: the queue in front
// of the file, the rollover past one mebibyte, the care on a full disk. The
// trace file is written the same way, with waits of its own.
#pragma once
#include <string>

#include "FileLines.h"

struct TFileWaits {
    unsigned long Turn;    // ms behind this program's other runs on the file
    unsigned long Holder;  // ms for another program that holds the file a moment
};

// True when the line was written; line may hold several lines with CR LF
// between them, and they go in one turn. An existing file that cannot be
// read for an append raises TFileError naming it.
bool WriteToFile(const std::string& path, TWriteMode mode, const std::string& line, const TFileWaits& waits);
