// The one owner of an open registry key: closed with RegCloseKey when its
// owner goes out of scope.
#pragma once

#include <windows.h>

class TRegKey {
public:
    TRegKey() = default;
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    ~TRegKey() { Reset(); }

    HKEY Get() const { return K; }
    bool IsOpen() const { return K != nullptr; }
    // Opens subKey of root for reading, in the registry view asked for
    // (KEY_WOW64_64KEY, KEY_WOW64_32KEY; 0 the process's own); false (and no
    // key held) when it fails.
    bool Open(HKEY root, const char* subKey, REGSAM view = 0)
    {
        Reset();
        if (RegOpenKeyExA(root, subKey, 0, KEY_READ | view, &K) == ERROR_SUCCESS) return true;
        K = nullptr;
        return false;
    }
    // Opens subKey of root with the access asked for.
    bool OpenFor(HKEY root, const char* subKey, REGSAM access)
    {
        Reset();
        if (RegOpenKeyExA(root, subKey, 0, access, &K) == ERROR_SUCCESS) return true;
        K = nullptr;
        return false;
    }
    // Makes subKey of root (or opens it when it is there) for writing, in the
    // registry view asked for (as Open); the error code, ERROR_SUCCESS when it
    // holds the key.
    LONG Create(HKEY root, const char* subKey, REGSAM view = 0)
    {
        Reset();
        const LONG code = RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_WRITE | view, nullptr, &K, nullptr);
        if (code != ERROR_SUCCESS) K = nullptr;
        return code;
    }
    void Reset()
    {
        if (K) RegCloseKey(K);
        K = nullptr;
    }

private:
    HKEY K = nullptr;
};
