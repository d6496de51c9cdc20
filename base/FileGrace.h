// A file that another program holds for a moment gets a short grace before
// the usual failure applies.
#pragma once
#include <string>

#include "Bounds.h"
#include "Files.h"

// ReadWholeFile, tried again while another program holds the file in a way
// that excludes us, for up to grace ms; then its error passes on.
std::string ReadWholeFileWithGrace(const std::string& path, unsigned long grace = BusyFileGrace,
                                   TTextCode code = TTextCode::Ansi);
