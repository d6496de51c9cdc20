// Driving the scriptable test phone (testphone.exe) from a scene: choosing its
// behaviour, starting it, reading back what it logged, and looking at the
// windows a process owns.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"

namespace e2e {

// Copies the built test phone into folder as <as>.
void CopyTestPhone(const std::string& folder, const std::string& as = "testphone.exe");

// Sets the behaviour of every test phone started from now on by this
// process or its children (tamblo passes its environment on).
// Clears the timing below, and the other TESTPHONE_ variables (set with
// SetEnv; testphone_main.cpp says what they do).
void SetPhoneMode(const std::string& mode, const std::string& earlier = "", const std::string& replyTo = "");
// Its timing: ms of handling no message once its window is open, and ms
// inside its handling of every command.
void SetPhoneTiming(DWORD busyMs, DWORD slowMs = 0);

// A test phone started by the test with /PHONEID=n; waits for its window and
// ends it on destruction.
class TStartedPhone {
public:
    TStartedPhone(const std::string& folder, int phoneId, const std::string& exeName = "testphone.exe");
    bool Ready() const { return Window != nullptr; }
    TProcess& Proc() { return Process; }

private:
    TProcess Process;
    HWND Window = nullptr;
};

struct TPhoneRequest {
    DWORD Tick = 0;      // ms since the phone started
    int PhoneId = 0;     // of the phone that took it
    size_t Size = 0;
    bool ReplyAddress = false;  // dwData not zero
    bool Sender = false;        // wParam not zero
    std::string Hex;            // all bytes, for blocks up to 1024 bytes
};

struct TPhoneStart {
    std::string Mode, Cwd, CommandLine;
    DWORD BusyTo = 0;  // ms since its start when it began to handle messages, when it was busy
    DWORD StepsTo = 0;  // ms since its start when the last of its posted steps ended
    int PhoneId = 0;
};

// What the test phones of a folder logged in testphone.log.
struct TPhoneLog {
    std::vector<TPhoneStart> Starts;
    std::vector<TPhoneRequest> Requests;
    std::vector<size_t> ReplySizes;
    int Closed = 0;
    int Restarts = 0;  // restarts asked for
    std::vector<DWORD> RestartPids;  // of the tamblo.exe started for each
    int SecondCopies = 0;  // copies that found an earlier one and ended
    int HandedOver = 0;    // of those, copies that handed over to one in the tray
    int Helpers = 0;       // helper processes started
};
TPhoneLog ReadPhoneLog(const std::string& folder);

// The hex of the 258-byte request record that tamblo builds.
std::string RecordHex(uint8_t code, const std::string& text);

// tamblo.exe of folder started with url as its one parameter.
TProcess StartTamblo(const std::string& folder, const std::string& url);

// A fresh folder with tamblo and the test phone beside it as quorrel.exe, so
// that every phone start, a wrongful one too, logs there.
std::string FolderWithPhoneBeside(const std::string& name);
// Once the runs ended, nothing more comes from them but the lines of the
// phones they started: waits until every process of folder's <exe> has
// logged its start (a phone that a run started, a wrongful twin too, is one
// of them from its creation on, before it wrote a line); false when one
// wrote none within 10 s.
bool WaitForPhoneLogs(const std::string& folder, const std::string& exe = "quorrel.exe");

// How often each call text reached the phone of its identifier.
std::map<std::string, int> TakenCalls(const TPhoneLog& log);

// Ends every process that owns a window with that title (phones that tamblo
// started, hung ones included); true when no such window is left.
bool EndPhones(const std::string& title);

// "class|title" of every top-level window that process pid owns.
std::vector<std::string> WindowsOf(DWORD pid);

// Sets an environment variable of this process for its lifetime.
void SetEnv(const std::string& name, const std::string& value);

}  // namespace e2e
