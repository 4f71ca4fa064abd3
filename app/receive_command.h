// `kv318com receive TYPE [--save] [--idle-stop SECONDS]`: one reception with the
// program's own logic and the headless renderer, reported on standard output.
#pragma once

namespace nuv {

// args are the words after "receive". Returns the exit status: 0 complete and
// saved, 3 ended by "Break" and saved, 1 no port / receiver error / failed save,
// 2 a usage error.
int RunReceiveCommand(int argc, const char* const* args);

} // namespace nuv
