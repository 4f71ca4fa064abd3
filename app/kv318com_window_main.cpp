// kv318com-window: the desktop program in its window. kv318com starts it for
// everything but `kv318com receive`.
#include "app/startup.h"
#include "platform/qt/desktop_window.h"

int main(int argc, char** argv) {
    return nuv::qt::RunWithDesktopWindow(argc, argv, nuv::RunDesktopProgram);
}
