#pragma once
// What a run comes to, as kq308's exit codes tell it.

namespace kq308::flash {

enum ExitCode : int {
    kExitOk = 0,
    kExitBadInput = 1,
    kExitUsage = 2,
    kExitNoDevice = 3,
    kExitTransferFailed = 4,
    kExitOutputFailed = 5,    // an OUT file, the log or standard output could not be written
    kExitInternalError = 70,  // a fault of ours: an exception no command handled (sysexits' EX_SOFTWARE)
};

// The code of a run whose units came to `a` and `b`: a signal's code outranks
// a failed unit's, and the first failure stays otherwise.
constexpr int MergeExitCodes(int a, int b) {
    if (a == kExitOk) return b;
    if (b == kExitOk || b == kExitTransferFailed) return a;
    return b;
}

}  // namespace kq308::flash
