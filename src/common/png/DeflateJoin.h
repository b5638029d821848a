#pragma once
// Joining separately compressed strips into one zlib stream.
//
// libdeflate compresses a whole buffer into a complete DEFLATE stream whose last block has the
// BFINAL bit set. To let two strips be compressed at once, the first strip's stream is walked
// block by block (symbols are decoded only as far as needed to find each block's end, nothing is
// written out) to find the final block. Its BFINAL bit is cleared and an empty stored block is
// appended after it, which byte-aligns the stream exactly as zlib's sync flush does. The second
// strip's stream then follows from the next byte, and the Adler-32 values are combined.

#include <cstddef>
#include <cstdint>

namespace png_detail {

// Walks the DEFLATE stream in data[0, n) block by block and finds its final block (the first
// block with BFINAL set): the bit position of that block's header and the bit position just past
// its end. Bit positions count from the least significant bit of data[0], in DEFLATE's order.
// Stored, fixed and dynamic Huffman blocks are walked by their structure; nothing is decoded
// into output, so what a match refers back to is not checked. Bytes after the final block are
// not looked at. False when the stream is malformed or ends before its final block does: an
// unknown block type, a stored length that does not match its complement, an over-subscribed
// Huffman code, a code-length repeat with nothing to repeat or running past the table, a code
// the block's tables do not define, a literal/length or distance symbol DEFLATE does not define,
// or a block without an end-of-block code. Reads nothing outside data[0, n).
bool FindFinalBlock(const uint8_t* data, size_t n, size_t& finalHeaderBit, size_t& endBit);

// Turns the complete DEFLATE stream in data[0, len) into a non-final part that ends on a byte
// boundary, so that another DEFLATE stream can follow it from the next byte: clears the final
// block's BFINAL bit and appends an empty stored block (as zlib's sync flush does). Returns the
// new length (at most len + 5), or 0 when FindFinalBlock refuses the stream; the buffer must have
// room for 5 more bytes.
size_t MakeNonFinal(uint8_t* data, size_t len);

// zlib's adler32_combine: the Adler-32 checksum of A followed by B, from the checksums of A and
// of B and the length of B.
uint32_t Adler32Combine(uint32_t a, uint32_t b, size_t lenB);

} // namespace png_detail
