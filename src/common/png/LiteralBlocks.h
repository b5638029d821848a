#pragma once
// DEFLATE blocks of literals only, for filtered rows of photo-like content.
//
// After PNG filtering, a photo leaves fine noise behind: back-references are rare and short, so a
// match finder spends most of the encoding time to save almost nothing, and often loses to plain
// entropy coding of the residual bytes. Here each piece of up to kLiteralBlockBytes gets its own
// dynamic Huffman code over the 256 byte values (length-limited to 15 bits) and is written without
// any match, or as stored blocks when that would be smaller. The output is an ordinary DEFLATE
// stream piece that any inflater reads.
#include <cstddef>
#include <cstdint>

struct libdeflate_compressor;

namespace png_detail {

// Input bytes coded with one Huffman code.
constexpr size_t kLiteralBlockBytes = 256 * 1024;

// Room WriteLiteralBlocks may use for `len` input bytes (including its 8 bytes of write slack).
size_t LiteralBlocksBound(size_t len);

// Writes data[0, len) as literal-only blocks at out, which starts on a byte boundary and holds
// LiteralBlocksBound(len) bytes. With `final`, the last block has BFINAL set and the stream ends
// padded to a byte; otherwise an empty stored block follows (as zlib's sync flush writes), so the
// piece ends on a byte boundary and the next DEFLATE stream piece can follow it. Returns the
// number of bytes written.
size_t WriteLiteralBlocks(const uint8_t* data, size_t len, bool final, uint8_t* out);

// Bytes of a band looked at to choose its coding.
constexpr size_t kSampleBytes = 16 * 1024;

// Whether literal-only coding suits a band of filtered rows (len bytes, rows of rowBytes): judged
// on a sample of about kSampleBytes whole rows from its middle. When the sample's entropy is high
// and `sampler` (libdeflate's fastest level; its output goes to `out`, which holds
// libdeflate_deflate_compress_bound(kSampleBytes) bytes, `cap`) does not make it clearly smaller
// than literal-only coding would, matches are not worth looking for. Low-entropy bands (flat areas,
// text) are never coded as literals.
bool PrefersLiterals(const uint8_t* band, size_t len, size_t rowBytes, libdeflate_compressor* sampler, uint8_t* out,
                     size_t cap);

// Byte counts of data[0, len) in hist[256].
void CountBytes(const uint8_t* data, size_t len, uint32_t hist[256]);

// Order-0 entropy of a byte histogram over `total` bytes, in bytes: about what literal-only
// coding makes of them, without the code tables.
double EntropyBytes(const uint32_t hist[256], size_t total);

} // namespace png_detail
