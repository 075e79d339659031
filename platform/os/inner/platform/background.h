// Inside the platform: one job run away from its caller while the caller does something
// else (a display made ready during a pause). On POSIX the job runs on a thread of its own
// with every signal blocked, so that signals stay the main thread's; where the job's
// result must stay on the thread that uses it (Windows' windows, a web page) it runs
// inside Join instead, on the caller's thread. One job at a time; no result is passed.
#pragma once

namespace background {

// Starts `job`; does nothing while an earlier job has not been joined. False when it
// could not be started (it then runs inside Join).
bool Start(void (*job)());

// Waits until the started job has ended (runs it first where it is deferred); returns at
// once when none was started. After Join everything the job wrote is seen by the caller.
void Join();

// True between Start and Join.
bool Started();

} // namespace background
