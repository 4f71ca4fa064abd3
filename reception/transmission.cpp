#include "reception/transmission.h"

#include "files/reception_journal.h"
#include "platform/text/cp1250.h"
#include "platform/ui/ui.h"
#include "reception/notify_window.h"
#include "records/dialog_routines.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

uint32_t connectErrorCount = 0;

} // namespace

void ShowConnectError() {
    ++connectErrorCount;
    DrawStatus(StatusText(kStatusConnectError));
    // The driver's reason names the device and what to do about it; host
    // paths in it are UTF-8, the box shows code page 1250.
    if (!PortFailureReason().empty())
        ShowError(Utf8ToCp1250(PortFailureReason()).c_str());
}

int16_t StartTransmission() {
    // The buffer's data that no save holds go to the recovered folder before
    // the new reception takes the buffer, and before the port opens: the
    // message about them must not keep the port's bytes waiting.
    LetGoOfUnsavedReception();
    if (OpenForReception() < 0) {
        ShowConnectError();
        return 0;
    }
    EnableIdleControls(0);
    commLink.status = kStatusActive;
    CreateNotifyWindow();
    commLink.receivedCount = 0;
    return 1;
}

void EndTransmission() {
    SetWindowText(commLink.mainDialog, commLink.plainTitle);
    ClosePort();
    EndReceptionJournal();
    commLink.status = kStatusIdle;
    EnableIdleControls(1);
    DestroyNotifyWindow();
}

uint32_t ConnectErrorCount() {
    return connectErrorCount;
}

} // namespace nuv
