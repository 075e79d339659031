// Whether a server that a test started answers on the channel the test uses, and what a
// start that failed came to. A server is taken for ready only when it answers: a Wayland
// compositor when a client connects and one registry round trip lists the globals the
// test needs. A failed start is told in full: how the program ended (exit status or
// signal), the user it ran as, its environment and its whole log.
#pragma once

#include "harness/process.h"

#include <optional>
#include <string>
#include <vector>

namespace harness {

// Connects to the Wayland socket at `path` (absolute) and makes one registry round trip,
// waiting at most `timeout` for the answer. True when every interface in `globals` is
// among the globals listed; otherwise `why` says what was missing or went wrong.
bool WaylandAnswers(const std::string& path, const std::vector<std::string>& globals, Ms timeout,
                    std::string& why);

// True when the Unix stream socket at `path` takes a connection: its server listens (its
// file is there from the bind, before it does).
bool Listens(const std::string& path);

// "PROGRAM ended at start-up: exit 1" (or "signal 9 (Killed)", or "did not answer" while
// `status` is nullopt), then the user it ran as, its environment and its
// whole `log` ("its log is empty" when it is).
std::string StartReport(const std::string& program, const std::optional<int>& status,
                        const SpawnOptions& options, const std::string& log);

// A file that lives only in memory, open for reading and writing, for a program's log
// that is read only when its start fails; -1 when none can be made.
int MemoryLog(const char* name);
// All that has been written to `fd` (a MemoryLog or any regular file), from its start.
std::string ReadAll(int fd);

} // namespace harness
