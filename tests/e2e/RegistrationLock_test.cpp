// The registration's lock as users meet it: objects that another user made
// under every name the lock could have stop no registration and no
// per-machine install, and a lock that a run of the same scope holds is
// waited for its 30 s, then the run fails and says why; the other scope's
// lock keeps nobody waiting.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <regex>

#include "lockholder_path.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"
#if __has_include("package_paths.h")
#include "package_paths.h"
#endif

using namespace e2e;

namespace {
const DWORD Bound = 90000;

std::string UserSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[256];
    DWORD size = 0;
    std::string sid;
    char* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Every name under which a user could make an object for either scope's
// lock: the global and the session's namespace, for every user and for
// this user by the SID, which any user can read.
std::vector<std::string> LockNames()
{
    std::vector<std::string> names;
    for (const std::string& scope : {std::string("all-users"), UserSid()})
        for (const char* space : {"Global\\", "Local\\"}) names.push_back(space + ("tamblo-registration-" + scope));
    return names;
}

// Objects that another user makes: events, mutexes held by this process
// (without an owner of the scope's account, as Wine gives none by default),
// mutexes owned by another user's SID, and such mutexes that nobody else
// may open.
enum class TSquat { Event, HeldMutex, OtherUsersMutex, ClosedMutex };
const char* const SquatNames[] = {"events", "held mutexes", "another user's mutexes", "mutexes nobody else may open"};

class TSquatters {
public:
    explicit TSquatters(TSquat kind)
    {
        const std::string otherUser = "O:S-1-5-21-1004336348-1177238915-682003330-1001";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorA(
            (otherUser + (kind == TSquat::ClosedMutex ? "D:" : "D:(A;;GA;;;WD)")).c_str(), SDDL_REVISION_1, &descriptor,
            nullptr);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        for (const std::string& name : LockNames()) {
            const HANDLE h = kind == TSquat::Event       ? CreateEventA(nullptr, TRUE, FALSE, name.c_str())
                             : kind == TSquat::HeldMutex ? CreateMutexA(nullptr, TRUE, name.c_str())
                                                         : CreateMutexA(&attributes, TRUE, name.c_str());
            EXPECT_TRUE(h) << name;
            Handles.push_back(h);
        }
        LocalFree(descriptor);
    }
    ~TSquatters()
    {
        for (HANDLE h : Handles) CloseHandle(h);
    }

private:
    std::vector<HANDLE> Handles;
};

// The run's own measure of itself: its last trace line, "exit code N after
// M ms", counted from its process's creation.
struct TOwnClock {
    DWORD ExitCode = 99;
    DWORD Milliseconds = 0;
};
TOwnClock OwnClockOf(const TTracedRun& run)
{
    static const std::regex last(R"(exit code (\d+) after (\d+) ms)");
    std::smatch m;
    TOwnClock clock;
    if (!run.Trace.empty() && std::regex_match(run.Trace.back(), m, last))
        clock = {static_cast<DWORD>(std::stoul(m[1])), static_cast<DWORD>(std::stoul(m[2]))};
    return clock;
}

bool TracedPart(const TTracedRun& run, const std::string& part)
{
    for (const std::string& line : run.Trace)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The lock held by a process that is allowed to: it takes it the way a
// registration does, and holds it until it is let go.
struct TLockHolder {
    std::string Marker;
    TProcess Process;
    TLockHolder(const std::string& marker, const char* scope)
        : Marker(marker), Process("\"" LOCK_HOLDER_EXE "\" \"" + marker + "\" " + scope)
    {
    }
    bool Holds() { return Process.Started() && WaitUntil([&] { return PathExists(Marker); }, 60000); }
    ~TLockHolder()
    {
        DeleteFileA(Marker.c_str());
        Process.Wait(30000);
    }
};

class RegistrationLock : public testing::Test {
protected:
    void SetUp() override { ForgetRegistration(); }
    void TearDown() override { ForgetRegistration(); }
};
}  // namespace

// Under every name, events, held mutexes and another user's mutexes (open
// to all, or to nobody): each
// registration mode of both scopes ends with exit code 0 at once (well
// within the lock's 30 s on its own clock), and so does a per-machine
// install and its removal.
TEST_F(RegistrationLock, ObjectsOfAnotherUserStopNothing)
{
    const std::string folder = FolderWithTamblo("lock-squat");
    for (TSquat kind : {TSquat::Event, TSquat::HeldMutex, TSquat::OtherUsersMutex, TSquat::ClosedMutex}) {
        SCOPED_TRACE(SquatNames[static_cast<int>(kind)]);
        const TSquatters squatters(kind);
        for (const char* args : {"/register", "/unregister", "/register /allusers", "/unregister /allusers"}) {
            SCOPED_TRACE(args);
            const TTracedRun run = RunTambloTraced(folder, args, Bound);
            const TOwnClock clock = OwnClockOf(run);
            EXPECT_EQ(clock.ExitCode, 0u);
            EXPECT_LT(clock.Milliseconds, 30000u);
        }
#ifdef TAMBLO_PACKAGE_DIR
        const std::string package = TAMBLO_PACKAGE_DIR "\\tamblo-current.msi";
        if (!PathExists(package)) continue;
        EXPECT_EQ(Msiexec("/i " + Quoted(package) + " ALLUSERS=1"), 0u);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"),
                  "Software\\tamblo\\tamblo\\Capabilities");
        EXPECT_EQ(Msiexec("/x " + Quoted(package) + " ALLUSERS=1"), 0u);
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"), "<missing>");
#endif
    }
}

// A registration of the same scope that runs on: the run waits 30 s for it,
// then ends with exit code 1 and says why, having changed nothing. The other
// scope's lock is another lock, and once the holder lets go the run goes on.
TEST_F(RegistrationLock, AHeldLockIsWaitedForThirtySeconds)
{
    const std::string folder = FolderWithTamblo("lock-held");
    {
        TLockHolder holder(folder + "held-all", "all");
        ASSERT_TRUE(holder.Holds());
        const TTracedRun waited = RunTambloTraced(folder, "/register /allusers", Bound);
        const TOwnClock clock = OwnClockOf(waited);
        EXPECT_EQ(clock.ExitCode, 1u);
        EXPECT_GE(clock.Milliseconds, 30000u);
        EXPECT_LT(clock.Milliseconds, 30000u + 15000u);
        EXPECT_TRUE(TracedPart(waited, "another registration has been running for more than 30 s; nothing was changed"));
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"), "<missing>");

        const TTracedRun user = RunTambloTraced(folder, "/register", Bound);
        EXPECT_EQ(OwnClockOf(user).ExitCode, 0u);
        EXPECT_LT(OwnClockOf(user).Milliseconds, 30000u);
        EXPECT_EQ(OwnClockOf(RunTambloTraced(folder, "/unregister", Bound)).ExitCode, 0u);
    }
    {
        TLockHolder holder(folder + "held-user", "user");
        ASSERT_TRUE(holder.Holds());
        const TTracedRun all = RunTambloTraced(folder, "/register /allusers", Bound);
        EXPECT_EQ(OwnClockOf(all).ExitCode, 0u);
        EXPECT_LT(OwnClockOf(all).Milliseconds, 30000u);
    }
    EXPECT_EQ(OwnClockOf(RunTambloTraced(folder, "/unregister /allusers", Bound)).ExitCode, 0u);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"), "<missing>");
}
