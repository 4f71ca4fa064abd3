// The user's command after each save of the station (--on-saved PROGRAM, or the
// key "OnSaved" of [Communication]): started without a shell with the saved
// files' host paths as its arguments, on its own, so that a failing or slow
// command never holds the next transmission. At most one runs at a time; at
// most 10 wait, a further one is skipped; one that runs past its limit (10
// minutes) is ended. Its output and exit status go to the station's diary.
#pragma once

#include <string>
#include <vector>

namespace nuv {

inline constexpr size_t kOnSavedMaxWaiting = 10;
inline constexpr int64_t kOnSavedLimitMs = 10 * 60 * 1000;

// say(details) writes one "on-saved" line of the diary. An empty program: none runs.
// limitMs: how long one may run (the tests shorten it).
void SetOnSavedCommand(const std::string& program, void (*say)(const std::string& details),
                       int64_t limitMs = kOnSavedLimitMs);

// After a save: runs the command for these files now, or when the one running ends.
void RunOnSaved(const std::vector<std::string>& files);

// The station ends: the commands still waiting are not run (said); one that runs
// goes on by itself.
void StopOnSaved();

} // namespace nuv
