"""Reads the 24/32-bit TrueColor XWD dumps that xwd writes from Xvfb."""
import struct


class XwdImage:
    def __init__(self, data: bytes):
        fields = struct.unpack(">25I", data[:100])
        header_size = fields[0]
        self.width, self.height = fields[4], fields[5]
        byte_order = fields[7]  # 0 LSBFirst, 1 MSBFirst
        self.bits_per_pixel = fields[11]
        self.bytes_per_line = fields[12]
        red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
        ncolors = fields[19]
        if self.bits_per_pixel not in (24, 32):
            raise ValueError("only 24 and 32 bits per pixel dumps are read")
        self._step = self.bits_per_pixel // 8
        self._little = byte_order == 0
        self._masks = (red_mask, green_mask, blue_mask)
        self._pixels = data[header_size + 12 * ncolors:]

    def pixel(self, x, y):
        off = y * self.bytes_per_line + self._step * x
        raw = self._pixels[off:off + self._step]
        v = int.from_bytes(raw, "little" if self._little else "big")
        out = []
        for m in self._masks:
            shift = (m & -m).bit_length() - 1
            out.append((v & m) >> shift)
        return tuple(out)

    def crop_rgb(self, x0, y0, w, h):
        """Rows of (r, g, b) tuples."""
        return [[self.pixel(x, y) for x in range(x0, x0 + w)] for y in range(y0, y0 + h)]

    def write_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            for y in range(self.height):
                f.write(bytes(c for x in range(self.width) for c in self.pixel(x, y)))

    def write_png(self, path, x0=0, y0=0, w=None, h=None):
        import zlib
        w = self.width - x0 if w is None else w
        h = self.height - y0 if h is None else h
        raw = b"".join(b"\0" + bytes(c for x in range(x0, x0 + w) for c in self.pixel(x, y))
                       for y in range(y0, y0 + h))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))
