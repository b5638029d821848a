#pragma once
// New rasters for the image operations. A 4K picture is 33 MB: fresh memory is paged in on first
// touch, one fault per 4 KiB page, and on a virtual machine those faults cost more than a simple
// pass over the pixels. Large rasters (4 MiB and up) are asked for in huge pages (2 MiB) where the
// system allows it, and start transparent without being filled: fresh pages are zero.
#include "common/Raster.h"

// A width × height raster of transparent black; empty when the size is not positive, beyond
// kMaxImagePixels, or the memory cannot be had.
Raster freshRaster(int width, int height);

// A private copy of `src` in a fresh raster (empty when it cannot be allocated).
Raster copyRaster(const Raster& src);

// The width × height window of `src` whose top-left is at (x, y) of `src` (either may be
// negative); what lies outside `src` is transparent. The same pixels as CropRaster.
Raster windowOf(const Raster& src, int x, int y, int width, int height);
