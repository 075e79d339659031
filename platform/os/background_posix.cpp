// The background job on POSIX: a thread with every signal blocked.
#include "platform/background.h"

#include <pthread.h>
#include <signal.h>

namespace background {
namespace {

void (*pending)() = nullptr; // the job started and not joined, if any
bool threaded = false;       // it runs on `thread`; else it runs inside Join
pthread_t thread{};

void* Run(void*) {
    pending();
    return nullptr;
}

} // namespace

bool Start(void (*job)()) {
    if (pending != nullptr) return false;
    pending = job;
    // The thread inherits the mask in force when it is made: all signals blocked there.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    threaded = pthread_create(&thread, nullptr, Run, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return threaded;
}

void Join() {
    if (pending == nullptr) return;
    if (threaded) {
        pthread_join(thread, nullptr);
    } else {
        pending();
    }
    pending = nullptr;
    threaded = false;
}

bool Started() { return pending != nullptr; }

} // namespace background
