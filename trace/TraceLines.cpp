// The lines of the trace file.
#include "TraceLines.h"

const char TraceStampPicture[] = "yyyy-mm-dd hh:mm:ss.zzz";

static const char LeftOutLine[] = "the trace of this run is too long, the rest is left out";

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') { out += static_cast<char>(c); continue; }
        const char* hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string TraceFileLine(const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    return FormatDateTime(TraceStampPicture, when) + " [" + std::to_string(pid) + "] " + text;
}

std::string FirstTraceLine(const std::string& version, const std::string& commandLine)
{
    return "tamblo " + version + ", command line \"" + Printable(commandLine) + "\"";
}

std::string LastTraceLine(int exitCode, unsigned long milliseconds)
{
    return "exit code " + std::to_string(exitCode) + " after " + std::to_string(milliseconds) + " ms";
}

void KeepLastTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    if (!kept.Text.empty()) kept.Text += "\r\n";
    kept.Text += TraceFileLine(when, pid, text);
}

void KeepTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    if (kept.Cut) return;
    const std::string line = TraceFileLine(when, pid, text);
    kept.Cut = kept.Text.size() + line.size() + 2 > TraceKeptLimit;
    KeepLastTraceLine(kept, when, pid, kept.Cut ? LeftOutLine : text);
}
