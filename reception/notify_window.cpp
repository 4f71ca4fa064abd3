#include "reception/notify_window.h"

#include "files/output_files.h"
#include "files/reception_journal.h"
#include "platform/ui/ui.h"
#include "reception/ardo_receiver.h"
#include "reception/calibration_receiver.h"
#include "reception/kv146_receiver.h"
#include "reception/kv318_receiver.h"
#include "reception/receiver_frame.h"
#include "records/records.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

enum class OnFinish { SaveLogAndReport, Report, Break };

struct Dispatch {
    uint16_t transferType;
    Receiver receiver;
    OnFinish onFinish;
};

constexpr Dispatch kDispatch[] = {
    {kTypeKv318, ReceiveKv318, OnFinish::SaveLogAndReport},
    {kTypeKv146, ReceiveKv146, OnFinish::SaveLogAndReport},
    {kTypeArdo, ReceiveArdo, OnFinish::Report},
    {kTypeCalibration, ReceiveCalibration, OnFinish::Break},
};

// Once a receiver has finished, later notifications of the same transmission
// (queued before the main dialog ended it) call no receiver and save nothing:
// the bytes after the end stay in the port, and there is one log per transmission.
bool receptionFinished = false;
// Outlives the window: set when a transmission ends on a full buffer and kept until the next
// CreateNotifyWindow.
uint16_t testsCutOff = 0;

uint16_t testsLeft(uint16_t transferType) {
    if (transferType == kTypeKv318)
        return Kv318TestsLeft();
    return transferType == kTypeKv146 ? Kv146TestsLeft() : 0;
}

const Dispatch* dispatchFor(uint16_t transferType) {
    for (const Dispatch& row : kDispatch) {
        if (row.transferType == transferType)
            return &row;
    }
    return nullptr;
}

// Posted rather than sent, so the current notification is handled to its end before the main
// dialog acts on the command.
void postToMainDialog(uint16_t command) {
    PostMessage(commLink.mainDialog, WM_COMMAND, command, 0);
}

void finish(OnFinish onFinish) {
    receptionFinished = true;
    if (commLink.receivedCount >= kTransferBufferSize)
        testsCutOff = testsLeft(commLink.transferType);
    if (onFinish == OnFinish::SaveLogAndReport) {
        EndReceptionJournal(); // on the disk before any save of its bytes starts
        SaveTransferLog();
    }
    if (onFinish == OnFinish::Break || commLink.status != kStatusIdle)
        postToMainDialog(kIdBreak);
    else
        postToMainDialog(kCmdTransmissionEnded);
}

// Event characters that came in together are handed over one at a time within
// this notification, each as its own notification would have it: the count is
// lowered, then the receiver reads the character first. A burst of tests then
// costs one turn of the loop; it is bounded by what the driver already holds.
LRESULT onCommNotify(uint16_t bits) {
    for (; bits != 0; bits = TakeHeldEvent()) {
        if (bits & CN_EVENT) {
            if (GetEventMask(EV_RXFLAG) & EV_RXFLAG)
                --streamHeader.testCount;
        }
        if (!(bits & CN_RECEIVE) || receptionFinished)
            return 0;
        const Dispatch* row = dispatchFor(commLink.transferType);
        if (row == nullptr)
            return 0;
        int16_t result = row->receiver();
        JournalNewBytes(); // once per call, never per byte
        if (result == 0) {
            finish(row->onFinish);
            return 0;
        }
    }
    return 0;
}

} // namespace

uint16_t TestsCutOff() {
    return testsCutOff;
}

LRESULT NotifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMNOTIFY && static_cast<int16_t>(wParam) == commLink.portId)
        return onCommNotify(LOWORD(lParam));
    return DefWindowProc(window, message, wParam, lParam);
}

HWND CreateNotifyWindow() {
    RegisterClass(commLink.notifyClassName, NotifyWindowProc); // fails after the first: fine
    receptionFinished = false;
    testsCutOff = 0;
    commLink.notifyWindow =
        CreateWindow(commLink.notifyClassName, texts::kNotifyWindowTitle,
                     WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                     0, 0, 0, 0, kNoWindow);
    return commLink.notifyWindow;
}

// The handle is cleared afterwards, so a second call does nothing.
void DestroyNotifyWindow() {
    if (!commLink.notifyWindow)
        return;
    DestroyWindow(commLink.notifyWindow);
    commLink.notifyWindow = kNoWindow;
}

} // namespace nuv
