// The test phone from the scene's side: its behaviour through the
// environment, its start, and its log read back as records.
#include "TestPhone.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "testphone_path.h"

namespace e2e {

// The two parts are joined as they stand, so folder must end with a backslash. A copy already
// there is overwritten, and a failed copy throws and so ends the scene.
void CopyTestPhone(const std::string& folder, const std::string& as)
{
    std::string from = TESTPHONE_DIR "\\testphone.exe", to = folder + as;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("cannot copy " + from + " to " + to);
}

void SetEnv(const std::string& name, const std::string& value)
{
    // An empty value removes the variable instead of setting it to nothing; the functions below
    // rely on this to clear settings.
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

void SetPhoneMode(const std::string& mode, const std::string& earlier, const std::string& replyTo)
{
    SetEnv("TESTPHONE_MODE", mode);
    SetEnv("TESTPHONE_EARLIER", earlier);
    SetEnv("TESTPHONE_REPLY_TO", replyTo);
    for (const char* name : {"TESTPHONE_STEPS", "TESTPHONE_DEAF_AT", "TESTPHONE_RESTART", "TESTPHONE_RESTART_EARLY",
                             "TESTPHONE_RESTART_SWITCH", "TESTPHONE_SWAP", "TESTPHONE_SWAP_WAITING",
                             "TESTPHONE_REPLACE", "TESTPHONE_SINGLE", "TESTPHONE_LINGER", "TESTPHONE_HELPERS",
                             "TESTPHONE_SPLASH", "TESTPHONE_TRAY", "TESTPHONE_WINDOW_ON"})
        SetEnv(name, "");
    SetPhoneTiming(0, 0);
}

void SetPhoneTiming(DWORD busyMs, DWORD slowMs)
{
    SetEnv("TESTPHONE_BUSY", busyMs ? std::to_string(busyMs) : "");
    SetEnv("TESTPHONE_SLOW", slowMs ? std::to_string(slowMs) : "");
}

// The phone is copied only when folder lacks it. A phoneId of 0 or less leaves the switch out of
// the command line. If the process does not start, or shows no window within 10 seconds, Window
// stays null and Ready() returns false.
TStartedPhone::TStartedPhone(const std::string& folder, int phoneId, const std::string& exeName)
{
    if (!PathExists(folder + exeName)) CopyTestPhone(folder, exeName);
    std::string args = phoneId > 0 ? " /PHONEID=" + std::to_string(phoneId) : std::string();
    Process = TProcess("\"" + folder + exeName + "\"" + args, folder);
    if (Process.Started()) Window = WaitForWindow(ChannelName(phoneId), 10000);
}

// The leading space in the search keeps a key from matching the tail of a longer one. With
// "request t=120 size=258" and key "size", the match is at 13, the value starts at 13 + 6 = 19,
// and with no space after it the rest, "258", is taken. A missing key gives an empty string, which
// the number conversions below turn into 0.
static std::string Field(const std::string& line, const std::string& key)
{
    std::string::size_type at = line.find(" " + key + "=");
    if (at == std::string::npos) return std::string();
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

static bool Begins(const std::string& line, const char* word)
{
    return line.compare(0, std::strlen(word), word) == 0;
}

TPhoneLog ReadPhoneLog(const std::string& folder)
{
    TPhoneLog log;
    for (const std::string& line : ReadLines(folder + "testphone.log")) {
        if (Begins(line, "start ")) {
            TPhoneStart start;
            start.Mode = Field(line, "mode");
            start.PhoneId = std::atoi(Field(line, "phoneid").c_str());
            log.Starts.push_back(start);
        } else if (Begins(line, "cwd ") && !log.Starts.empty()) {
            log.Starts.back().Cwd = line.substr(4);
        } else if (Begins(line, "cmdline ") && !log.Starts.empty()) {
            log.Starts.back().CommandLine = line.substr(8);
        } else if (Begins(line, "request ")) {
            TPhoneRequest r;
            r.Tick = std::strtoul(Field(line, "t").c_str(), nullptr, 10);
            r.PhoneId = std::atoi(Field(line, "phoneid").c_str());
            r.Size = std::strtoul(Field(line, "size").c_str(), nullptr, 10);
            r.ReplyAddress = Field(line, "dwData") == "set";
            r.Sender = Field(line, "wParam") == "set";
            r.Hex = Field(line, "hex");
            log.Requests.push_back(r);
        } else if (Begins(line, "reply ")) {
            log.ReplySizes.push_back(std::strtoul(Field(line, "size").c_str(), nullptr, 10));
        } else if (Begins(line, "busy ") && !log.Starts.empty()) {
            log.Starts.back().BusyTo = std::strtoul(Field(line, "to").c_str(), nullptr, 10);
        } else if (Begins(line, "step ") && !log.Starts.empty()) {
            log.Starts.back().StepsTo = std::strtoul(Field(line, "to").c_str(), nullptr, 10);
        } else if (Begins(line, "restart asked")) {
            ++log.Restarts;
            log.RestartPids.push_back(std::strtoul(Field(line, "pid").c_str(), nullptr, 10));
        } else if (line == "second copy") {
            ++log.SecondCopies;
        } else if (line == "handed over") {
            ++log.HandedOver;
        } else if (Begins(line, "helper ")) {
            ++log.Helpers;
        } else if (line == "closed") {
            ++log.Closed;
        }
    }
    return log;
}

// Byte 0 is the code, byte 1 the text length, then the text, with zeros up to 258 bytes. Code 1
// with "5" gives 010135 and 255 zero bytes, 516 digits in all. The text must not pass 255
// characters, as its length has to fit one byte.
std::string RecordHex(uint8_t code, const std::string& text)
{
    std::string record(258, '\0');
    record[0] = static_cast<char>(code);
    record[1] = static_cast<char>(text.size());
    record.replace(2, text.size(), text);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Unsigned, so that a byte from 0x80 up does not become a negative index into digits.
    for (unsigned char c : record) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool EndPhones(const std::string& title)
{
    // Each round ends the owner of one matching window, so several phones with the same title go
    // one after another. The limit keeps a window whose process cannot be opened from holding the
    // test forever.
    for (int round = 0; round < 20; ++round) {
        HWND w = FindWindowA(nullptr, title.c_str());
        if (!w) return true;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (p) {
            TerminateProcess(p, 99);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
        WaitForNoWindow(title, 500);
    }
    return FindWindowA(nullptr, title.c_str()) == nullptr;
}

namespace {
struct TWindowQuery {
    DWORD Pid;
    std::vector<std::string> Found;
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM param)
{
    TWindowQuery* q = reinterpret_cast<TWindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != q->Pid) return TRUE;
    char cls[256] = {}, title[256] = {};
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    q->Found.push_back(std::string(cls) + "|" + title);
    // TRUE keeps the enumeration going, so every window of the process is collected.
    return TRUE;
}
}  // namespace

std::vector<std::string> WindowsOf(DWORD pid)
{
    TWindowQuery q{pid, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&q));
    return q.Found;
}

TProcess StartTamblo(const std::string& folder, const std::string& url)
{
    TProcess p("\"" + folder + "tamblo.exe\" \"" + url + "\"", folder);
    if (!p.Started()) throw std::runtime_error("cannot start tamblo.exe in " + folder);
    return p;
}

std::string FolderWithPhoneBeside(const std::string& name)
{
    std::string folder = FreshFolder(name);
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    return folder;
}

bool WaitForPhoneLogs(const std::string& folder, const std::string& exe)
{
    return WaitUntil(
        [&] {
            const std::string log = ReadFileBytes(folder + "testphone.log");
            for (DWORD pid : ProcessesOf(folder + exe))
                if (log.find("start pid=" + std::to_string(pid) + " ") == std::string::npos &&
                    log.find("helper pid=" + std::to_string(pid) + "\r") == std::string::npos)
                    return false;
            return true;
        },
        10000);
}

std::map<std::string, int> TakenCalls(const TPhoneLog& log)
{
    std::map<std::string, int> taken;
    // The key is the identifier, a space and the hex; the same call taken twice by phone 7 counts
    // 2 under one key.
    for (const TPhoneRequest& r : log.Requests) ++taken[std::to_string(r.PhoneId) + " " + r.Hex];
    return taken;
}

}  // namespace e2e
