#!/usr/bin/env python3
"""Draws the updater's window icon, a grey shaded arrow, in its four turning
positions and writes src/app/icons/arrow0.ico .. arrow3.ico.

Frame 0 points to the upper right, frame 1 to the upper left, frame 2 to the
lower left, frame 3 to the lower right. Each icon holds a 32x32 and a 16x16
image in 16 colours (4-bit bitmap, standard VGA palette, AND mask for the
transparent background). Light falls from the upper left in every frame, so
the shading stays put while the arrow turns. Standard library only.
"""
import math
import os
import struct
import sys

# The standard 16-colour VGA palette as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE = 0, 8, 7, 15
TRANSPARENT = None

# The arrow pointing right, in a unit box centred on the origin (y upwards).
ARROW = [(-0.44, 0.11), (0.04, 0.11), (0.04, 0.30), (0.46, 0.0),
         (0.04, -0.30), (0.04, -0.11), (-0.44, -0.11)]
ANGLES = [45, 135, 225, 315]  # frames 0..3: a quarter turn anticlockwise each


def inside(polygon, x, y):
    """Even-odd test of a point against a polygon."""
    result = False
    for (x1, y1), (x2, y2) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def arrow_mask(size, angle, shadow_offset):
    """Which pixels the arrow covers (sampled 4x4 per pixel), its polygon on
    the pixel grid leaving room for the drop shadow."""
    a = math.radians(angle)
    scale = (size - 1 - shadow_offset) * 0.98
    centre = (size - shadow_offset) / 2.0
    polygon = [(centre + scale * (x * math.cos(a) - y * math.sin(a)),
                centre - scale * (x * math.sin(a) + y * math.cos(a))) for x, y in ARROW]
    samples = [(i + 0.5) / 4 for i in range(4)]
    mask = [[False] * size for _ in range(size)]
    for py in range(size):
        for px in range(size):
            hits = sum(inside(polygon, px + sx, py + sy) for sx in samples for sy in samples)
            mask[py][px] = hits >= 8
    return mask


def draw(size, angle):
    """Pixels as palette indexes, None where the background shows through."""
    shadow_offset = 2 if size >= 32 else 1
    mask = arrow_mask(size, angle, shadow_offset)

    def covered(x, y):
        return 0 <= x < size and 0 <= y < size and mask[y][x]

    cells = [(x, y) for y in range(size) for x in range(size) if mask[y][x]]
    # Distance along the light's way (upper left to lower right) across the arrow.
    along = [x + y for x, y in cells]
    low, high = min(along), max(along)
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    for x, y in cells:
        t = (x + y - low) / max(1, high - low)
        if not covered(x + 1, y) or not covered(x, y + 1) or not covered(x + 1, y + 1):
            colour = BLACK  # the edge turned away from the light
        elif not covered(x - 1, y) or not covered(x, y - 1):
            colour = WHITE  # the lit edge
        elif size >= 32 and (not covered(x + 2, y) or not covered(x, y + 2)):
            colour = DARK_GREY  # the rounding into the shadow side
        elif t < 0.55:
            colour = LIGHT_GREY
        elif t < 0.8:
            colour = LIGHT_GREY if (x + y) % 2 == 0 else DARK_GREY  # dithered half tone
        else:
            colour = DARK_GREY
        pixels[y][x] = colour
    # A soft drop shadow to the lower right, where the arrow does not cover.
    for y in range(size):
        for x in range(size):
            if pixels[y][x] is TRANSPARENT and covered(x - shadow_offset, y - shadow_offset):
                if size < 32 or (x + y) % 2 == 0:
                    pixels[y][x] = DARK_GREY
    return pixels


def bitmap(pixels):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit colour rows and the
    1-bit AND mask, both bottom-up with rows padded to 32 bits."""
    size = len(pixels)
    colour_row = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    colour_bits = bytearray()
    mask_bits = bytearray()
    for row in reversed(pixels):
        packed = bytearray(colour_row)
        masked = bytearray(mask_row)
        for x, value in enumerate(row):
            index = 0 if value is TRANSPARENT else value
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if value is TRANSPARENT:
                masked[x // 8] |= 0x80 >> (x % 8)
        colour_bits += packed
        mask_bits += masked
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour_bits) + bytes(mask_bits)


def icon_file(images):
    """An .ico holding the given (size, bitmap) images."""
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    data = b''
    for size, image in images:
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = os.path.join(root, 'src', 'app', 'icons')
    if len(sys.argv) > 1:
        out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for frame, angle in enumerate(ANGLES):
        images = [(size, bitmap(draw(size, angle))) for size in (32, 16)]
        path = os.path.join(out_dir, 'arrow%d.ico' % frame)
        with open(path, 'wb') as f:
            f.write(icon_file(images))
        print(path)


if __name__ == '__main__':
    main()
