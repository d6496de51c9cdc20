// The registration's lock: a mutex in a private namespace bounded by the
// scope's account, so that no object of another user's can stand in its
// place.
#include <windows.h>
#include <namespaceapi.h>
#include <sddl.h>
#include <aclapi.h>

#include "Bounds.h"
#include "Files.h"
#include "RegistrationLock_win.h"

namespace {
const char NamespaceName[] = "tamblo-registration";

// Every user: the Administrators group, which only an elevated run (or the
// system, for the package) holds enabled. This user: the account that runs
// this, the one a custom action impersonates. Empty when unknown.
std::string ScopeSid(bool allUsers)
{
    std::string sid(SECURITY_MAX_SID_SIZE, '\0');
    DWORD size = static_cast<DWORD>(sid.size());
    if (allUsers) return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, &sid[0], &size) ? sid : std::string();
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    const THandle owner(token);
    std::string user(256, '\0');
    DWORD got = 0;
    if (!GetTokenInformation(token, TokenUser, &user[0], static_cast<DWORD>(user.size()), &got)) return std::string();
    const PSID of = reinterpret_cast<TOKEN_USER*>(&user[0])->User.Sid;
    if (!CopySid(static_cast<DWORD>(sid.size()), &sid[0], of)) return std::string();
    return sid;
}

std::string SidText(std::string& sid)
{
    char* text = nullptr;
    if (!ConvertSidToStringSidA(&sid[0], &text)) return "";
    const std::string s = text;
    LocalFree(text);
    return s;
}

// Owned by the scope's account, open to it and to the system alone.
struct TSecurity {
    explicit TSecurity(const std::string& owner)
    {
        const std::string sddl = "O:" + owner + "D:P(A;;GA;;;" + owner + ")(A;;GA;;;SY)";
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &Descriptor, nullptr);
        Attributes.lpSecurityDescriptor = Descriptor;
    }
    ~TSecurity() { LocalFree(Descriptor); }
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    SECURITY_ATTRIBUTES Attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The scope's private namespace, made or opened; null with available false
// where the system has none (Wine has only a stub of the boundary, and
// none of the namespace's functions: nothing past the boundary is called
// there). Each run holds its handle while it waits and holds the lock, so
// the namespace and its mutex stay one for every run that meets them.
HANDLE OpenNamespace(std::string& sid, SECURITY_ATTRIBUTES& security, bool& available, DWORD& error)
{
    available = false;
    const TWidePath name = WidePath(NamespaceName);
    HANDLE boundary = CreateBoundaryDescriptorW(name.c_str(), 0);
    if (!boundary) return nullptr;
    available = true;
    HANDLE space = nullptr;
    if (AddSIDToBoundaryDescriptor(&boundary, &sid[0])) {
        // The last run that held it may close it between the create that
        // finds it and the open: then the next create makes it anew.
        for (int i = 0; i < 8 && !space; ++i) {
            space = CreatePrivateNamespaceW(&security, boundary, name.c_str());
            if (!space && GetLastError() == ERROR_ALREADY_EXISTS) space = OpenPrivateNamespaceW(boundary, name.c_str());
            error = space ? 0 : GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
        }
    } else {
        error = GetLastError();
    }
    DeleteBoundaryDescriptor(boundary);
    return space;
}

// Without private namespaces the mutex is named in the global namespace,
// where any user can make an object of its name first. Only a mutex owned by
// the scope's account (made by a run of this scope: its owner is set so) is
// the lock; another kind of object, a mutex of another owner or of none, or
// one this run may not open is another user's, and stands for no lock.
bool IsTheScopes(HANDLE mutex, std::string& sid)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool ours = owner && EqualSid(owner, &sid[0]);
    LocalFree(descriptor);
    return ours;
}
}  // namespace

void TRegistrationLock::Leave()
{
    if (Owned) ReleaseMutex(Mutex.Get());
    Owned = false;
    Mutex.Reset();
    if (Namespace) ClosePrivateNamespace(Namespace, 0);
    Namespace = nullptr;
}

bool TakeRegistrationLock(TRegistrationLock& lock, char root, std::string& failure)
{
    lock.Leave();
    const bool allUsers = root == 'M';
    std::string sid = ScopeSid(allUsers);
    const std::string sidText = sid.empty() ? "" : SidText(sid);
    if (sidText.empty()) {
        failure = "the account that runs this is unknown";
        return false;
    }
    TSecurity security(allUsers ? "BA" : sidText);
    bool available = false;
    DWORD error = 0;
    lock.Namespace = OpenNamespace(sid, security.Attributes, available, error);
    if (!lock.Namespace && available) {
        // Every user's: only a run with the Administrators group enabled
        // is within the namespace's boundary.
        failure = "the registration's lock could not be had: " + SystemErrorText(error) +
                  (allUsers && error == ERROR_ACCESS_DENIED
                       ? " (for every user: run it from a command prompt opened as administrator)"
                       : "");
        return false;
    }
    // In the global namespace a user's runs in several sessions, and the
    // package's actions outside the user's session, meet.
    const TWidePath name = WidePath(lock.Namespace ? std::string(NamespaceName) + "\\lock"
                                                   : "Global\\tamblo-registration-" + (allUsers ? "all-users" : sidText));
    SetLastError(0);
    lock.Mutex.Reset(CreateMutexW(&security.Attributes, FALSE, name.c_str()));
    error = GetLastError();
    if (!lock.Namespace && (lock.Mutex.IsOpen() ? error == ERROR_ALREADY_EXISTS && !IsTheScopes(lock.Mutex.Get(), sid)
                                                : error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED)) {
        lock.Mutex.Reset();
        return true;
    }
    if (!lock.Mutex.IsOpen()) {
        failure = "the registration's lock could not be had: " + SystemErrorText(error);
        return false;
    }
    const DWORD r = WaitForSingleObject(lock.Mutex.Get(), RegistrationLockWait);
    lock.Owned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    if (!lock.Owned)
        failure = "another registration has been running for more than " + std::to_string(RegistrationLockWait / 1000) +
                  " s";
    return lock.Owned;
}
