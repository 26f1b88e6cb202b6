// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <csignal>
#include <execinfo.h>
#include <initializer_list>
#include <unistd.h>

namespace vchorus::test
{
// A crash inside a host's or a web view's threads leaves only "SEGFAULT" in a test log;
// the frames (module and offset, for addr2line) say where. Then the default action, so
// the exit status stays the crash's.
inline void printBacktraceAndDie (int signalNumber)
{
    constexpr char header[] = "\n*** crashed; backtrace (module(+offset) [address]):\n";
    [[maybe_unused]] const auto written = write (STDERR_FILENO, header, sizeof (header) - 1);
    void* frames[64];
    backtrace_symbols_fd (frames, backtrace (frames, 64), STDERR_FILENO);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

/** Prints a backtrace on a crash; leaves a handler already in place (a sanitizer's) alone. */
inline void reportCrashes()
{
    // The first backtrace loads the unwinder, which allocates: done here, not in a crash.
    void* warmUp[1];
    backtrace (warmUp, 1);

    for (const auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
    {
        struct sigaction current {};
        sigaction (signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_DFL)
            std::signal (signalNumber, printBacktraceAndDie);
    }
}
} // namespace vchorus::test
