// The progress window of long buffer operations: a message, a bar of "|" that
// shrinks (or grows, without a total) every so many steps, and two blinking marks.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace nuv {

inline constexpr uint16_t kMaxBarPieces = 90;
inline constexpr int kBarTextSize = 180; // a bar is read as at most 179 characters

struct ProgressRecord {
    uint32_t total; // steps the caller expects; 0 = no total
    const char* barPiece;
    const char* markOn;
    const char* markOff;
    int16_t busyMode;
    int16_t busyVeto;
    const char* message;
    const char* caption;
    int16_t cancelled;
    HWND window;
    int16_t pieceLength;
    int16_t pieces;
    int16_t stepsPerPiece;
    int16_t stepCounter;
};

// Operations on a record: 1 on success, 0 when the window already exists (open),
// has none or a cancel waits (step), had none (close).
int16_t OpenProgressRecord(ProgressRecord& record, HWND parent, const char* caption,
                           const char* message);
int16_t StepProgressRecord(ProgressRecord& record);
int16_t CloseProgressRecord(ProgressRecord& record);

// The program's one progress window.
void OpenProgress(const char* message, uint32_t total);
void StepProgress();
void CloseProgress();
ProgressRecord& ProgramProgress();
// Steps of the program's progress window since the start (tests).
uint32_t ProgressStepCount();
// Called after every step of the program's progress window: a test looks at the
// window between two steps of a save, however fast the save runs.
void SetProgressStepHook(std::function<void()> hook);

} // namespace nuv
