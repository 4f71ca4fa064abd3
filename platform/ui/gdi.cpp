// Device contexts and drawing objects. A device context draws nothing itself: it
// records each operation, with the state it had (colours, pen, alignment, clip),
// into the display list of its window, which the renderer paints.
#include <cstring>
#include <map>

#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::DrawItem;
using ui::DrawKind;

namespace {

// Keeps two tables: drawing objects by handle and device contexts by number. A caller gets a
// context for a window, selects objects and sets colours on it, then draws; each drawing call
// packs the context's state into a DrawItem and appends it to the window's list, with a notice to
// the renderer. A call on a context that is released, or whose window is gone, returns zero or an
// empty value. State is copied into items, so later changes to the context leave recorded ones
// alone.
enum class ObjectKind : uint8_t { Pen, Brush, Font, Region };

// One record serves every kind: pens use colour and width, brushes colour, fonts height and face,
// regions rect.
struct GdiObject {
    ObjectKind kind = ObjectKind::Pen;
    COLORREF colour = 0;
    int width = 1;
    RECT rect{};
    int height = 0;
    std::string face;
    // Set for the built-in objects, which DeleteObject refuses and ResetDrawingObjects keeps.
    bool stock = false;
};

// Stock objects have fixed numbers; created ones follow.
constexpr HGDIOBJ kStockBase = 1;
constexpr HGDIOBJ kBlackPen = 100;
constexpr HGDIOBJ kSystemFont = 101;
constexpr HGDIOBJ kFirstCreated = 1000;

HGDIOBJ nextObject = kFirstCreated;
uint32_t nextDc = 1;

std::map<HGDIOBJ, GdiObject>& objects() {
    static std::map<HGDIOBJ, GdiObject> all;
    // The stock objects are entered on first use. They are not erased afterwards, so this runs
    // once.
    if (all.empty()) {
        auto stockBrush = [](COLORREF c) {
            return GdiObject{ObjectKind::Brush, c, 0, {}, 0, {}, true};
        };
        all[kStockBase + WHITE_BRUSH] = stockBrush(RGB(255, 255, 255));
        all[kStockBase + LTGRAY_BRUSH] = stockBrush(RGB(192, 192, 192));
        all[kStockBase + GRAY_BRUSH] = stockBrush(RGB(128, 128, 128));
        all[kStockBase + BLACK_BRUSH] = stockBrush(RGB(0, 0, 0));
        all[kBlackPen] = GdiObject{ObjectKind::Pen, RGB(0, 0, 0), 1, {}, 0, {}, true};
        all[kSystemFont] = GdiObject{ObjectKind::Font, 0, 0, {}, 8, "System", true};
    }
    return all;
}

const GdiObject* findObject(HGDIOBJ h) {
    auto it = objects().find(h);
    return it == objects().end() ? nullptr : &it->second;
}

// Numbers only count up, even across ResetDrawingObjects, so the handle of a deleted object does
// not come to mean a newer one.
HGDIOBJ create(GdiObject object) {
    HGDIOBJ h = nextObject++;
    objects()[h] = std::move(object);
    return h;
}

struct DeviceContext {
    HWND window{};
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    HPEN pen = kBlackPen;
    COLORREF penColour = RGB(0, 0, 0);
    int penWidth = 1;
    HBRUSH brush = kStockBase + WHITE_BRUSH;
    HFONT font = kSystemFont;
    POINT position{};
    bool clipped = false;
    RECT clip{};
};

std::map<uint32_t, DeviceContext>& contexts() {
    static std::map<uint32_t, DeviceContext> all;
    return all;
}

// The context when its window still exists; else nullptr (drawing on it does nothing).
DeviceContext* live(HDC dc) {
    auto it = contexts().find(dc.id);
    if (it == contexts().end() || ui::detail::Find(it->second.window) == nullptr)
        return nullptr;
    return &it->second;
}

// Copies the state common to all kinds of item. The caller adds the place and the colour, since
// that comes from the text, the pen or a brush.
DrawItem itemFrom(const DeviceContext& c, DrawKind kind) {
    DrawItem item;
    item.kind = kind;
    item.bkMode = c.bkMode;
    item.bkColour = c.bkColour;
    item.align = c.align;
    item.font = c.font;
    item.clipped = c.clipped;
    item.clip = c.clip;
    return item;
}

// Equal edges count as covered, so a rectangle covers itself.
bool covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

std::string textOf(const char* text, int length) {
    if (text == nullptr)
        return {};
    if (length < 0)
        return std::string(text);
    // Stops at the terminator or at length, whichever comes first: "abc" with length 2 gives "ab",
    // and "ab" with length 5 gives "ab". The text needs no terminator within length.
    return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

} // namespace

namespace ui::detail {

void ClearDrawing(Window& w) {
    // An empty list sends no notice, so clearing twice tells the renderer once.
    if (w.drawing.empty())
        return;
    w.drawing.clear();
    Notify(w.handle, Change::Drawing);
}

void AppendDrawing(HWND window, DrawItem item) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    // The item goes in before the notice, because the renderer expects a model that has already
    // changed.
    w->drawing.push_back(std::move(item));
    Notify(window, Change::Drawing);
}

void ResetDrawingObjects() {
    contexts().clear();
    std::erase_if(objects(), [](const auto& entry) { return !entry.second.stock; });
}

} // namespace ui::detail

HDC GetDC(HWND window) {
    if (ui::detail::Find(window) == nullptr)
        return HDC{};
    HDC dc{nextDc++};
    // Each context starts with the default state; nothing carries over from an earlier one on the
    // same window.
    contexts()[dc.id].window = window;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    // Only the context goes; what it drew stays in the window's list. A second release of the same
    // context returns 0.
    return contexts().erase(dc.id) > 0 ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* c = live(dc);
    const GdiObject* o = findObject(object);
    if (c == nullptr || o == nullptr)
        return 0;
    HGDIOBJ previous = 0;
    switch (o->kind) {
    case ObjectKind::Pen:
        previous = c->pen;
        c->pen = object;
        // Colour and width are copied, so lines keep them even after the pen is deleted. Brush and
        // font are kept as handles only.
        c->penColour = o->colour;
        c->penWidth = o->width;
        break;
    case ObjectKind::Brush:
        previous = c->brush;
        c->brush = object;
        break;
    case ObjectKind::Font:
        previous = c->font;
        c->font = object;
        break;
    case ObjectKind::Region:
        // A region replaces no handle, so the result is a region code and cannot be selected back
        // as the previous object.
        SelectClipRgn(dc, object);
        return 1; // the region kind: a simple rectangle
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = objects().find(object);
    if (it == objects().end() || it->second.stock)
        return FALSE;
    objects().erase(it);
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    // The index is offset by kStockBase: 99 gives 100, the black pen. An index that leads to no
    // object gives 0.
    HGDIOBJ h = kStockBase + which;
    return findObject(h) != nullptr ? h : 0;
}

HPEN CreatePen(int, int width, COLORREF colour) {
    // A width of 0 or less becomes 1.
    return create(GdiObject{ObjectKind::Pen, colour, width < 1 ? 1 : width, {}, 0, {}, false});
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return create(GdiObject{ObjectKind::Brush, colour, 0, {}, 0, {}, false});
}

HFONT CreateFont(int height, const char* faceName) {
    return create(
        GdiObject{ObjectKind::Font, 0, 0, {}, height, faceName != nullptr ? faceName : "", false});
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return create(
        GdiObject{ObjectKind::Region, 0, 0, RECT{left, top, right, bottom}, 0, {}, false});
}

int SelectClipRgn(HDC dc, HRGN region) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return 0;
    // Region 0 lifts the clip; the old rectangle stays in the context but is ignored while clipped
    // is false.
    if (region == 0) {
        c->clipped = false;
        return 1;
    }
    const GdiObject* o = findObject(region);
    if (o == nullptr || o->kind != ObjectKind::Region)
        return 0;
    c->clipped = true;
    c->clip = o->rect; // the context keeps a copy: the region may be deleted now
    return 2;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    DeviceContext* c = live(dc);
    // The 0 returned here equals black, so the result alone does not tell a dead context from a
    // black text colour.
    if (c == nullptr)
        return 0;
    COLORREF old = c->textColour;
    c->textColour = colour;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return 0;
    COLORREF old = c->bkColour;
    c->bkColour = colour;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return 0;
    int old = c->bkMode;
    c->bkMode = mode;
    return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return 0;
    UINT old = c->align;
    c->align = align;
    return old;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return FALSE;
    DrawItem item = itemFrom(*c, DrawKind::Text);
    item.from = POINT{x, y};
    item.colour = c->textColour;
    item.text = textOf(text, length);
    ui::detail::AppendDrawing(c->window, std::move(item));
    return TRUE;
}

// The rectangle is not changed, and the returned height is the same for every text and format.
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
    DeviceContext* c = live(dc);
    if (c == nullptr || rect == nullptr)
        return 0;
    DrawItem item = itemFrom(*c, DrawKind::TextRect);
    item.rect = *rect;
    item.colour = c->textColour;
    item.format = format;
    item.text = textOf(text, length);
    ui::detail::AppendDrawing(c->window, std::move(item));
    return ui::detail::kBaseUnitY; // one line of the dialog font
}

POINT MoveTo(HDC dc, int x, int y) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return POINT{};
    POINT old = c->position;
    c->position = POINT{x, y};
    return old;
}

BOOL LineTo(HDC dc, int x, int y) {
    DeviceContext* c = live(dc);
    if (c == nullptr)
        return FALSE;
    DrawItem item = itemFrom(*c, DrawKind::Line);
    item.from = c->position;
    item.to = POINT{x, y};
    item.colour = c->penColour;
    item.penWidth = c->penWidth;
    // The end becomes the next start: MoveTo 0,0, then LineTo 10,0 and LineTo 10,5 record two
    // joined lines.
    c->position = item.to;
    ui::detail::AppendDrawing(c->window, std::move(item));
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* c = live(dc);
    const GdiObject* b = findObject(brush);
    if (c == nullptr || rect == nullptr || b == nullptr || b->kind != ObjectKind::Brush)
        return 0;
    DrawItem item = itemFrom(*c, DrawKind::Fill);
    item.rect = *rect;
    // The colour comes from the brush passed in, not the selected one, and is copied, so the brush
    // may be deleted after the call.
    item.colour = b->colour;
    // A fill over the whole window hides all drawn before: the list keeps only what shows,
    // so a control redrawn at every paint does not grow.
    RECT client;
    GetClientRect(c->window, &client);
    RECT visible = c->clipped ? c->clip : client;
    // Both tests are needed: with a 200 by 100 client area and a clip 50 wide, a full fill shows
    // only in the clip, so the older items must stay. The list is emptied directly, not through
    // ClearDrawing, so the renderer hears once, after the fill is in.
    if (covers(*rect, client) && covers(visible, client))
        if (ui::detail::Window* w = ui::detail::Find(c->window))
            w->drawing.clear();
    ui::detail::AppendDrawing(c->window, std::move(item));
    return 1;
}

} // namespace nuv
