// Running a command line hidden, as the installer runs systemctl and the
// firewall tools.
//
// RunHidden starts "/bin/sh -c <command line>" as a new process in a session
// of its own (no controlling terminal), with standard input, output and
// error on /dev/null and no other descriptor inherited from the caller, with
// the caller's environment and current folder. It waits for the process at
// most the given time and answers its exit code. Callable from any thread.
#pragma once

#include <string>

namespace trelvik {

// The answer for a process still running after the wait (the value Windows
// reports as still active); it is not 0, so it counts as a failure.
inline constexpr int kProcessStillActive = 259;
inline constexpr int kRunHiddenTimeoutMs = 60000;

// The exit code of the command line; 128 + the signal number for a process
// ended by a signal; kProcessStillActive when it still runs after
// `timeoutMs` (it is left running, not killed); -1 when it cannot be started.
int RunHidden(const std::string& commandLine, int timeoutMs = kRunHiddenTimeoutMs);

// The text as one shell word: unchanged when it holds only letters, digits
// and "/._-+:@,=", else in single quotes ("it's" -> 'it'\''s'), so that any
// path can go into a command line.
std::string ShellQuote(const std::string& text);

}  // namespace trelvik
