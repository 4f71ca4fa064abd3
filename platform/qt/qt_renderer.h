// The Qt 6 Widgets renderer of platform/ui: every dialog of the window model as
// real widgets, user actions as the dialog manager's messages, and Qt's event loop
// as the loop's wait. Needs a QApplication.
#pragma once

#include <QFont>
#include <QWidget>

#include "platform/ui/model.h"

namespace nuv::qt {

// Installs the renderer as the current one (a QApplication must exist); idempotent.
// Watches the reactor's descriptor from Qt's loop.
void Install();
// Deletes every widget and stops watching; the model keeps its windows.
void Uninstall();

// Brings every changed window to the screen now instead of at the next frame
// (tests and screenshots).
void FlushFrame();
// Frames shown since Install (each brings all windows changed meanwhile).
int FramesShown();

// The top-level widget of a dialog, the widget of a control; nullptr when it has none.
QWidget* WidgetOf(HWND window);
// The font of a dialog built from the template, and its base units in pixels.
QFont DialogFont(const DialogTemplate& dialog);
QSize BaseUnits(const QFont& font);

} // namespace nuv::qt
