// The Windows renderer of platform/ui: every dialog of the window model as a
// real Windows dialog built from its template, user actions as the dialog
// manager's messages, and the thread's message queue served by the loop.
#pragma once

namespace nuv::win32 {

// Installs the renderer as the current one; idempotent.
void Install();
void Uninstall();
// Brings what changed to the screen now, as the next frame would (tests).
void FlushFrame();

} // namespace nuv::win32
