// Another program that opens the port's device while the window receives: the
// title says so at once, and a box with who it was comes when the reception
// has ended (a box at once would hold the reception up).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"
#include "tests/desktop/kv318_process.h"

namespace {

constexpr int kArdoRow = 2;

class OtherOpener : public nuv::testing::DesktopTest {};

TEST_F(OtherOpener, IsInTheTitleAtOnceAndInABoxWhenTheReceptionHasEnded) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root opens a device that is held exclusively";
    int reports = nuv::InstallWindowReports();
    nuv::desktoptest::LinePty line;
    setPort(1, line.slavePath());
    std::vector<std::string> boxes;
    nuv::headless::setMessageBoxAnswer([&boxes](const nuv::ui::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return nuv::IDOK;
    });
    nuv::headless::select(dialog_, nuv::kIdTypeList, kArdoRow);
    nuv::DispatchPending();
    ASSERT_TRUE(nuv::IsRunning(nuv::commLink.status));
    pid_t cat = fork();
    if (cat == 0) {
        execlp("cat", "cat", line.slavePath().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(nuv::PumpUntil(
        [this] {
            return nuv::headless::caption(dialog_).ends_with(nuv::texts::kOtherOpenerCaption);
        },
        5000))
        << nuv::headless::caption(dialog_);
    EXPECT_TRUE(boxes.empty()) << "no box while the reception runs";
    kill(cat, SIGKILL);
    waitpid(cat, nullptr, 0);

    uint32_t ends = nuv::EndHandlingCount();
    ASSERT_TRUE(nuv::headless::click(dialog_, nuv::kIdBreak));
    ASSERT_TRUE(nuv::PumpUntil([ends] { return nuv::EndHandlingCount() != ends; }, 5000));
    // "Inny program otworzył COM1 (…) w czasie transmisji: proces N (cat). Część danych
    // mogła zostać utracona." in code page 1250.
    EXPECT_EQ(boxes,
              std::vector<std::string>{"Inny program otworzy\xB3 COM1 (" + line.slavePath() +
                                       ") w czasie transmisji: proces " + std::to_string(cat) +
                                       " (cat). Cz\xEA\x9C\xE6 danych mog\xB3"
                                       "a zosta\xE6 utracona."});
    nuv::RemoveWindowReports(reports);
}

} // namespace
