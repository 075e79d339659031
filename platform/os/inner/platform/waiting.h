// Inside the platform: waiting on several things at once (the console's input, a display's
// events, a wake-up) without polling. A wait blocks in the kernel until one of them is
// ready; nothing wakes it periodically. What a handle is differs per system: a descriptor
// on POSIX (waiting_posix.cpp). This module reads and writes no data.
#pragma once

#include <chrono>
#include <span>

namespace waiting {

#ifdef _WIN32
using Handle = void*; // a waitable object
inline constexpr Handle NoHandle = nullptr;
#else
using Handle = int; // a descriptor, ready when readable or hung up
inline constexpr Handle NoHandle = -1;
#endif

// Blocks until one of `handles` is ready or `timeoutMs` has passed (negative: no limit).
// Returns the index of a ready handle; -1 when the time ran out or a signal handler ran
// (the caller looks again at what it waits for). NoHandle entries are never ready.
int ForAny(std::span<const Handle> handles, int timeoutMs = -1);

// One of a caller's own handles in a wait (a display's connection, a terminal being
// written): watched for input and a hang-up, for room to write, or both; on Windows an
// object watched for being signalled, or the thread's window messages. The wait fills in
// what it found.
struct Watched {
    Handle handle = NoHandle;
    bool input = true;     // watched for input to read
    bool output = false;   // watched for room to write (POSIX)
    bool readable = false; // found: input to read, or a hang-up or error (a read tells which)
    bool writable = false; // found: room to write
    bool hungUp = false;   // found: hung up, in error, or no open descriptor
#ifdef _WIN32
    bool messages = false; // the thread's window messages, in place of `handle`
#endif
};

// What a wait found.
struct Woken {
    bool others = false; // one of the other handles (the console's) is ready
    bool failed = false; // the wait itself failed (errno says why); nothing was found
};

#ifndef __EMSCRIPTEN__
// Blocks until one of `own` or `others` is ready or `timeoutMs` has passed (negative: no
// limit), and fills in `own`. A signal handler that runs ends the wait with nothing found:
// the caller looks again at what it waits for. NoHandle entries are never ready. On
// Windows, window messages that are there already count as found, also those that an
// earlier look saw.
Woken ForAnyOf(std::span<Watched> own, std::span<const Handle> others, int timeoutMs = -1);
#endif

// A wake-up: `waitOn` is ready from Set until Clear.
struct Wake {
    Handle waitOn = NoHandle;
    Handle setBy = NoHandle;
};

// Makes a wake-up. Returns false, with `wake` left empty, when the system cannot.
bool Open(Wake& wake);

// Makes `wake` ready. Async-signal-safe; any thread. Does nothing for an empty wake-up.
void Set(const Wake& wake);

// Makes `wake` not ready again.
void Clear(const Wake& wake);

// Frees the wake-up and leaves it empty; does nothing for an empty one.
void Close(Wake& wake);

// Sleeps until `end` (at once when it has passed); signals neither end nor shorten it.
void SleepUntil(std::chrono::steady_clock::time_point end);

} // namespace waiting
