// Kept in a file of its own: a test program may link its own ending in its place.
#include "dos/end_program.h"

#include <cstdlib>

namespace nuv::dos {

void EndProgram(int exitCode) {
    std::exit(exitCode);
}

} // namespace nuv::dos
