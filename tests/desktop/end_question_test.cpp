// "End" and Enter in the list with received data that no save holds: the
// program asks (Tak saves, Nie keeps them in the recovered folder, Anuluj goes
// back); with nothing unsaved, and on a signal, it ends without a question.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "files/kept_data.h"
#include "files/reception_journal.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

using namespace nuv;
using nuv::testing::DesktopTest;
using nuv::testsupport::ReadFile;

namespace {

constexpr int kArdoRow = 2;
const std::string kSpec = "ardo?pace=fast&bytes=3000";

class EndQuestion : public DesktopTest {
  protected:
    // An Ardo reception ended by "Break": its data wait for "Save data".
    void receiveUnsaved() {
        setPort(1, "sim:" + kSpec);
        uint32_t ends = EndHandlingCount();
        headless::select(dialog_, kIdTypeList, kArdoRow);
        ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 3000; }, 20000));
        ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
        ASSERT_TRUE(ReceptionUnsaved());
    }

    // Answers each box with the next answer, and records its text.
    void answer(std::vector<int> answers) {
        answers_ = std::move(answers);
        headless::setMessageBoxAnswer([this](const ui::MessageBoxRecord& box) {
            asked_.push_back(box.text);
            if (answers_.empty())
                return IDOK;
            int next = answers_.front();
            answers_.erase(answers_.begin());
            return next;
        });
    }

    std::vector<uint8_t> stream() const { return sim::StreamOf(kSpec); }

    std::vector<int> answers_;
    std::vector<std::string> asked_;
};

} // namespace

TEST_F(EndQuestion, AnulujGoesBackAndNieKeepsTheDataInTheRecoveredFolder) {
    receiveUnsaved();
    uint32_t ends = EndHandlingCount();
    answer({IDCANCEL});
    ASSERT_TRUE(headless::click(dialog_, kIdEnd));
    DispatchPending();
    EXPECT_EQ(asked_, std::vector<std::string>{texts::kAskSaveBeforeEnd});
    EXPECT_TRUE(IsWindow(dialog_)) << "Anuluj goes back to the dialog";
    EXPECT_EQ(EndHandlingCount(), ends);
    EXPECT_TRUE(ReceptionUnsaved());
    EXPECT_TRUE(keptFiles().empty());

    asked_.clear();
    answer({IDNO});
    ASSERT_TRUE(headless::pressEnter(dialog_)) << "Enter in the list is End, the default button";
    DispatchPending();
    EXPECT_EQ(asked_, std::vector<std::string>{texts::kAskSaveBeforeEnd});
    EXPECT_FALSE(IsWindow(dialog_)) << "Nie ends the program";
    EXPECT_TRUE(dataFiles().empty()) << "no numbered file without a save";
    ASSERT_EQ(keptFiles().size(), 1u);
    EXPECT_TRUE(LatestKeptPath().ends_with(keptFiles()[0])) << LatestKeptPath();
    EXPECT_EQ(ReadFile(LatestKeptPath()), stream());
}

TEST_F(EndQuestion, TakSavesAsSaveDataDoes) {
    receiveUnsaved();
    answer({IDYES});
    ASSERT_TRUE(headless::click(dialog_, kIdEnd));
    DispatchPending();
    EXPECT_EQ(asked_, std::vector<std::string>{texts::kAskSaveBeforeEnd});
    EXPECT_FALSE(IsWindow(dialog_));
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"ARDO000W.LOG"});
    EXPECT_EQ(dataFile("ARDO000W.LOG"), stream());
    EXPECT_TRUE(keptFiles().empty()) << "saved: nothing to keep";
}

TEST_F(EndQuestion, ASavedReceptionEndsWithoutAQuestion) {
    receiveUnsaved();
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    answer({});
    ASSERT_TRUE(headless::click(dialog_, kIdEnd));
    DispatchPending();
    EXPECT_TRUE(asked_.empty()) << "nothing unsaved: End as always";
    EXPECT_FALSE(IsWindow(dialog_));
}

#ifndef _WIN32 // SIGTERM and SIGHUP are POSIX's
TEST_F(EndQuestion, ASignalAsksNothingAndKeepsTheData) {
    receiveUnsaved();
    answer({});
    ActOnTerminationSignals();
    raise(SIGTERM);
    ASSERT_TRUE(PumpUntil([this] { return !IsWindow(dialog_); }, 5000));
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(IsWindow(dialog_));
    ASSERT_EQ(keptFiles().size(), 1u);
    EXPECT_EQ(ReadFile(dataDir_ + "/recovered/" + keptFiles()[0]), stream());
}
#endif

// A new reception over unsaved data asks nothing: they are kept, and said so
// before its port opens, so that the message keeps no byte of the line waiting.
TEST_F(EndQuestion, ANewReceptionKeepsTheUnsavedDataBeforeItsPortOpens) {
    receiveUnsaved();
    std::vector<bool> portOpenWhenTold;
    int listener = AddKeptDataListener([&portOpenWhenTold](const KeptDataReport& report) {
        if (report.event == KeptEvent::Kept)
            portOpenWhenTold.push_back(commLink.portOpen != 0);
    });
    answer({});
    headless::select(dialog_, kIdTypeList, kArdoRow);
    DispatchPending();
    RemoveKeptDataListener(listener);
    EXPECT_TRUE(asked_.empty()) << "no question";
    EXPECT_EQ(portOpenWhenTold, std::vector<bool>{false});
    EXPECT_TRUE(IsRunning(commLink.status)) << "the new reception runs";
    ASSERT_EQ(keptFiles().size(), 1u);
    EXPECT_EQ(ReadFile(dataDir_ + "/recovered/" + keptFiles()[0]), stream());
}
