"""8-bit RGB and RGBA PNG files read and written with zlib, and frames
compared pixel by pixel: per channel, and how many pixels lie beyond a
tolerance."""

import struct
import zlib


class Image:
    """An RGB picture, top row first, 3 bytes a pixel."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    """An Image from PNG bytes (8-bit RGB or RGBA, not interlaced; alpha dropped)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    pos = 8
    idat = b''
    header = None
    while pos < len(data):
        length, kind = struct.unpack('!I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack('!I', data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError('PNG chunk %r: bad CRC' % kind)
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('!IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    if header is None:
        raise ValueError('PNG without IHDR')
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError('PNG not 8-bit RGB/RGBA (depth %d, colour type %d, interlace %d)'
                         % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(idat)
    if len(raw) != height * (stride + 1):
        raise ValueError('PNG data of the wrong size')
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                up_left = previous[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + _paeth(left, previous[i], up_left)) & 0xFF
        elif kind != 0:
            raise ValueError('PNG row filter %d' % kind)
        rows.append(row)
        previous = row
    rgb = bytearray()
    for row in rows:
        if bpp == 4:
            del row[3::4]
        rgb += row
    return Image(width, height, bytes(rgb))


def read(path):
    with open(path, 'rb') as f:
        return decode(f.read())


def encode(image):
    def chunk(kind, body):
        return struct.pack('!I', len(body)) + kind + body + struct.pack('!I', zlib.crc32(kind + body))
    stride = 3 * image.width
    raw = b''.join(b'\x00' + image.rgb[y * stride:(y + 1) * stride] for y in range(image.height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('!IIBBBBB', image.width, image.height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def write(path, image):
    with open(path, 'wb') as f:
        f.write(encode(image))


class Difference:
    """How two frames of the same size differ."""

    def __init__(self, largest, beyond, unmatched, differing, heat):
        self.largest = largest      # the largest difference of one channel, 0..255
        self.beyond = beyond        # pixels with a channel differing by more than the tolerance
        self.unmatched = unmatched  # of those, the pixels with no neighbour within it either
        self.differing = differing  # pixels that differ at all
        self.heat = heat            # an Image: unmatched in red, beyond in yellow, other differences in grey


def _near(ra, rb, i, j, tolerance):
    return (abs(ra[i] - rb[j]) <= tolerance and abs(ra[i + 1] - rb[j + 1]) <= tolerance
            and abs(ra[i + 2] - rb[j + 2]) <= tolerance)


def compare(a, b, tolerance, skip=None):
    """How frame a differs from frame b, outside the rectangle skip
    ((left, top, right, bottom), right and bottom excluded) when given. A
    pixel beyond the tolerance is matched when a's pixel is within it of one
    of b's at or around its place (the eight pixels next to it) and b's pixel
    of one of a's so: an edge one pixel off is matched, a line or shape
    missing from either, moved further or in another colour is not."""
    if (a.width, a.height) != (b.width, b.height):
        raise ValueError('frames of %dx%d and %dx%d' % (a.width, a.height, b.width, b.height))
    largest = beyond = unmatched = differing = 0
    heat = bytearray(len(a.rgb))
    ra, rb = a.rgb, b.rgb
    w, h = a.width, a.height
    for i in range(0, len(ra), 3):
        d = max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2]))
        if not d:
            continue
        if skip and skip[0] <= (i // 3) % w < skip[2] and skip[1] <= (i // 3) // w < skip[3]:
            continue
        differing += 1
        largest = max(largest, d)
        if d <= tolerance:
            heat[i] = heat[i + 1] = heat[i + 2] = 64 + d // 2
            continue
        beyond += 1
        x, y = (i // 3) % w, (i // 3) // w
        around = [3 * (ny * w + nx) for ny in range(max(0, y - 1), min(h, y + 2))
                  for nx in range(max(0, x - 1), min(w, x + 2))]
        matched = (any(_near(ra, rb, i, j, tolerance) for j in around)
                   and any(_near(rb, ra, i, j, tolerance) for j in around))
        if matched:
            heat[i] = heat[i + 1] = 255
        else:
            unmatched += 1
            heat[i] = 255
    return Difference(largest, beyond, unmatched, differing, Image(w, h, bytes(heat)))
