/*
 * Decides whether the root window's pixels have the one layout the grabs read, and copies such
 * pixels with the top byte set to 0xFF. CopyOpaque does no layout check itself, so
 * UsualScreenPixels has to succeed first.
 */
#include "platform/quick/ScreenPixels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool UsualScreenPixels(const xcb_setup_t* setup, const xcb_screen_t* screen, int& bitsPerPixel)
{
    bitsPerPixel = 0;
    // Pixel size belongs to the depth, not the visual, so it is looked up first; it stays 0 when
    // no format matches.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth)
            bitsPerPixel = it.data->bits_per_pixel;
    for (auto di = xcb_screen_allowed_depths_iterator(screen); di.rem; xcb_depth_next(&di))
        for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
            if (vi.data->visual_id == screen->root_visual)
                return bitsPerPixel == 32 && vi.data->red_mask == 0xFF0000 && vi.data->green_mask == 0xFF00 &&
                       vi.data->blue_mask == 0xFF && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return false;
}

void CopyOpaque(const uint32_t* __restrict in, uint32_t* __restrict out, size_t n)
{
    size_t x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // Eight pixels a round, with unaligned access allowed. For n = 19, two rounds copy 16 and the
    // plain loop the last 3.
    for (; x + 8 <= n; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(a, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_or_si128(b, alpha));
    }
#endif
    for (; x < n; ++x)
        out[x] = in[x] | 0xFF000000u;
}
