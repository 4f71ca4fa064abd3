// Basic types shared by the platform services and the program logic:
// window handles, message words and the message codes that cross layers.
#pragma once

#include <cstdint>

namespace nuv {

// A window handle is a small typed number, never a pointer. 0 is "no window".
// Numbers are not reused within a run, so asking about a destroyed window is safe.
struct HWND {
    uint32_t id = 0;
    constexpr explicit operator bool() const { return id != 0; }
    friend constexpr bool operator==(HWND, HWND) = default;
};
inline constexpr HWND kNoWindow{};

using UINT = uint16_t;
using WPARAM = uint16_t;
using LPARAM = intptr_t; // wide enough for a pointer: creation parameters carry one
using LRESULT = intptr_t;
using BOOL = int16_t;
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline constexpr uint16_t LOWORD(LPARAM l) {
    return static_cast<uint16_t>(l & 0xFFFF);
}
inline constexpr uint16_t HIWORD(LPARAM l) {
    return static_cast<uint16_t>((l >> 16) & 0xFFFF);
}
inline constexpr LPARAM MAKELPARAM(uint16_t lo, uint16_t hi) {
    return static_cast<LPARAM>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}

// Message codes.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_COMMNOTIFY = 0x0044;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_HSCROLL = 0x0114;

// Notification bits of WM_COMMNOTIFY (low word of lParam); wParam is the port identifier.
inline constexpr uint16_t CN_RECEIVE = 0x0001;
inline constexpr uint16_t CN_TRANSMIT = 0x0002;
inline constexpr uint16_t CN_EVENT = 0x0004;

} // namespace nuv
