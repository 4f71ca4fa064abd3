// What the tests read off the headless main dialog.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "resources/controls.h"

namespace nuv::testsupport {

// The status line's text, or the error text drawn into it.
inline std::string StatusLineShown(HWND dialog) {
    std::string text = headless::text(dialog, kIdStatusLine);
    if (!text.empty())
        return text;
    const auto& drawing = headless::drawing(dialog, kIdStatusLine);
    return drawing.empty() ? "" : drawing.back().text;
}

// The controls once no transmission runs: "Save data" and "Edit data" as given.
inline void ExpectIdleControls(HWND dialog, bool save, bool edit) {
    EXPECT_TRUE(headless::enabled(dialog, kIdTypeList));
    EXPECT_TRUE(headless::enabled(dialog, kIdTypeLabel));
    EXPECT_TRUE(headless::enabled(dialog, kIdEnd));
    EXPECT_EQ(headless::enabled(dialog, kIdSaveData), save);
    EXPECT_EQ(headless::enabled(dialog, kIdEditData), edit);
    EXPECT_FALSE(headless::enabled(dialog, kIdBreak));
}

} // namespace nuv::testsupport
