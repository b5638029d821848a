#pragma once
// Screen pixels as the X server hands them out, shared by the full program's grabs and the
// launcher's one-shot grab.
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

// Whether the screen's pixels come as 32-bit little-endian 0x00RRGGBB words, the one layout the
// grabs read. `bitsPerPixel` receives what the root depth uses (for messages).
bool UsualScreenPixels(const xcb_setup_t* setup, const xcb_screen_t* screen, int& bitsPerPixel);

// Copies n screen words, making them opaque (the top byte is padding).
void CopyOpaque(const uint32_t* __restrict in, uint32_t* __restrict out, size_t n);
