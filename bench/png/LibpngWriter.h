#pragma once
// libpng writing a raster as RGB from its B, G, R, A memory order, the way a screenshot tool
// does: the reference the PNG measurements compare with, and the maker of their libpng files.
#include "common/Raster.h"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libpngwriter {

struct ByteSink {
    std::vector<uint8_t> bytes;
};

inline void SinkWrite(png_structp png, png_bytep data, png_size_t n)
{
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}

inline void SinkFlush(png_structp) {}

// Writes the file into `sink` (its memory kept, as a tool writing many files keeps it) at zlib
// `level`; `filters` 0 keeps libpng's adaptive filter choice. The file's size, 0 on failure.
inline size_t Encode(const Raster& r, int level, int filters, ByteSink& sink)
{
    sink.bytes.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, SinkWrite, SinkFlush);
    png_set_IHDR(png, info, png_uint_32(r.width()), png_uint_32(r.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    if (filters)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    for (int y = 0; y < r.height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(r.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.bytes.size();
}

} // namespace libpngwriter
