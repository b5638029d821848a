"""When a PNG file is whole, for the benchmarks that time a program writing one.

A program may create its file long before it has written it (flameshot creates the file, then
encodes into it), so "the name appeared" is not "the capture is saved". A file counts as complete
when it ends with the IEND chunk; after the timing, check() reads it whole: every chunk's CRC, the
image data inflated to exactly the size the header announces.

    import pngdone
    pngdone.complete(path)   -> True when the file ends with IEND (cheap: reads 12 bytes)
    pngdone.check(path)      -> None when it decodes, else what is wrong
    python3 pngdone.py FILE...  exits 0 when one of the files is complete
"""
import os
import struct
import zlib

IEND = b"\x00\x00\x00\x00IEND\xaeB`\x82"


def complete(path):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            if f.tell() < 57:  # signature, IHDR, one IDAT, IEND
                return False
            f.seek(-12, os.SEEK_END)
            return f.read(12) == IEND
    except OSError:
        return False


def check(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    pos, idat, header = 8, [], None
    while pos + 12 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc = data[pos + 8 + n:pos + 12 + n]
        if len(crc) != 4 or struct.unpack(">I", crc)[0] != zlib.crc32(kind + body):
            return "bad CRC in %r" % kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + n
    else:
        return "no IEND chunk"
    if header is None:
        return "no IHDR"
    w, h, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or interlace:
        return None  # not a layout a capture tool writes; the chunks were whole
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        return "image data does not inflate: %s" % e
    want = h * (1 + (w * channels * depth + 7) // 8)
    return None if len(raw) == want else "image data is %d bytes, not %d" % (len(raw), want)


if __name__ == "__main__":
    # pngdone.py FILE...: exit status 0 when one of the files is a complete PNG (for wait_for).
    import sys
    sys.exit(0 if any(complete(p) for p in sys.argv[1:]) else 1)
