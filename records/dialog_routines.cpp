/*
 * Updates controls and window positions, mostly through the main dialog handle in commLink, which
 * must be set before the status and idle calls. ShowStatusLine leaves its text with the control,
 * which repaints it, while DrawStatus paints straight onto the control's surface. CenterWindow
 * stands apart and needs only window handles.
 */
#include "records/dialog_routines.h"

#include <cstring>

#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"

namespace nuv {
namespace {

constexpr COLORREF kShadowColour = RGB(255, 255, 255);
constexpr COLORREF kErrorColour = RGB(128, 0, 0);
constexpr int kShadowOffset = 2;

} // namespace

void ShowStatusLine(const char* text) {
    SetDlgItemText(commLink.mainDialog, kIdStatusLine, text);
}

void DrawStatus(const char* text) {
    HWND dialog = commLink.mainDialog;
    // With its own text empty, the control repaints blank and no earlier message shows beneath the
    // drawn one.
    SetDlgItemText(dialog, kIdStatusLine, "");
    HWND control = GetDlgItem(dialog, kIdStatusLine);
    HDC dc = GetDC(control);
    // A null answer means the dialog uses the system font, which the device context already has
    // selected.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(dialog, WM_GETFONT, 0, LPARAM{0}));
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : HGDIOBJ{};
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    RECT client;
    GetClientRect(control, &client);
    int centre = (client.right - client.left + 1) / 2;
    int length = static_cast<int>(std::strlen(text));
    SetTextColor(dc, kShadowColour);
    TextOut(dc, centre + kShadowOffset, 0, text, length);
    SetTextColor(dc, kErrorColour);
    TextOut(dc, centre, 0, text, length);
    if (font)
        SelectObject(dc, previousFont);
    ReleaseDC(control, dc);
}

void EnableIdleControls(BOOL enable) {
    for (uint16_t id : {kIdTypeLabel, kIdTypeList, kIdSaveData, kIdEnd, kIdEditData})
        EnableControl(commLink.mainDialog, id, enable);
}

void EnableControl(HWND dialog, uint16_t id, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, id), enable);
}

void CenterWindow(HWND window, HWND reference) {
    RECT outer;
    RECT inner;
    GetWindowRect(reference ? reference : GetDesktopWindow(), &outer);
    GetWindowRect(window, &inner);
    int16_t outerWidth = static_cast<int16_t>(outer.right - outer.left);
    int16_t outerHeight = static_cast<int16_t>(outer.bottom - outer.top);
    int16_t innerWidth = static_cast<int16_t>(inner.right - inner.left);
    int16_t innerHeight = static_cast<int16_t>(inner.bottom - inner.top);
    // A reference at 100, 800 wide, and a window of 300 give 100 + 250 = 350. A window of 400 over
    // a reference of 200 at 20 gives 20 - 100 = -80, which becomes 0.
    int16_t left = static_cast<int16_t>(outer.left + (outerWidth - innerWidth) / 2);
    int16_t top = static_cast<int16_t>(outer.top + (outerHeight - innerHeight) / 2);
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    SetWindowPos(window, kNoWindow, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

} // namespace nuv
