// The lines of the trace file.
#include "TraceLines.h"

const char TraceStampPicture[] = "yyyy-mm-dd hh:mm:ss.zzz";

static const char LeftOutLine[] = "the trace of this run is too long, the rest is left out";

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped as well, so a "\x" in the result can only start an escape: a
        // line feed becomes \x0A, a backslash \x5C.
        if (c >= 32 && c < 127 && c != '\\') { out += static_cast<char>(c); continue; }
        const char* hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const std::string& path)
{
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) return true;
    // Setting bit 0x20 lowers an ASCII letter, so 'C' (0x43) tests as 'c' (0x63); an empty path
    // gives 0 and fails the range.
    const char drive = static_cast<char>(path.empty() ? 0 : path[0] | 0x20);
    return path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' && IsSlash(path[2]);
}

// Hides the password after a ':' or a '"', up to its '@' or, cut short, up
// to the '"' that closes the quoted text.
static void HideForm(std::string& line, const std::string& form)
{
    for (size_t at = line.find_first_of(":\""); at != std::string::npos; at = line.find_first_of(":\"", at + 1)) {
        size_t n = 0;
        while (n < form.size() && at + 1 + n < line.size() && line[at + 1 + n] == form[n]) ++n;
        const char after = at + 1 + n < line.size() ? line[at + 1 + n] : '\0';
        if (n == 0 || !(n == form.size() ? after == '@' : after == '"')) continue;
        line.replace(at + 1, n, "***");
    }
}

std::string HidePassword(const std::string& line, const std::vector<std::string>& passwordForms)
{
    std::string hidden = line;
    for (const std::string& form : passwordForms)
        if (!form.empty()) HideForm(hidden, Printable(form));
    return hidden;
}

bool BeginsAsTraceFile(const std::string& head)
{
    // '0' stands for a digit; the id has one digit at least.
    static const char form[] = "0000-00-00 00:00:00.000 [0";
    if (head.size() < sizeof form - 1) return false;
    for (size_t i = 0; i + 1 < sizeof form; ++i)
        if (form[i] == '0' ? head[i] < '0' || head[i] > '9' : head[i] != form[i]) return false;
    return true;
}

std::string TraceFileLine(const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    return FormatDateTime(TraceStampPicture, when) + " [" + std::to_string(pid) + "] " + text;
}

std::string FirstTraceLine(const std::string& version, const std::string& commandLine)
{
    // The password is still readable here; Trace hides it, which needs BeginTrace to have set
    // Password first.
    return "tamblo " + version + ", command line \"" + Printable(commandLine) + "\"";
}

std::string LastTraceLine(int exitCode, unsigned long milliseconds)
{
    return "exit code " + std::to_string(exitCode) + " after " + std::to_string(milliseconds) + " ms";
}

// Looks at neither Cut nor the limit, so the run's last line gets in after a cut and Text may end
// above TraceKeptLimit.
void KeepLastTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    if (!kept.Text.empty()) kept.Text += "\r\n";
    kept.Text += TraceFileLine(when, pid, text);
}

void KeepTraceLine(TKeptTrace& kept, const TDateTimeParts& when, unsigned long pid, const std::string& text)
{
    if (kept.Cut) return;
    const std::string line = TraceFileLine(when, pid, text);
    // The 2 is for CR LF, counted even for the first line. With 65000 bytes kept, a stamped line
    // of 534 still fits and one of 535 sets Cut.
    kept.Cut = kept.Text.size() + line.size() + 2 > TraceKeptLimit;
    // Passes the bare text, since the callee stamps it again.
    KeepLastTraceLine(kept, when, pid, kept.Cut ? LeftOutLine : text);
}
