// The thread calls of the library's exception support as tamblo.exe links
// them: each thread keeps its own errors in flight while others throw at the
// same time. A program of its own, with the system's threads, so that nothing
// of the thread library is linked beside them.
#include <windows.h>

#include <cstdint>
#include <cstdio>

struct TThrown {
    int Thread;
    int Round;
};

// Every round throws, throws again within the handler, then throws the first
// error once more: each one caught must be this thread's own. Returns how
// many were not.
static DWORD WINAPI Rounds(void* parameter)
{
    const int thread = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
    DWORD wrong = 0;
    for (int round = 1; round <= 2000; ++round) {
        try {
            throw TThrown{thread, round};
        } catch (const TThrown&) {
            try {
                throw TThrown{thread, -round};
            } catch (const TThrown& inner) {
                if (inner.Thread != thread || inner.Round != -round) ++wrong;
            }
            try {
                throw;
            } catch (const TThrown& again) {
                if (again.Thread != thread || again.Round != round) ++wrong;
            }
        }
    }
    return wrong;
}

int main()
{
    int failures = 0;

    HANDLE threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, Rounds, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)), 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (int i = 0; i < 4; ++i) {
        DWORD wrong = 0;
        GetExitCodeThread(threads[i], &wrong);
        if (wrong) {
            std::printf("thread %d caught %lu errors not its own\n", i + 1, wrong);
            ++failures;
        }
        CloseHandle(threads[i]);
    }
    if (failures) return 1;
    std::printf("every thread caught its own errors\n");
    return 0;
}
