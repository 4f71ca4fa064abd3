// kv318com: `kv318com receive` runs one reception without a window, in this
// process; everything else is the desktop window, the program kv318com-window
// beside this one, which this process becomes. Free of the window toolkit, so a
// reception starts and ends quickly.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/receive_command.h"
#include "platform/fs/module.h"

namespace {

constexpr char kWindowProgram[] = "kv318com-window";
constexpr int kNoWindow = 2; // as the window program's status without a display

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "receive") == 0)
        return nuv::RunReceiveCommand(argc - 2, argv + 2);
    std::string why = nuv::ExecSiblingProgram(kWindowProgram, argv);
    std::fprintf(stderr,
                 "kv318com: the desktop window cannot start (%s); 'kv318com receive TYPE' "
                 "runs a reception without one\n",
                 why.c_str());
    return kNoWindow;
}
