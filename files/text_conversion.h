// Cleans received printer text in place so the text file holds readable text:
// table frames become TAB or spaces, control bytes and ESC pairs spaces, CR LF
// line ends stay. Every byte is replaced by exactly one byte.
#pragma once

#include <cstdint>

namespace nuv {

// Converts buffer[4 .. end-1] under the progress window. The byte after the last
// one is never read: a final CR or ESC has no partner and becomes a single space.
void ConvertText(uint8_t* buffer, uint32_t end);

// The same without the progress window (the conversion proper).
void ConvertTextBytes(uint8_t* buffer, uint32_t end, void (*step)());

} // namespace nuv
