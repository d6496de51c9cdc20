// The package's custom action that closes the packaged phone before the
// files go: at removal, and when an upgrade is about to replace an earlier
// installation. Every top-level window of a process started from
// [INSTALLDIR][PACKAGEDPHONE] is asked to close (WM_CLOSE, as the user's
// close button would), and the action waits for those processes at most
// PhoneCloseBound. A phone that stays keeps its files in use: Windows Installer
// then replaces or removes them at the next restart and ends with 3010.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "base/Bounds.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/Handle_win.h"

namespace {
std::string GetProperty(MSIHANDLE install, const char* name)
{
    char buf[MAX_PATH * 2] = {};
    DWORD size = sizeof buf;
    if (MsiGetPropertyA(install, name, buf, &size) != ERROR_SUCCESS) return "";
    return buf;
}

void Log(MSIHANDLE install, const std::string& text)
{
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringA(record, 0, ("ClosePackagedPhone: " + text).c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

struct TSearch {
    std::string Exe;
    std::vector<DWORD> Pids;
    std::vector<HWND> Windows;
};

BOOL CALLBACK OnWindow(HWND window, LPARAM param)
{
    TSearch& search = *reinterpret_cast<TSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsOpen()) return TRUE;
    char image[MAX_PATH * 2] = {};
    DWORD size = sizeof image;
    if (!QueryFullProcessImageNameA(process.Get(), 0, image, &size)) return TRUE;
    if (lstrcmpiA(FullLongPath(image).c_str(), search.Exe.c_str()) != 0) return TRUE;
    search.Windows.push_back(window);
    bool known = false;
    for (DWORD p : search.Pids) known = known || p == pid;
    if (!known) search.Pids.push_back(pid);
    return TRUE;
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall ClosePackagedPhone(MSIHANDLE install)
{
    const std::string folder = GetProperty(install, "INSTALLDIR"), phone = GetProperty(install, "PACKAGEDPHONE");
    if (folder.empty() || phone.empty()) return ERROR_SUCCESS;
    TSearch search;
    search.Exe = FullLongPath(folder + (folder.back() == '\\' ? "" : "\\") + phone);
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    if (search.Pids.empty()) {
        Log(install, "no window of " + search.Exe);
        return ERROR_SUCCESS;
    }
    std::vector<THandle> processes(search.Pids.size());
    for (size_t i = 0; i < search.Pids.size(); ++i) processes[i].Reset(OpenProcess(SYNCHRONIZE, FALSE, search.Pids[i]));
    for (HWND window : search.Windows) PostMessageA(window, WM_CLOSE, 0, 0);
    Log(install, "asked " + std::to_string(search.Pids.size()) + " process(es) of " + search.Exe + " to close");
    const TDeadline deadline(PhoneCloseBound);
    bool ended = true;
    for (const THandle& process : processes)
        if (process.IsOpen()) ended = WaitForSingleObject(process.Get(), deadline.Left()) == WAIT_OBJECT_0 && ended;
    Log(install, ended ? "the phone has closed" : "the phone still runs: its files go at the next restart");
    return ERROR_SUCCESS;
}
