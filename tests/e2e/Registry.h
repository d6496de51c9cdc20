// Helpers of the scenes that register tamblo: registry values read and
// written as another program or the shell would, the link schemes, links
// opened through the shell and commands run by cmd.exe.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "registration/LinkSchemes.h"

namespace e2e {

inline constexpr auto& Schemes = LinkSchemes;
const char* const UserClasses = "Software\\Classes\\";

// The REG_SZ value (name null: the default one), or "<missing>".
std::string ReadValue(HKEY root, const std::string& subKey, const char* name);
bool KeyExists(HKEY root, const std::string& subKey);
// Writes a REG_SZ value (name null: the default one), creating the key.
bool WriteValue(HKEY root, const std::string& subKey, const char* name, const std::string& value);
// Writes <scheme>\shell\open\command below root.
bool WriteCommand(HKEY root, const std::string& scheme, const std::string& command);
// Every key and value below root\subKey, one line each ("key\name=value"),
// for comparing what another program holds before and after.
std::vector<std::string> Snapshot(HKEY root, const std::string& subKey);
// Takes away every scheme key, the ProgID, the Capabilities and the
// RegisteredApplications value, per user, per machine and in HKEY_CLASSES_ROOT.
void ForgetRegistration();
// Scheme keys of other programs, each holding one thing that is not
// tamblo's (a name only, another verb, an icon, a command, a value of its
// own), per user or as HKEY_CLASSES_ROOT shows them; and the free schemes.
extern const char* const ForeignSchemes[5];
extern const char* const FreeSchemes[3];
bool WriteForeignSchemeKeys();
// What those keys hold, for comparing before and after.
std::vector<std::string> ForeignSchemeKeys();
// Whether this is Wine (its loader's export wine_get_version).
bool UnderWine();

std::string Quoted(const std::string& s);
// The command that the registration writes for the tamblo.exe at exe.
std::string CommandOf(const std::string& exe);

class TSamplePhone;
// Opens the link as a browser does (ShellExecuteExA) and waits for the
// handler to end with exit code 0.
void OpenLink(const std::string& link);
// Whether the phone reports that line within 5 s.
bool PhoneReported(const TSamplePhone& phone, const std::string& line);
// Runs a command line by cmd.exe in folder (as a user there would) and
// waits for it; 99 when it did not end in time.
DWORD RunCmd(const std::string& commandLine, const std::string& folder = "");
// msiexec with args, without its user interface; its exit code, 99 when it
// did not end within two minutes.
DWORD Msiexec(const std::string& args);
// The trace switch off: the value TraceFile gone from Software\tamblo of the
// user and of the machine, in both registry views, and from both policy keys.
void SwitchTraceOff();
}  // namespace e2e
