"""PNG files for the tests' Python scripts: hatchtext's pictures and other 8-bit PNG files
read, RGB pictures written. Python's standard library only."""
import struct
import zlib


def _read(path):
    """A PNG's header fields (width, height, bit depth, colour type, interlace), its palette
    and its image data, unfiltered: each row's bytes, top row first."""
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBxxB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    w, h, depth, colour, _ = header
    bits = depth * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]  # a pixel's
    step, stride = max(1, bits // 8), (w * bits + 7) // 8  # bytes a pixel (at least 1), a row
    raw, rows, prev = zlib.decompress(idat), [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b, c = prev[x], (prev[x - step] if x >= step else 0)
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return header, palette, rows


def read_palette_png(path):
    """An 8-bit palette PNG as (width, height, RGB bytes)."""
    (w, h, depth, colour, _), palette, rows = _read(path)
    assert depth == 8 and colour == 3, "hatchtext writes 8-bit palette PNG"
    rgb = bytearray()
    for line in rows:
        for i in line:
            rgb += palette[3 * i:3 * i + 3]
    return w, h, bytes(rgb)


def read_png(path):
    """An 8-bit PNG of any colour type but a palette, not interlaced, as (width, height,
    channels, bytes): grey 1, grey and alpha 2, RGB 3, RGBA 4 bytes a pixel."""
    (w, h, depth, colour, interlace), _, rows = _read(path)
    channels = {0: 1, 4: 2, 2: 3, 6: 4}.get(colour)
    assert depth == 8 and channels and not interlace, f"{path}: not an 8-bit PNG"
    return w, h, channels, b"".join(rows)


def write_rgb_png(path, width, height, pixel):
    """Writes an RGB PNG whose pixel (x, y) is pixel(x, y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))
