// kv318com: `kv318com receive` runs one reception without a window, in this
// process, and `kv318com ports` lists the ports; without arguments this process
// becomes the desktop window, the program kv318com-window beside this one. Free
// of the window toolkit, so a reception starts and ends quickly.
//
// On Windows `kv318com.exe --service station TYPE` is the station as the
// service manager starts it (the installer's NUV station service): the same
// station, stopped as by SIGTERM, its diary in station.log of the data
// directory, beside the catalogue.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#ifdef _WIN32
#include "platform/fs/paths.h"
#include "platform/win32/service.h"
#endif

namespace {

#ifdef _WIN32
constexpr char kServiceOption[] = "--service";
constexpr char kServiceDiary[] = "\\station.log";

int runAsService(int argc, char** argv) {
    // The command without the option, as a console would have given it.
    std::vector<char*> command{argv[0]};
    command.insert(command.end(), argv + 2, argv + argc);
    command.push_back(nullptr);
    nuv::MakeDataDirectory();
    int status = nuv::win32::RunAsService(nuv::DataDirectory() + kServiceDiary, [&] {
        return nuv::RunKv318com(argc - 1, command.data());
    });
    if (status != nuv::win32::kNotAService)
        return status;
    std::fprintf(stderr, "kv318com: --service is for the service manager; in a console run "
                         "'kv318com station TYPE'\n");
    return nuv::kExitUsageError;
}
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc >= 2 && std::strcmp(argv[1], kServiceOption) == 0)
        return runAsService(argc, argv);
#endif
    return nuv::RunKv318com(argc, argv);
}
