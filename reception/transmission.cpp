#include "reception/transmission.h"

#include "files/reception_journal.h"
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

int16_t StartTransmission() {
    if (OpenForReception() < 0) {
        ++connectErrorCount;
        DrawStatus(StatusText(kStatusConnectError));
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
