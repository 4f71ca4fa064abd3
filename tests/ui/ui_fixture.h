// A clean window model with the headless renderer and the program's templates,
// and a dialog procedure that records what it is sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/events/reactor.h"
#include "platform/headless/headless.h"
#include "platform/ui/ui.h"
#include "resources/dialogs.h"

namespace nuv::testing {

inline std::vector<MSG>& received() {
    static std::vector<MSG> all;
    return all;
}

// Records every message except the paints, answers FALSE (the defaults happen).
inline BOOL RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        received().push_back(MSG{dialog, message, wParam, lParam});
    return FALSE;
}

inline LRESULT RecordingWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received().push_back(MSG{window, message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        events::ResetForTests();
        headless::reset();
        RegisterProgramDialogs();
        received().clear();
    }
    void TearDown() override {
        headless::reset();
        events::ResetForTests();
    }

    // The WM_COMMAND messages recorded, as (id, notification).
    static std::vector<std::pair<int, int>> commands() {
        std::vector<std::pair<int, int>> all;
        for (const MSG& m : received())
            if (m.message == WM_COMMAND)
                all.emplace_back(m.wParam, HIWORD(m.lParam));
        return all;
    }
};

} // namespace nuv::testing
