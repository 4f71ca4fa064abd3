// GDI painting of the owner-drawn statics: the control's text, then the display
// list the program drew into it, into a bitmap first so a chart repainted at
// every step does not flicker.
#include <string>

#include "platform/text/wide.h"
#include "platform/win32/native_detail.h"

namespace nuv::win32::native {

namespace {

// Centre is tested first, so a style with both the centre and the right bit is centred; with
// neither bit the text goes left.
UINT staticAlignment(uint32_t style) {
    if ((style & CTL_CENTER) != 0)
        return DT_CENTER;
    if ((style & CTL_RIGHT) != 0)
        return DT_RIGHT;
    return DT_LEFT;
}

class GdiPainter final : public Painter {
  public:
    explicit GdiPainter(HDC dc) : dc_(dc) {}

    // IntersectClipRect can only narrow the current region, so the old clip is dropped first.
    // Without that, a box from 0 to 50 followed by one from 60 to 100 would leave nothing to draw
    // in. A null box leaves the context unclipped.
    void clip(const Box* box) override {
        SelectClipRgn(dc_, nullptr);
        if (box != nullptr)
            IntersectClipRect(dc_, box->left, box->top, box->right, box->bottom);
    }

    void text(int x, int y, std::string_view text, uint32_t colour, uint32_t background,
              bool opaque, unsigned align) override {
        colours(colour, background, opaque);
        SetTextAlign(dc_, align);
        std::wstring wide = Wide(text);
        // The count is in wide characters, so it comes from the converted string and not from the
        // incoming text.
        TextOutW(dc_, x, y, wide.c_str(), static_cast<int>(wide.size()));
    }

    void line(int x1, int y1, int x2, int y2, uint32_t colour, int width) override {
        // A width of zero or less draws as one pixel. LineTo leaves out the end point: 0,0 to 10,0
        // paints x from 0 to 9.
        HPEN pen = CreatePen(PS_SOLID, width > 0 ? width : 1, colour);
        HGDIOBJ old = SelectObject(dc_, pen);
        MoveToEx(dc_, x1, y1, nullptr);
        LineTo(dc_, x2, y2);
        // The pen must be out of the context before it is deleted.
        SelectObject(dc_, old);
        DeleteObject(pen);
    }

    void fill(const Box& box, uint32_t colour) override {
        RECT r{box.left, box.top, box.right, box.bottom};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
    }

    // Lines wrap unless the format asks for one line, as the program's DrawText does.
    void textInBox(const Box& box, std::string_view text, uint32_t colour, uint32_t background,
                   bool opaque, unsigned format) override {
        colours(colour, background, opaque);
        RECT r{box.left, box.top, box.right, box.bottom};
        UINT f = format;
        if ((f & DT_SINGLELINE) == 0)
            f |= DT_WORDBREAK;
        std::wstring wide = Wide(text);
        DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &r, f);
    }

  private:
    // Sets all three values before each text, because they stay in the context and would otherwise
    // carry over from the item before.
    void colours(uint32_t colour, uint32_t background, bool opaque) {
        SetTextColor(dc_, colour);
        SetBkColor(dc_, background);
        SetBkMode(dc_, opaque ? OPAQUE : TRANSPARENT);
    }
    HDC dc_;
};

std::wstring textOf(HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    // One extra place holds the terminator, then the string is cut to the count really copied:
    // "abc" needs a buffer of 4 and ends at 3. A failed read gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void paintText(HDC dc, HWND hwnd, RECT area, uint32_t style) {
    std::wstring text = textOf(hwnd);
    if (text.empty())
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Whole lines only, wrapped at words, as a static of the dialog manager shows them.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              staticAlignment(style) | DT_WORDBREAK | DT_EDITCONTROL);
}

} // namespace

void PaintStatic(const DRAWITEMSTRUCT& item, uint32_t style, bool withText, Handle control,
                 const PaintList& paint) {
    // The bitmap starts at 0, 0 whatever the item's position, so text and display list use
    // coordinates relative to the control; only the final copy adds the item's left and top.
    RECT area = item.rcItem;
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return;
    HDC dc = CreateCompatibleDC(item.hDC);
    // Made from the item's context, because a new memory context holds a monochrome bitmap and
    // would give another one.
    HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    // A control without a font of its own keeps the context's default one, and then there is
    // nothing to put back.
    HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT local{0, 0, width, height};
    FillRect(dc, &local, GetSysColorBrush(COLOR_BTNFACE));
    if ((style & CTL_BORDER) != 0)
        FrameRect(dc, &local, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Text goes down before the display list, so the list can cover it.
    if (withText)
        paintText(dc, item.hwndItem, local, style);
    if (paint) {
        GdiPainter painter(dc);
        paint(control, painter);
        SelectClipRgn(dc, nullptr);
    }
    BitBlt(item.hDC, area.left, area.top, width, height, dc, 0, 0, SRCCOPY);
    // The font belongs to the control and is only deselected; the bitmap is ours and must be
    // deselected before it is deleted.
    if (oldFont != nullptr)
        SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace nuv::win32::native
