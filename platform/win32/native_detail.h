// Inside the native side of the Windows renderer: what its files share.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/win32/native.h"

namespace nuv::win32::native {

// The system's window of a model dialog or control; nullptr when it has none.
::HWND WindowOf(Handle handle);

// The template t as CreateDialogIndirectParam takes it (a DLGTEMPLATEEX),
// aligned as the system wants it.
std::vector<WORD> DialogTemplateInMemory(const DialogTemplate& t);

// An owner-drawn static: its text as the dialog manager lays it out (unless the
// list draws it), its border, then its display list, drawn off the screen and
// copied in one piece.
void PaintStatic(const DRAWITEMSTRUCT& item, uint32_t style, bool withText, Handle control,
                 const PaintList& paint);

} // namespace nuv::win32::native
