// Dialog templates as data: what a dialog looks like before its procedure runs.
// Both renderers build dialogs from the same templates. Places and sizes are in
// dialog units; the dialog font's base units turn them into pixels.
#pragma once

#include <cstdint>
#include <span>

namespace nuv {

// What a control is; its look and its dialog-manager behaviour follow from it.
enum class ControlKind : uint8_t {
    PushButton,
    DefPushButton, // Enter issues its id
    AutoCheckBox,  // a click toggles the check, then notifies
    CheckBox,      // a click only notifies
    GroupBox,
    Static,     // text; alignment from the style bits
    BlackFrame, // a frame or a line, no text
    ListBox,
    Edit,
    HScrollBar,
    ComboBox,
};

// Control style bits (ours).
inline constexpr uint32_t CTL_TABSTOP = 0x0001;
inline constexpr uint32_t CTL_DISABLED = 0x0002;
inline constexpr uint32_t CTL_HIDDEN = 0x0004;
inline constexpr uint32_t CTL_CENTER = 0x0008; // static text centred
inline constexpr uint32_t CTL_RIGHT = 0x0010;  // static text right-aligned
inline constexpr uint32_t CTL_BORDER = 0x0020;
inline constexpr uint32_t CTL_VSCROLL = 0x0040;      // list: vertical scroll bar always shown
inline constexpr uint32_t CTL_NOTIFY = 0x0080;       // list: notifies its parent
inline constexpr uint32_t CTL_SORT = 0x0100;         // list: sorted
inline constexpr uint32_t CTL_NOINTEGRALHT = 0x0200; // list: no integral height
inline constexpr uint32_t CTL_GROUP = 0x0400;        // first of a group
inline constexpr uint32_t CTL_AUTOHSCROLL = 0x0800;  // edit: scrolls horizontally
inline constexpr uint32_t CTL_MULTILINE = 0x1000;    // static/edit with line breaks
inline constexpr uint32_t CTL_DROPDOWNLIST = 0x2000; // combo box

// Dialog style bits (ours).
inline constexpr uint32_t DLG_POPUP = 0x0001;
inline constexpr uint32_t DLG_CAPTION = 0x0002;
inline constexpr uint32_t DLG_SYSMENU = 0x0004; // has a close box
inline constexpr uint32_t DLG_MODALFRAME = 0x0008;
inline constexpr uint32_t DLG_VISIBLE = 0x0010; // visible when created (modal dialogs always are)

struct ControlTemplate {
    int id = -1; // -1: a control nobody addresses
    ControlKind kind = ControlKind::Static;
    const char* text = ""; // code page 1250
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
};

struct DialogTemplate {
    uint16_t number = 0;        // referenced by number, or
    const char* name = nullptr; // by name; exactly one of the two is set
    const char* caption = "";   // code page 1250
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t fontSize = 8;
    const char* fontName = "MS Sans Serif";
    uint32_t style = DLG_POPUP | DLG_CAPTION | DLG_MODALFRAME;
    std::span<const ControlTemplate> controls;
};

// A template as the program names it: a number (124) or a name ("IDD_WATCH_WINDOW").
struct TemplateRef {
    uint16_t number = 0;
    const char* name = nullptr;
    constexpr TemplateRef(int n) : number(static_cast<uint16_t>(n)) {}
    constexpr TemplateRef(const char* n) : name(n) {}
};

// The program registers its templates at start-up; the dialog functions look them up.
// A second registration of the same number or name replaces the first.
void RegisterDialogTemplates(std::span<const DialogTemplate> templates);
// nullptr when no registered template has that number or name (names without regard to case).
const DialogTemplate* FindDialogTemplate(TemplateRef ref);
// True when the template is the one ref names.
bool TemplateMatches(const DialogTemplate& t, TemplateRef ref);

// Keyboard shortcuts of dialogs (ours): a letter with modifier keys issues a
// command to the dialog, for commands no control issues.
inline constexpr uint8_t KEY_CTRL = 0x01;
inline constexpr uint8_t KEY_SHIFT = 0x02;
inline constexpr uint8_t KEY_ALT = 0x04;

struct ShortcutTemplate {
    TemplateRef dialog;
    char letter; // 'A'..'Z', matched without regard to case
    uint8_t modifiers;
    uint16_t command;
};

void RegisterDialogShortcuts(std::span<const ShortcutTemplate> shortcuts);
// The command of a dialog template's shortcut, -1 when it has none.
int FindShortcutCommand(const DialogTemplate& t, char letter, uint8_t modifiers);

} // namespace nuv
