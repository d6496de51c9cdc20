// A file that another program holds for a moment is waited for a little
// before the usual failure applies.
#pragma once
#include <string>

#include "Bounds.h"
#include "Files.h"

// ReadWholeFile, tried again while another program holds the file in a way
// that excludes us, for up to holderWait ms; then its error passes on.
std::string ReadWholeFileWaitingOutHolder(const std::string& path, unsigned long holderWait = HolderWait,
                                          TTextCode code = TTextCode::Ansi);
