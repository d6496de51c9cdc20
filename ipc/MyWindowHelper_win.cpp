// Utility windows: the "TMyUtilWindow" class, and the binding of a window to
// its handler through a look-up from the window handle.
#include <windows.h>

#include <utility>
#include <vector>

#include "MyWindowHelper.h"

namespace {
const char UtilClassName[] = "TMyUtilWindow";

WNDCLASSA UtilClass = {0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, UtilClassName};

// The windows bound now, with their handlers: a process has one or two, so a
// list searched in turn does, without the tree code of a std::map. At
// namespace scope: a function's static would bring the library's thread-safe
// guard, and with it its thread support, into the program.
using TBindings = std::vector<std::pair<HWND, TWindowHandler>>;
TBindings Bindings;

TBindings::iterator BindingOf(HWND window)
{
    auto it = Bindings.begin();
    while (it != Bindings.end() && it->first != window) ++it;
    return it;
}

LRESULT CALLBACK BoundWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto it = BindingOf(window);
    if (it == Bindings.end()) return DefWindowProcA(window, msg, wParam, lParam);
    TWindowHandler handler = it->second;  // the handler may unbind itself
    TMessage m = {msg, wParam, lParam, 0};
    handler(m);
    return m.Result;
}

WNDPROC WindowProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)); }
}  // namespace

void* AllocateUtilWindow(const std::string& title, const TWindowHandler& handler)
{
    UtilClass.hInstance = GetModuleHandleA(nullptr);
    // Filled in here, not in the static record: there the linker's import
    // stub would stand for DefWindowProcA, an address no comparison with the
    // real one (as GetClassInfoA and GetWindowLongPtrA give it) ever matches.
    UtilClass.lpfnWndProc = DefWindowProcA;
    WNDCLASSA existing;
    bool registered = GetClassInfoA(UtilClass.hInstance, UtilClassName, &existing) != 0;
    if (!registered || existing.lpfnWndProc != DefWindowProcA) {
        if (registered) UnregisterClassA(UtilClassName, UtilClass.hInstance);
        RegisterClassA(&UtilClass);
    }
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, UtilClassName, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, UtilClass.hInstance, nullptr);
    if (window && handler) {
        auto it = BindingOf(window);
        if (it != Bindings.end()) it->second = handler;
        else Bindings.emplace_back(window, handler);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoundWndProc));
    }
    return window;
}

void DeallocateUtilWindow(void* handle)
{
    HWND window = static_cast<HWND>(handle);
    if (!handle || !IsWindow(window)) return;
    if (WindowProcOf(window) != DefWindowProcA) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
        auto it = BindingOf(window);
        if (it != Bindings.end()) Bindings.erase(it);
    }
    DestroyWindow(window);
}
