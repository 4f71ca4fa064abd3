// A failure below the calls of the Windows/DOS shape, in one shape for ports
// and files: what kind of failure it is, on which path or port, and why, in the
// words the user reads. The calls above turn it into their own results (an IE_
// code of OpenComm, HFILE_ERROR) and texts.
#pragma once

#include <string>

namespace nuv {

enum class FailureKind {
    None,
    NoSuchThing, // nothing of that name: no file, no device, no simulated device
    NotSuitable, // something is there, but not what the call needs (a file for a port)
    Busy,        // another program holds it
    Exists,      // the name is taken
    Denied,      // the user may not use it
    NoResources, // the system has no room, handle or event left for it
    Device,      // the device or the disk itself failed
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string where;   // the path or the port it happened on
    std::string reason;  // why, as the user reads it; it names where itself
    int errorNumber = 0; // the errno behind it, 0 when none

    explicit operator bool() const { return kind != FailureKind::None; }
};

// The kind of failure an errno value stands for.
FailureKind FailureKindOf(int errorNumber);

} // namespace nuv
