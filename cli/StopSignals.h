#pragma once
// Ctrl-C, SIGTERM and SIGHUP (on Windows the console's Ctrl-C, Ctrl-Break and
// close) while kq308 works. Before a transfer has written anything a stop
// signal ends the process at once; once the transfer runs, signals are only
// counted and the transfer decides what to do with them, since cutting it
// leaves the device without valid firmware. SIGPIPE is ignored throughout, so
// a closed output pipe shows up as a failed write instead of killing a flash.
//
// The handlers only touch lock-free atomics and write prepared bytes, so they
// are safe at any point. The state is kept in cli/StopState.cpp; the handlers
// per platform in cli/posix and cli/win32.

#include <string>

#include "flash/StopRequest.h"

namespace kq308::cli {

// Ignores SIGPIPE and SIGXFSZ (every command): output to a closed pipe, or a
// file grown to the size limit, is a failed write that is told, never the
// end of a flash.
void IgnoreOutputSignals();

// Installs the handlers and ignores the output signals; the phase starts as Counted.
void InstallStopHandlers();

// Immediate phase: a stop signal writes the lines `compose` gives for it (each
// ending in '\n'; either may be empty) to stderr and stdout and ends the
// process with the signal's exit code. The lines are prepared here, for every
// stop signal, so the handler only writes them.
using ComposeStopLines = void (*)(const flash::StopCause& signal, std::string& errLine, std::string& outLine,
                                  void* context);
void StopImmediately(ComposeStopLines compose, void* context);

// Counted phase: stop signals are counted and the program goes on. Should it
// still run 10 s after the second one, it ends with that signal's exit code.
void CountStopSignals();

// Stop signals received since CountStopSignals (or the start); the last one.
int StopSignalCount();
flash::StopCause LastStopSignal();

// Windows only (a no-op elsewhere): the console's close keeps the process
// alive only while its handler runs; the handler waits for this call, made
// once the program has said its last word, and ends the process with `exitCode`.
void ReleaseStopHandlers(int exitCode);

}  // namespace kq308::cli
