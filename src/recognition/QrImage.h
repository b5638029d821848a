#pragma once
// The picture every stage of the QR reader works on: width × height values, row after row, rows
// `stride` values apart (stride ≥ width, so a view can show part of a larger picture or rows with
// padding). The view only points at the values; they must outlive it.
#include <cstddef>
#include <cstdint>

template <class T>
struct QrView {
    const T* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // values, not bytes, from one row to the next

    constexpr QrView() = default;
    constexpr QrView(const T* p, int w, int h, std::ptrdiff_t s) : pixels(p), width(w), height(h), stride(s) {}
    // Rows back to back.
    constexpr QrView(const T* p, int w, int h) : QrView(p, w, h, w) {}

    const T* row(int y) const { return pixels + std::ptrdiff_t(y) * stride; }
    T at(int x, int y) const { return row(y)[x]; }
    // Rows back to back, so the values can be walked as one run of width × height.
    bool contiguous() const { return stride == width; }
};

// Pixels as 0xAARRGGBB.
using QrPixels = QrView<uint32_t>;
// Grey levels, or the reader's three-level comparison images (0 darker, 128 alike, 255 lighter).
using QrGrey = QrView<uint8_t>;
