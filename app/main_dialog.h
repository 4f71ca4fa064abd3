// The main dialog: the type list that starts a transmission, the status line,
// "Break", and "Save data"/"Edit data" afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace nuv {

BOOL MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// For the headless front end: how many times the end handling (commands 125,
// 1122, 1123) has run and the status it showed the last time (5 complete, 1 user
// break, 3 or 4 a receiver error).
uint32_t EndHandlingCount();

// Empty when the data directory can take files; else the program's text with
// where it is (NUV_DATA_DIR=PATH when the variable names it) and the reason.
std::string DataDirectoryProblemText();
int16_t LastEndStatus();

// A warning that must not hold the running reception up (a box would): the
// caption says it at once, and the box with text comes when the reception has ended.
// captionNote follows the title ("UWAGA: ..."); the texts of several warnings
// come in one box.
void WarnWhenReceptionEnds(const std::string& text, const char* captionNote);

} // namespace nuv
