// Only in the ThreadSanitizer build: QProcess starts its children with clone(CLONE_VM |
// CLONE_VFORK), and the sanitizer's own clone wrapper runs its after-fork bookkeeping in the child,
// which shares the parent's memory and so the starting thread's sanitizer state. With other
// threads running, that bookkeeping makes the starting thread ignore its own accesses and its
// locks from then on: after the first child process a test starts, the sanitizer misses races on
// that thread and reports hand-overs through its locks as races. Defined in the test program,
// this clone is the one Qt calls; it goes straight to the C library's, as the child only execs.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone libcClone = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* symbol = libc ? dlsym(libc, "clone") : nullptr;
        if (!symbol)
            std::abort();
        return reinterpret_cast<Clone>(symbol);
    }();
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
