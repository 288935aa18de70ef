// ThreadSanitizer builds only: the threads that QtCore and the web engine start
// for themselves are not watched.
//
// Neither library is built with the sanitizer, and both hand work between their
// own threads through locks it cannot see (Qt's futex mutexes, the engine's
// own), so every such hand-off looks like a race. Telling the libraries apart by
// the stacks of a report does not work: their frames mostly have no names, and
// this libtsan does not match suppressions against a thread's creation stack.
// So the decision is taken where a thread starts: a thread created from inside
// one of those libraries runs with the sanitizer's memory checks off (its locks
// and atomics still count). Everything else stays watched: the window's thread,
// our workers (std::thread, started from libstdc++) and what QtCore allocates
// and copies on them, which is where QString, QByteArray and QList buffers that
// cross between our threads live.
//
// The price: code of ours that one of those threads runs is not watched either.
// Our code therefore runs only on the window's thread and on std::threads we
// start ourselves (never QThread, QThreadPool or QtConcurrent).

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>

extern "C" {
int __interceptor_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}

namespace {

// Libraries whose own threads are left alone, by the start of the file name.
constexpr const char *kUnwatchedCreators[] = {
    "libQt6Core.so",
    "libQt6WebEngineCore.so",
    // The software GL driver under a virtual display: its rendering threads.
    "swrast_dri.so",
};

bool createdByUnwatchedLibrary(const void *caller)
{
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char *slash = std::strrchr(info.dli_fname, '/');
    const char *base = slash ? slash + 1 : info.dli_fname;
    for (const char *prefix : kUnwatchedCreators) {
        if (std::strncmp(base, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

struct Start
{
    void *(*routine)(void *);
    void *arg;
};

void *startUnwatched(void *p)
{
    const Start start = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    __tsan_ignore_thread_begin();
    // Also when the thread ends by pthread_exit (forced unwinding): a thread
    // that ends with checks off is reported.
    struct End
    {
        ~End() { __tsan_ignore_thread_end(); }
    } end;
    return start.routine(start.arg);
}

// Its own frame in the creation stack, so that tsan.supp can name these threads
// (and only these) for what the libraries that made them do at the process's end.
__attribute__((noinline)) int createUnwatchedThread(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                                                    void *arg)
{
    auto *start = new Start{routine, arg};
    const int rc = __interceptor_pthread_create(thread, attr, startUnwatched, start);
    if (rc != 0)
        delete start;
    return rc;
}

} // namespace

// Takes the place of the sanitizer's own pthread_create for every library of the
// process (the program's symbols come first), then hands over to it.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                                                     void *(*routine)(void *), void *arg)
{
    if (createdByUnwatchedLibrary(__builtin_return_address(0)))
        return createUnwatchedThread(thread, attr, routine, arg);
    return __interceptor_pthread_create(thread, attr, routine, arg);
}
