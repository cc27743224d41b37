#pragma once
// What asks a run to stop: the user's stop signals (Ctrl-C, SIGTERM, SIGHUP,
// a console's close), counted by the front end's handlers.

namespace kq308::flash {

struct StopCause {
    const char* name;  // "SIGINT", "SIGTERM", "SIGHUP", "Ctrl-C", ...
    int exitCode;      // 130, 143, 129: 128 + the signal number, as shells report it
};

class StopRequest {
public:
    virtual ~StopRequest() = default;
    // Until now a stop may have ended the process at once (nothing was
    // written); from now on stops are counted and the run decides.
    virtual void Count() = 0;
    // Stops counted since Count(); the last one.
    virtual int Stops() const = 0;
    virtual StopCause Last() const = 0;
};

}  // namespace kq308::flash
