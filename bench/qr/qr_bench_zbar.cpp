/*
 * Turns a 32-bit picture into grey, has zbar scan it for QR codes only and returns the first
 * symbol's text; compiled only where HAVE_ZBAR is defined.
 */
#ifdef HAVE_ZBAR
#include <zbar.h>

using namespace zbar;

#include <cstdint>
#include <string>
#include <vector>

// zbar takes 8-bit grey; the conversion is part of what a caller pays.
bool ZbarRead(const uint32_t* p, int width, int height, std::string* out)
{
    thread_local std::vector<uint8_t> grey;
    grey.resize(size_t(width) * size_t(height));
    // The weights add up to 1000, so white stays 255 and pure red gives 76245 / 1000 = 76.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t((299 * ((p[i] >> 16) & 255) + 587 * ((p[i] >> 8) & 255) + 114 * (p[i] & 255)) / 1000);
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Everything is switched off first, since the reverse order would disable QR again.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(width), unsigned(height));
    // With no cleanup handler grey keeps its memory, so it must outlive the image.
    zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    bool ok = false;
    if (zbar_scan_image(scanner, image) > 0) {
        if (const zbar_symbol_t* sym = zbar_image_first_symbol(image)) {
            out->assign(zbar_symbol_get_data(sym), zbar_symbol_get_data_length(sym));
            ok = true;
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return ok;
}
#endif
