// A dialog template as the dialog manager reads it from memory: a DLGTEMPLATEEX
// with the program's caption, font, dialog units and styles, and the controls
// in template order with their ids and the system's classes.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/wide.h"
#include "platform/win32/native_detail.h"

namespace nuv::win32::native {
namespace {

// Class atoms of the standard controls in a dialog template.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;
constexpr WORD kScrollBarClass = 0x0084;
constexpr WORD kComboBoxClass = 0x0085;

class TemplateWriter {
  public:
    void word(WORD w) { words_.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const std::wstring& s) {
        for (wchar_t c : s)
            word(static_cast<WORD>(c));
        word(0);
    }
    void alignToDword() {
        if (words_.size() % 2 != 0)
            word(0);
    }
    std::vector<WORD> words() && { return std::move(words_); }

  private:
    std::vector<WORD> words_;
};

DWORD dialogStyle(uint32_t style) {
    DWORD s = WS_POPUP | DS_SETFONT;
    if ((style & DLG_CAPTION) != 0)
        s |= WS_CAPTION;
    if ((style & DLG_SYSMENU) != 0)
        s |= WS_SYSMENU;
    if ((style & DLG_MODALFRAME) != 0)
        s |= DS_MODALFRAME;
    return s; // shown when the model shows it
}

WORD controlClass(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox:
        return kButtonClass;
    case ControlKind::ListBox:
        return kListBoxClass;
    case ControlKind::Edit:
        return kEditClass;
    case ControlKind::HScrollBar:
        return kScrollBarClass;
    case ControlKind::ComboBox:
        return kComboBoxClass;
    case ControlKind::Static:
    case ControlKind::BlackFrame:
        break;
    }
    return kStaticClass;
}

// The kind's own style bits. Check boxes are plain ones: the model keeps the
// check and the renderer shows it. Statics are drawn by the renderer (text, then
// the display list).
DWORD kindStyle(ControlKind kind, uint32_t style) {
    switch (kind) {
    case ControlKind::PushButton:
        return BS_PUSHBUTTON;
    case ControlKind::DefPushButton:
        return BS_DEFPUSHBUTTON;
    case ControlKind::AutoCheckBox:
    case ControlKind::CheckBox:
        return BS_CHECKBOX;
    case ControlKind::GroupBox:
        return BS_GROUPBOX;
    case ControlKind::ListBox: {
        DWORD s = LBS_NOTIFY;
        if ((style & CTL_VSCROLL) != 0)
            s |= WS_VSCROLL | LBS_DISABLENOSCROLL;
        if ((style & CTL_NOINTEGRALHT) != 0)
            s |= LBS_NOINTEGRALHEIGHT;
        return s; // rows come sorted from the model
    }
    case ControlKind::Edit: {
        DWORD s = ES_LEFT;
        if ((style & CTL_AUTOHSCROLL) != 0)
            s |= ES_AUTOHSCROLL;
        if ((style & CTL_MULTILINE) != 0)
            s |= ES_MULTILINE;
        return s;
    }
    case ControlKind::HScrollBar:
        return SBS_HORZ;
    case ControlKind::ComboBox:
        return CBS_DROPDOWNLIST | WS_VSCROLL;
    case ControlKind::BlackFrame:
        return SS_BLACKFRAME;
    case ControlKind::Static:
        break;
    }
    return SS_OWNERDRAW;
}

DWORD controlStyle(const ControlTemplate& c) {
    DWORD s = WS_CHILD | kindStyle(c.kind, c.style);
    if ((c.style & CTL_HIDDEN) == 0)
        s |= WS_VISIBLE;
    if ((c.style & CTL_DISABLED) != 0)
        s |= WS_DISABLED;
    if ((c.style & CTL_TABSTOP) != 0)
        s |= WS_TABSTOP;
    if ((c.style & CTL_GROUP) != 0)
        s |= WS_GROUP;
    if ((c.style & CTL_BORDER) != 0 && c.kind != ControlKind::Static)
        s |= WS_BORDER; // a static's border is drawn with it
    return s;
}

} // namespace

std::vector<WORD> DialogTemplateInMemory(const DialogTemplate& t) {
    TemplateWriter w;
    w.word(1);      // dlgVer
    w.word(0xFFFF); // signature: DLGTEMPLATEEX
    w.dword(0);     // helpID
    w.dword(0);     // exStyle
    w.dword(dialogStyle(t.style));
    w.word(static_cast<WORD>(t.controls.size()));
    w.word(static_cast<WORD>(t.x));
    w.word(static_cast<WORD>(t.y));
    w.word(static_cast<WORD>(t.cx));
    w.word(static_cast<WORD>(t.cy));
    w.word(0); // no menu
    w.word(0); // the dialog class
    w.text(Wide(t.caption));
    w.word(t.fontSize > 0 ? t.fontSize : 8);
    w.word(FW_NORMAL);
    w.word(MAKEWORD(FALSE, DEFAULT_CHARSET)); // italic, charset
    w.text(Wide(t.fontName != nullptr ? t.fontName : "MS Sans Serif"));
    for (const ControlTemplate& c : t.controls) {
        w.alignToDword();
        w.dword(0); // helpID
        w.dword(0); // exStyle
        w.dword(controlStyle(c));
        w.word(static_cast<WORD>(c.x));
        w.word(static_cast<WORD>(c.y));
        w.word(static_cast<WORD>(c.cx));
        w.word(static_cast<WORD>(c.cy));
        w.dword(static_cast<DWORD>(c.id));
        w.word(0xFFFF);
        w.word(controlClass(c.kind));
        w.text(Wide(c.text));
        w.word(0); // no creation data
    }
    return std::move(w).words();
}

} // namespace nuv::win32::native
