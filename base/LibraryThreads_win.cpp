// The thread calls of the library's exception support. It locks its pool and
// its list of unwind tables with mutexes, runs its set-up once and keeps each
// thread's exception state under a key, through the POSIX thread library:
// 25 to 34 KB, nearly all of it thread management that a program of one
// thread never reaches. These few calls do the same with atomic words and
// the system's thread slots. A call the library comes to make that is
// missing here brings the thread library back, and the link then fails on
// the names both define.
#include <windows.h>

#include <cerrno>
#include <pthread.h>

namespace {

const pthread_mutex_t Held = 1;

}  // namespace

extern "C" {

// A mutex is a word: Held while some thread holds it, anything else when it
// is free (the static initializer's value too). Only the library's short
// steps take one, so a thread that finds it held sleeps a millisecond at a
// time until it is free (a sleep of 0 could leave a holder of a lower
// priority no time to give it back).
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*)
{
    *mutex = 0;
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    for (;;) {
        pthread_mutex_t seen = __atomic_load_n(mutex, __ATOMIC_RELAXED);
        if (seen != Held && __atomic_compare_exchange_n(mutex, &seen, Held, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return 0;
        Sleep(1);
    }
}

int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    __atomic_store_n(mutex, 0, __ATOMIC_RELEASE);
    return 0;
}

// 0 (the initializer) before the first call, 1 while it runs, 2 after.
int pthread_once(pthread_once_t* once, void (*run)(void))
{
    pthread_once_t expected = 0;
    if (__atomic_compare_exchange_n(once, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
        run();
        __atomic_store_n(once, 2, __ATOMIC_RELEASE);
    } else {
        while (__atomic_load_n(once, __ATOMIC_ACQUIRE) != 2) Sleep(1);
    }
    return 0;
}

// The key's destructor is not kept: it frees the state of a thread that
// ends, and the program's one thread ends with its process.
int pthread_key_create(pthread_key_t* key, void (*)(void*))
{
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
    *key = index;
    return 0;
}

void* pthread_getspecific(pthread_key_t key) { return TlsGetValue(key); }

int pthread_setspecific(pthread_key_t key, const void* value)
{
    return TlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
