#include "platform/qt/widgets.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "platform/qt/text.h"

namespace nuv::qt {

namespace {

// A COLORREF has red in its lowest byte, so 0x0000FF is red; passing it to QColor as a plain
// number would swap red and blue.
QColor colourOf(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A RECT's right and bottom lie outside it, as the drawing functions take it.
QRect rectOf(const RECT& r) {
    // This QRect constructor takes both corners as inside, hence the -1: left 10 and right 20 give
    // pixels 10 to 19, a width of 10.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Centring is tested first, so it wins when a style has both bits.
Qt::Alignment staticAlignment(uint32_t style) {
    if ((style & CTL_CENTER) != 0)
        return Qt::AlignHCenter;
    if ((style & CTL_RIGHT) != 0)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

// The text wrapped at word boundaries (inside a word only when it is wider than
// the control), top down, and only the lines that fit whole: a line cut in half
// would show parts of letters.
void paintWrappedText(QPainter& painter, const QRect& area, const QString& text,
                      Qt::Alignment alignment) {
    // Lines are measured in the painter's font, so the caller must have set it before.
    QTextLayout layout(text, painter.font());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int fitting = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        // The first line is kept even when it is too high, so a low control still shows something.
        // With a height of 40 and lines of 16, two lines end at 32 and the third would end at 48,
        // so it stops there.
        if (fitting > 0 && y + line.height() > area.height())
            break;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++fitting;
    }
    layout.endLayout();
    // The line that did not fit is already part of the layout, so the loop counts the fitting
    // lines and not the layout's own.
    for (int i = 0; i < fitting; ++i)
        layout.lineAt(i).draw(&painter, area.topLeft());
}

void paintTextOut(QPainter& painter, const ui::DrawItem& item) {
    QFontMetrics metrics(painter.font());
    QString text = ToQt(item.text);
    int width = metrics.horizontalAdvance(text);
    int x = item.from.x;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE below contains the TA_BOTTOM bit. Each
    // wider value is therefore compared whole and first; testing the single bit first would treat
    // centred text as right-aligned.
    if ((item.align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if ((item.align & TA_RIGHT) != 0)
        x -= width;
    // Qt draws text from its baseline, while the default alignment gives the top of the text, so
    // the ascent is added. For bottom alignment the descent is taken off instead.
    int baseline = item.from.y + metrics.ascent();
    if ((item.align & TA_BASELINE) == TA_BASELINE)
        baseline = item.from.y;
    else if ((item.align & TA_BOTTOM) != 0)
        baseline = item.from.y - metrics.descent();
    // The background goes down before the text, as wide as the text and one font height high, from
    // the ascent above the baseline.
    if (item.bkMode == OPAQUE)
        painter.fillRect(QRect(x, baseline - metrics.ascent(), width, metrics.height()),
                         colourOf(item.bkColour));
    painter.setPen(colourOf(item.colour));
    painter.drawText(QPoint(x, baseline), text);
}

// DrawText: horizontal alignment always; vertical only on a single line, as the
// dialog manager's DrawText does.
void paintTextRect(QPainter& painter, const ui::DrawItem& item) {
    int flags = Qt::AlignLeft;
    if ((item.format & DT_CENTER) != 0)
        flags = Qt::AlignHCenter;
    else if ((item.format & DT_RIGHT) != 0)
        flags = Qt::AlignRight;
    if ((item.format & DT_SINGLELINE) != 0) {
        if ((item.format & DT_VCENTER) != 0)
            flags |= Qt::AlignVCenter;
        else if ((item.format & DT_BOTTOM) != 0)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        // Text of several lines starts at the top and wraps at words; DT_VCENTER and DT_BOTTOM
        // have no effect here.
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    }
    QRect area = rectOf(item.rect);
    QString text = ToQt(item.text);
    // Only the area the text takes up is filled, not the whole rectangle, so it is measured with
    // the same flags as the drawing below.
    if (item.bkMode == OPAQUE)
        painter.fillRect(painter.boundingRect(area, flags, text), colourOf(item.bkColour));
    painter.setPen(colourOf(item.colour));
    painter.drawText(area, flags, text);
}

} // namespace

void PaintDrawItem(QPainter& painter, const ui::DrawItem& item, const QFont& font) {
    // Font, clip and pen are put back at the end, so one item's clip cannot cut off the next item
    // in the list.
    painter.save();
    // The text helpers take their metrics from the painter's font, so it has to be set before they
    // run.
    painter.setFont(font);
    if (item.clipped)
        painter.setClipRect(rectOf(item.clip));
    switch (item.kind) {
    case ui::DrawKind::Text:
        paintTextOut(painter, item);
        break;
    case ui::DrawKind::Line: {
        QPen pen(colourOf(item.colour));
        // A width of zero or less is drawn one pixel wide.
        pen.setWidth(item.penWidth > 0 ? item.penWidth : 1);
        painter.setPen(pen);
        painter.drawLine(QPoint(item.from.x, item.from.y), QPoint(item.to.x, item.to.y));
        break;
    }
    case ui::DrawKind::Fill:
        painter.fillRect(rectOf(item.rect), colourOf(item.colour));
        break;
    case ui::DrawKind::TextRect:
        paintTextRect(painter, item);
        break;
    }
    painter.restore();
}

// ---- DialogWindow ---------------------------------------------------------------------

DialogWindow::DialogWindow(HWND dialog, QWidget* owner, bool closeBox, const ControlEvents& events)
    : QWidget(owner, Qt::Dialog), handle_(dialog), events_(events) {
    // CustomizeWindowHint turns off the default title bar buttons, so the close button appears
    // only when closeBox asks for it.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The model decides: a dialog's close box is IDCANCEL, which may or may not close it.
    event->ignore();
    events_.closeBox(handle_);
}

// ---- StaticWidget ----------------------------------------------------------------------

namespace {

// A frame's sides as filled bands one pixel wide: at a screen scale of 1.25 or
// 1.5 a drawn line of one pixel can fall between the device pixels, and a frame
// one or two pixels high (a separator) is all line.
void paintFrame(QPainter& painter, QRect r) {
    const QColor black(Qt::black);
    if (r.width() <= 2 || r.height() <= 2) {
        painter.fillRect(r, black);
        return;
    }
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), black);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), black);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), black);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), black);
}

} // namespace

StaticWidget::StaticWidget(HWND control, ControlKind kind, uint32_t style, QWidget* parent)
    : QWidget(parent), handle_(control), kind_(kind), style_(style) {
    // Mouse events pass through to what lies beneath, so a static control never takes a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StaticWidget::show(const ui::WindowState& state) {
    QString text = StaticText(state.text);
    // Display lists are not compared: a repaint is skipped only when the text is the same and
    // there is no drawing before or after. A drawing that has just become empty still repaints,
    // which erases the old one.
    if (text == text_ && drawing_.empty() && state.drawing.empty())
        return;
    text_ = text;
    drawing_ = state.drawing;
    update();
}

void StaticWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ++paintCount_;
    if (kind_ == ControlKind::BlackFrame) {
        paintFrame(painter, rect());
        return;
    }
    if ((style_ & CTL_BORDER) != 0)
        paintFrame(painter, rect());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    if (!text_.isEmpty())
        paintWrappedText(painter, rect(), text_, staticAlignment(style_));
    for (const ui::DrawItem& item : drawing_)
        PaintDrawItem(painter, item, font());
    paintedText_ = text_;
    paintedItems_ = drawing_.size();
}

// ---- ListBoxWidget ---------------------------------------------------------------------

ListBoxWidget::ListBoxWidget(HWND control, uint32_t style, QWidget* parent,
                             const ControlEvents& events)
    : QListWidget(parent), handle_(control), events_(events) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy((style & CTL_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAsNeeded);
    setFrameShape((style & CTL_BORDER) != 0 ? QFrame::Box : QFrame::NoFrame);
    setUniformItemSizes(true);
    // This signal comes for mouse, keys and the model's own changes alike; userChanged sorts them
    // out.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) { userChanged(row); });
}

void ListBoxWidget::userChanged(int row) {
    // Row -1 means that no row is current, as after clear(), and is no choice.
    if (showing_ || row < 0)
        return;
    pressChangedRow_ = true;
    events_.listSelect(handle_, row);
}

void ListBoxWidget::mousePressEvent(QMouseEvent* event) {
    // The base class may move the current row during the press, which calls userChanged and sets
    // the flag. The flag is cleared before and read after, so one press reports a selection once,
    // not twice.
    pressChangedRow_ = false;
    QListWidget::mousePressEvent(event);
    // A press on the row already chosen chooses it again, as the dialog manager's list does.
    int row = indexAt(event->position().toPoint()).row();
    if (!pressChangedRow_ && row >= 0 && event->button() == Qt::LeftButton)
        events_.listSelect(handle_, row);
}

// Qt makes the first row current when a list without one gets the focus; that is
// no choice of the user's.
void ListBoxWidget::focusInEvent(QFocusEvent* event) {
    // The earlier value is restored rather than false, in case focus arrives while show() is
    // running.
    bool wasShowing = showing_;
    showing_ = true;
    QListWidget::focusInEvent(event);
    showing_ = wasShowing;
}

int ListBoxWidget::rowHeight() const {
    return fontMetrics().height();
}

// The rows are of the dialog's font (a style may give item views another), and
// the height the nearest whole number of them: the template's height was made
// for the dialog manager's thinner frame.
void ListBoxWidget::fitWholeRows() {
    // The font comes first because rowHeight measures it. Rows get their height when show() adds
    // them, so this belongs before the list is filled.
    if (parentWidget() != nullptr)
        setFont(parentWidget()->font());
    int frame = 2 * frameWidth();
    int row = rowHeight();
    // Adding half a row rounds to the nearest count. A height of 100 with a frame of 2 and rows of
    // 16 gives 106 / 16 = 6 rows, and a new height of 98. At least one row is kept.
    int rows = std::max(1, (height() - frame + row / 2) / row);
    resize(width(), rows * row + frame);
}

void ListBoxWidget::show(const ui::WindowState& state) {
    showing_ = true;
    bool same = count() == static_cast<int>(state.rows.size());
    // Rows are rebuilt only when their number or a text differs, so an unchanged list is not
    // cleared at each update.
    for (int i = 0; same && i < count(); ++i)
        same = item(i)->text() == ToQt(state.rows[static_cast<size_t>(i)]);
    if (!same) {
        clear();
        for (const std::string& row : state.rows) {
            addItem(ToQt(row));
            item(count() - 1)->setSizeHint(QSize(0, rowHeight()));
        }
    }
    if (state.selection < 0) {
        // Current row and selection are separate in Qt, so both are cleared here, and below a
        // current row that is not selected is set again.
        setCurrentRow(-1);
        clearSelection();
    } else if (currentRow() != state.selection || !item(state.selection)->isSelected()) {
        setCurrentRow(state.selection);
    }
    showing_ = false;
}

// ---- ScrollBarWidget -------------------------------------------------------------------

ScrollBarWidget::ScrollBarWidget(HWND control, QWidget* parent, const ControlEvents& events)
    : QScrollBar(Qt::Horizontal, parent), handle_(control), events_(events) {
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int a) { action(a); });
    // The end of a drag is reported as a final position, after the SB_THUMBTRACK codes sent on the
    // way.
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this] { events_.hscroll(handle_, SB_THUMBPOSITION, sliderPosition()); });
}

void ScrollBarWidget::action(int sliderAction) {
    // Changes made by show() are not reported.
    if (showing_)
        return;
    WPARAM code = SB_ENDSCROLL;
    switch (sliderAction) {
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        // Dragging tracks; a move without the thumb held (the wheel) is a position.
        events_.hscroll(handle_, isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION,
                        sliderPosition());
        return;
    default:
        return;
    }
    // The thumb stays where the model has it until the model moves it.
    setSliderPosition(modelPos_);
    events_.hscroll(handle_, code, 0);
}

void ScrollBarWidget::show(const ui::WindowState& state) {
    showing_ = true;
    // The model's limits may come in either order.
    int low = std::min(state.scrollMin, state.scrollMax);
    int high = std::max(state.scrollMin, state.scrollMax);
    if (minimum() != low || maximum() != high) {
        setRange(low, high);
        // A page is a twentieth of the range but at least 1: 0 to 100 gives 5, 0 to 10 gives 1.
        setPageStep(std::max(1, (high - low) / 20));
    }
    modelPos_ = state.scrollPos;
    // While the user holds the thumb, the model's position is only remembered, so the thumb is not
    // pulled from under the mouse.
    if (!isSliderDown() && value() != modelPos_)
        setValue(modelPos_);
    showing_ = false;
}

} // namespace nuv::qt
