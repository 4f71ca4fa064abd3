// kv318com: `kv318com receive` runs one reception without a window, in this
// process, and `kv318com ports` lists the ports; without arguments this process
// becomes the desktop window, the program kv318com-window beside this one. Free
// of the window toolkit, so a reception starts and ends quickly.
#include "app/command_line.h"

int main(int argc, char** argv) {
    return nuv::RunKv318com(argc, argv);
}
