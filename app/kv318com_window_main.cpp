// kv318com-window: the desktop program in its window. kv318com starts it for
// everything but `kv318com receive`.
#include "app/startup.h"
#ifdef _WIN32
#include "platform/win32/desktop_window.h"
namespace desktop = nuv::win32;
#else
#include "platform/qt/desktop_window.h"
namespace desktop = nuv::qt;
#endif

int main(int argc, char** argv) {
    return desktop::RunWithDesktopWindow(argc, argv, nuv::RunDesktopProgram);
}
