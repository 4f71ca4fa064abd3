// What kind of failure the system's error numbers stand for.
#include "platform/text/failure.h"

#include <cerrno>

namespace nuv {

// A number without a case of its own, such as EIO or EINVAL, counts as Device. Only 0 gives None,
// the kind for which a Failure tests false, so any other number is reported as a failure.
FailureKind FailureKindOf(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return FailureKind::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return FailureKind::NoSuchThing;
    case ENOTDIR:
    case EISDIR:
    case ENOTTY:
        return FailureKind::NotSuitable;
    case EBUSY:
        return FailureKind::Busy;
    case EEXIST:
        return FailureKind::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureKind::Denied;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
        return FailureKind::NoResources;
    default:
        return FailureKind::Device;
    }
}

} // namespace nuv
