// The utility window: its class, its creation values, and the binding of a
// handler to it, with messages sent from another thread as a phone sends them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ThreadPhone.h"
#include "ipc/MyWindowHelper.h"

using namespace ipctest;

namespace {
// Windows are made with AllocateUtilWindow, looked at through plain Win32 calls and released with
// DeallocateUtilWindow. Messages go in through SendFromAnotherThread, which sends from a new
// thread while the test thread pumps. The window belongs to the test thread, so its handler runs
// there and the recorders need no lock. The window class is shared by the whole process, so the
// class test unregisters it before each case and again at its end.
const char UtilClass[] = "TMyUtilWindow";
const UINT Probe = WM_USER + 7;

// Classes are registered per module, so the lookups and the unregistering must name the same
// instance.
HINSTANCE Module() { return GetModuleHandleA(nullptr); }
WNDPROC WindowProcOf(HWND w) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC)); }
HWND Hwnd(void* w) { return static_cast<HWND>(w); }

// Behaves like DefWindowProcA but has another address, and the address is what tells the two
// registrations apart.
LRESULT CALLBACK OtherProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(w, msg, wParam, lParam);
}

// Records every message that reaches the handler and answers with Answer.
struct TRecorder {
    // Copied before Result is written, so a stored Result is the value the handler was given.
    std::vector<TMessage> Seen;
    bool SetResult = false;
    intptr_t Answer = 0;
    // The lambda keeps the recorder's address: the recorder must outlive the window and must not
    // be moved while bound.
    TWindowHandler Handler()
    {
        return [this](TMessage& m) {
            Seen.push_back(m);
            if (SetResult) m.Result = Answer;
        };
    }
};
}  // namespace

TEST(UtilWindow, RegistersTheClassOnlyWhenMissingOrWithAnotherProcedure)
{
    struct {
        const char* Name;
        WNDPROC EarlierProc;  // registered before the call with CS_DBLCLKS; null: not registered
        // 0 means the class in place after the call is a new registration, since each earlier one
        // carries CS_DBLCLKS.
        UINT StyleAfter;      // CS_DBLCLKS: the earlier class was used unchanged
    } cases[] = {
        {"not registered yet", nullptr, 0},
        {"registered with DefWindowProcA", DefWindowProcA, CS_DBLCLKS},
        {"registered with another procedure", OtherProc, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The result is ignored because the class may not exist yet. Unregistering fails while a
        // window of the class lives, so each case has to release both of its windows.
        UnregisterClassA(UtilClass, Module());
        WNDCLASSA info;
        ASSERT_FALSE(GetClassInfoA(Module(), UtilClass, &info));
        if (c.EarlierProc) {
            // Zeroed, so the extra bytes, icon, cursor, brush and menu checked below are also
            // empty when the earlier class is kept.
            WNDCLASSA earlier = {};
            earlier.style = CS_DBLCLKS;
            earlier.lpfnWndProc = c.EarlierProc;
            earlier.hInstance = Module();
            earlier.lpszClassName = UtilClass;
            ASSERT_TRUE(RegisterClassA(&earlier));
        }

        void* w = AllocateUtilWindow("", nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(GetClassInfoA(Module(), UtilClass, &info));
        EXPECT_EQ(info.lpfnWndProc, DefWindowProcA);
        EXPECT_EQ(info.style, c.StyleAfter);
        // GetClassInfoA looks the class up by name, while this asks the window itself. Together
        // they show that the window was made from the class now registered.
        EXPECT_EQ(GetClassLongPtrA(Hwnd(w), GCL_STYLE), c.StyleAfter);
        EXPECT_EQ(info.cbClsExtra, 0);
        EXPECT_EQ(info.cbWndExtra, 0);
        EXPECT_EQ(info.hIcon, nullptr);
        EXPECT_EQ(info.hCursor, nullptr);
        EXPECT_EQ(info.hbrBackground, nullptr);
        EXPECT_EQ(info.lpszMenuName, nullptr);

        // A second window reuses the class as it stands.
        void* second = AllocateUtilWindow("", nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetClassLongPtrA(Hwnd(second), GCL_STYLE), c.StyleAfter);
        DeallocateUtilWindow(second);
        DeallocateUtilWindow(w);
    }
    UnregisterClassA(UtilClass, Module());
}

TEST(UtilWindow, IsAHiddenTopLevelToolWindowOfNoSize)
{
    const std::string title = UniqueTitle("shape");
    void* w = AllocateUtilWindow(title, nullptr);
    ASSERT_NE(w, nullptr);
    HWND h = Hwnd(w);
    // The system adds WS_CLIPSIBLINGS to a popup by itself, so that bit is masked out before the
    // exact comparison.
    EXPECT_EQ(GetWindowLongPtrA(h, GWL_STYLE) & ~WS_CLIPSIBLINGS, static_cast<LONG_PTR>(WS_POPUP));
    EXPECT_EQ(GetWindowLongPtrA(h, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    EXPECT_FALSE(IsWindowVisible(h));
    RECT r;
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    // For a popup GetParent gives the owner, so the next check asks for the owner explicitly.
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_EQ(GetWindow(h, GW_OWNER), nullptr);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(h, GWLP_HINSTANCE)), Module());
    char name[64] = {};
    GetClassNameA(h, name, sizeof name);
    EXPECT_STREQ(name, UtilClass);
    // Top level: found by its title from anywhere, and only with a title.
    EXPECT_EQ(FindWindowA(nullptr, title.c_str()), h);
    DeallocateUtilWindow(w);
    // The title is unique to this test, so finding nothing means this window is gone.
    EXPECT_EQ(FindWindowA(nullptr, title.c_str()), nullptr);

    void* untitled = AllocateUtilWindow("", nullptr);
    EXPECT_EQ(GetWindowTextLengthA(Hwnd(untitled)), 0);
    DeallocateUtilWindow(untitled);
}

TEST(UtilWindow, WithoutAHandlerKeepsTheDefaultProcedure)
{
    // An empty function can be default-constructed or made from nullptr; both must count as no
    // handler.
    for (const TWindowHandler& none : {TWindowHandler(), TWindowHandler(nullptr)}) {
        void* w = AllocateUtilWindow("plain", none);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(WindowProcOf(Hwnd(w)), DefWindowProcA);
        char text[16] = {};
        // WM_GETTEXT answers with the characters copied, without the terminator: 5 for "plain".
        EXPECT_EQ(SendFromAnotherThread(Hwnd(w), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 5);
        EXPECT_STREQ(text, "plain");
        DeallocateUtilWindow(w);
        EXPECT_FALSE(IsWindow(Hwnd(w)));
    }
}

TEST(UtilWindow, TheHandlerSeesTheMessageWholeAndItsResultReachesTheSender)
{
    // With 8-byte pointers the last case uses an answer wider than 32 bits, so a cut on the way
    // back would change it. With 4-byte pointers -2 takes its place.
    const bool wide = sizeof(void*) == 8;
    struct {
        bool SetResult;
        intptr_t Answer;
        LRESULT Expected;
    } cases[] = {
        {false, 0, 0},  // untouched
        {true, 1, 1},
        {true, -1, -1},
        {true, 0x7FFFFFFF, 0x7FFFFFFF},
        {true, wide ? static_cast<intptr_t>(0x123456789ABCDEFll) : -2, wide ? static_cast<LRESULT>(0x123456789ABCDEFll) : -2},
    };
    // Both halves of each wide parameter are non-zero, so losing the upper 32 bits would show in
    // the recorded message.
    const WPARAM wp = wide ? static_cast<WPARAM>(0xFEDCBA9876543210ull) : 0xFEDCBA98u;
    const LPARAM lp = wide ? static_cast<LPARAM>(-0x1122334455667788ll) : -0x11223344;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        TRecorder rec;
        rec.SetResult = c.SetResult;
        rec.Answer = c.Answer;
        void* w = AllocateUtilWindow("", rec.Handler());
        ASSERT_NE(w, nullptr);
        EXPECT_NE(WindowProcOf(Hwnd(w)), DefWindowProcA);
        EXPECT_EQ(SendFromAnotherThread(Hwnd(w), Probe, wp, lp), c.Expected);
        // Exactly one: the messages sent during creation did not reach the handler.
        ASSERT_EQ(rec.Seen.size(), 1u);
        EXPECT_EQ(rec.Seen[0].Msg, Probe);
        EXPECT_EQ(rec.Seen[0].WParam, wp);
        EXPECT_EQ(rec.Seen[0].LParam, lp);
        EXPECT_EQ(rec.Seen[0].Result, 0);  // every message starts at 0
        DeallocateUtilWindow(w);
    }
}

TEST(UtilWindow, TwoWindowsSideBySideEachReachTheirOwnHandler)
{
    TRecorder a, b;
    a.SetResult = b.SetResult = true;
    a.Answer = 100;
    b.Answer = 200;
    void* wa = AllocateUtilWindow("", a.Handler());
    void* wb = AllocateUtilWindow("", b.Handler());
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    ASSERT_NE(wa, wb);
    // The second window is asked first, and answers and WParam values differ, so a handler bound
    // to the wrong window or to the latest one would be noticed.
    EXPECT_EQ(SendFromAnotherThread(Hwnd(wb), Probe, 2, 0), 200);
    EXPECT_EQ(SendFromAnotherThread(Hwnd(wa), Probe, 1, 0), 100);
    ASSERT_EQ(a.Seen.size(), 1u);
    ASSERT_EQ(b.Seen.size(), 1u);
    EXPECT_EQ(a.Seen[0].WParam, 1u);
    EXPECT_EQ(b.Seen[0].WParam, 2u);

    // Releasing one leaves the other bound.
    DeallocateUtilWindow(wa);
    EXPECT_EQ(SendFromAnotherThread(Hwnd(wb), Probe, 3, 0), 200);
    EXPECT_EQ(b.Seen.size(), 2u);
    EXPECT_EQ(a.Seen.size(), 1u);
    DeallocateUtilWindow(wb);
}

TEST(UtilWindow, AfterDeallocateNothingReachesTheHandlerNotEvenTheDestruction)
{
    TRecorder rec;
    // The use count tracks the binding: one for this variable and one for the copy inside the
    // bound handler make 2, and 1 remains after the release.
    auto owner = std::make_shared<int>(0);  // stands for the handler's object
    void* w = AllocateUtilWindow("", [&rec, owner](TMessage& m) { rec.Seen.push_back(m); });
    ASSERT_NE(w, nullptr);
    SendFromAnotherThread(Hwnd(w), Probe, 0, 0);
    ASSERT_EQ(rec.Seen.size(), 1u);
    EXPECT_EQ(owner.use_count(), 2);

    DeallocateUtilWindow(w);
    EXPECT_FALSE(IsWindow(Hwnd(w)));
    EXPECT_EQ(rec.Seen.size(), 1u);  // no WM_DESTROY, no WM_NCDESTROY
    EXPECT_EQ(owner.use_count(), 1);  // the binding let go of the handler
    DeallocateUtilWindow(w);  // no longer a window: nothing happens
    EXPECT_EQ(rec.Seen.size(), 1u);

    // A later window that gets the same handle back has no trace of the old binding.
    void* next = AllocateUtilWindow("", nullptr);
    EXPECT_EQ(WindowProcOf(Hwnd(next)), DefWindowProcA);
    // Whether the system gives the old handle value out again is its own choice; the checks hold
    // either way.
    DeallocateUtilWindow(next);
    EXPECT_EQ(rec.Seen.size(), 1u);
}

TEST(UtilWindow, AHandlerMayDeallocateItsOwnWindow)
{
    // Declared before the lambda, which captures it by reference and so sees the handle assigned
    // after the call returns.
    void* w = nullptr;
    int calls = 0;
    w = AllocateUtilWindow("", [&](TMessage& m) {
        // Counted before the release, so a destruction message that came back into the handler
        // would make it 2. Nothing captured is touched after the release.
        ++calls;
        if (m.Msg == Probe) DeallocateUtilWindow(w);
    });
    ASSERT_NE(w, nullptr);
    SendFromAnotherThread(Hwnd(w), Probe, 0, 0);
    EXPECT_FALSE(IsWindow(Hwnd(w)));
    EXPECT_EQ(calls, 1);
}
