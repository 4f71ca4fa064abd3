// Arbitrary line speeds through Linux's termios2 interface (BOTHER). This file
// stays apart from the rest of the POSIX backend: <asm/termbits.h> defines
// struct termios itself and clashes with <termios.h>.
#include "platform/comm/posix_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace nuv::comm {

int SetArbitrarySpeed(int fd, uint32_t baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT); // the input speed follows the output speed
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &tio);
}

int ReadSpeed(int fd, uint32_t* inBaud, uint32_t* outBaud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    *inBaud = tio.c_ispeed;
    *outBaud = tio.c_ospeed;
    return 0;
}

} // namespace nuv::comm
