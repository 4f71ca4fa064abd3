// kv318com: the desktop program, and `kv318com receive` for one reception
// without a window.
#include <cstdio>
#include <cstring>

#include "app/receive_command.h"
#include "app/startup.h"
#if NUV_DESKTOP_WINDOW
#include "platform/qt/desktop_window.h"
#endif

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "receive") == 0)
        return nuv::RunReceiveCommand(argc - 2, argv + 2);
#if NUV_DESKTOP_WINDOW
    return nuv::qt::RunWithDesktopWindow(argc, argv, nuv::RunDesktopProgram);
#else
    std::fprintf(stderr, "kv318com: this build has no desktop window; use 'kv318com receive "
                         "TYPE' for a reception without one\n");
    return 2;
#endif
}
