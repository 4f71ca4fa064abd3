// What the message boxes' tests share: the check that a box speaks Polish, and
// the fixture that reports every box it meets.
#pragma once

#include <string>
#include <vector>

#include "tests/windows/window_robot.h"

namespace nuv::testing {

// Words of English in a message, outside the names in it (paths, devices,
// variables, settings), which keep their own letters.
std::vector<std::wstring> englishWords(const std::wstring& text);
// The box was there, and its message is Polish.
void expectPolish(const ShownBox& box);
// A value the script that runs the test gave (wine_messages.sh), or "".
std::string scriptGave(const char* name);

// The words of the program's texts that the expectations look for.
inline const std::wstring kConnectError = L"Connect error!";
inline const std::wstring kNoDataDirectory = L"Brak dost\u0119pu do katalogu danych ";
inline const std::wstring kSaveFailed = L"B\u0142\u0105d podczas zapisu bada\u0144 do pliku ";
inline const std::wstring kKeptUnsaved = L"Niezapisane dane transmisji z ";
inline const std::wstring kNothingSavedYet =
    L"Brak pliku do edycji: dane nie zosta\u0142y jeszcze zapisane!";

class Win32Messages : public ProgramTest {
  protected:
    // The box over the owner, taken with the button `answer`, shown in the
    // test's output (the trial's record) and checked to be Polish.
    ShownBox polishBox(const char* path, HWND owner, int answer = IDOK);
    // A KV318 text transmission received whole and waiting for its save.
    void receiveKv318();
};

} // namespace nuv::testing
