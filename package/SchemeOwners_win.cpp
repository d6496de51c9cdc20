// The package's custom action: before the components are costed, it sets
// SCHEME_TAKEN_<SCHEME> for each link scheme whose key, in the user's classes
// or as HKEY_CLASSES_ROOT shows it, holds anything of another program; the
// package's scheme components are conditioned on it, so such a scheme is
// neither written nor, at removal, taken away. Ours are the command this
// installation writes and the one the ProgID holds now.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "base/RegKey.h"
#include "base/Text.h"
#include "package/SchemeOwners.h"

namespace {
const char* const Schemes[] = {"callto", "callto2", "sip", "sip2", "tel", "phone", "kalvo", "virid"};
const char* const UserClasses = "Software\\Classes\\";

std::string GetProperty(MSIHANDLE install, const char* name)
{
    char buf[MAX_PATH * 2] = {};
    DWORD size = sizeof buf;
    if (MsiGetPropertyA(install, name, buf, &size) != ERROR_SUCCESS) return "";
    return buf;
}

// The default value of root\subKey when it is text, or empty.
std::string DefaultText(HKEY root, const std::string& subKey)
{
    TRegKey key;
    if (!key.Open(root, subKey.c_str())) return "";
    char buf[2048] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    return buf;
}

// Appends the key at path below the scheme's key, and every key below it.
void ReadTree(HKEY key, const std::string& path, std::vector<TKeyContent>& out)
{
    TKeyContent content;
    content.Path = path;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::string data(dataSize + 1, '\0');
        nameSize = sizeof name;
        DWORD size = dataSize;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
            ERROR_SUCCESS)
            break;
        TKeyValue v;
        v.Name = name;
        v.IsText = type == REG_SZ;
        v.Text = data.c_str();
        content.Values.push_back(v);
    }
    out.push_back(content);
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        TRegKey sub;
        const std::string subPath = path.empty() ? std::string(name) : path + "\\" + name;
        if (sub.Open(key, name))
            ReadTree(sub.Get(), subPath, out);
        else
            out.push_back({subPath, {{"", false, ""}}});  // unreadable: not ours
    }
}

bool TakenUnder(HKEY root, const std::string& subKey, const std::string& scheme,
                const std::vector<std::string>& ourCommands)
{
    TRegKey key;
    if (!key.Open(root, subKey.c_str())) return false;
    std::vector<TKeyContent> keys;
    ReadTree(key.Get(), "", keys);
    return !HoldsOnlyOurs(scheme, keys, ourCommands);
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall FindSchemeOwners(MSIHANDLE install)
{
    std::vector<std::string> ours = {"\"" + GetProperty(install, "INSTALLDIR") + "tamblo.exe\" \"%1\""};
    // The package's own ProgID (a vendor's package has its own).
    std::string progId = GetProperty(install, "TAMBLOPROGID");
    if (progId.empty()) progId = "tamblo.url";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        const std::string classes = root == HKEY_CURRENT_USER ? UserClasses : "";
        const std::string command = DefaultText(root, classes + progId + "\\shell\\open\\command");
        if (!command.empty()) ours.push_back(command);
    }
    for (const char* scheme : Schemes) {
        const bool taken = TakenUnder(HKEY_CURRENT_USER, std::string(UserClasses) + scheme, scheme, ours) ||
                           TakenUnder(HKEY_CLASSES_ROOT, scheme, scheme, ours);
        if (taken) MsiSetPropertyA(install, ("SCHEME_TAKEN_" + UpperAscii(scheme)).c_str(), "1");
    }
    return ERROR_SUCCESS;
}
