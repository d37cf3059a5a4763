#!/usr/bin/env python3
"""Draws the display's pictures as PNG files "<id>.png" into the folder given as the argument.

The drawing is deterministic: the same script always writes the same bytes. Picture strips use
the mask colour RGB(190, 193, 189) as their transparent ground.
"""
import pathlib
import struct
import sys
import zlib

MASK = (190, 193, 189)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
GREY = (128, 128, 128)
LIGHT_GREY = (160, 160, 160)
DARK_GREY = (64, 64, 64)
YELLOW = (255, 204, 0)
PALE_YELLOW = (235, 215, 140)
RED = (220, 30, 30)
GREEN = (30, 180, 50)
ORANGE = (255, 140, 0)
LAMP_OFF = (150, 150, 150)
BLUE = (30, 80, 200)
LIGHT_BLUE = (140, 200, 255)
MAGENTA = (255, 0, 255)
FRAME_GROUND = (240, 240, 240)

# A 5 x 7 font for the few letters the pictures carry.
FONT = {
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


class Canvas:
    def __init__(self, width, height, ground):
        self.width = width
        self.height = height
        self.pixels = [[ground] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, left, top, right, bottom, colour):
        """Fills the half-open rectangle [left, right) x [top, bottom)."""
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.pixels[y][x] = colour

    def frame(self, left, top, right, bottom, colour):
        self.rect(left, top, right, top + 1, colour)
        self.rect(left, bottom - 1, right, bottom, colour)
        self.rect(left, top, left + 1, bottom, colour)
        self.rect(right - 1, top, right, bottom, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.pixels[y][x] = colour

    def ring(self, cx, cy, outer, inner, colour, keep=None):
        """Ring between two radii; keep(dx, dy) may restrict it to a part."""
        for y in range(self.height):
            for x in range(self.width):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                d2 = dx * dx + dy * dy
                if inner * inner <= d2 <= outer * outer and (keep is None or keep(dx, dy)):
                    self.pixels[y][x] = colour

    def polygon(self, points, colour):
        """Fills a polygon by the even-odd rule, sampled at pixel centres."""
        for y in range(self.height):
            py = y + 0.5
            for x in range(self.width):
                px = x + 0.5
                inside = False
                j = len(points) - 1
                for i in range(len(points)):
                    xi, yi = points[i]
                    xj, yj = points[j]
                    if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                        inside = not inside
                    j = i
                if inside:
                    self.pixels[y][x] = colour

    def line(self, x0, y0, x1, y1, width, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
        for s in range(steps + 1):
            t = s / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour) if width > 1 else \
                self.put(int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t), colour)

    def text(self, left, top, string, colour, scale=1):
        x = left
        for char in string:
            for row, bits in enumerate(FONT[char]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, top + row * scale,
                                  x + (col + 1) * scale, top + (row + 1) * scale, colour)
            x += 6 * scale

    def paste(self, other, left, top):
        for y in range(other.height):
            for x in range(other.width):
                self.put(left + x, top + y, other.pixels[y][x])

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def strip(pictures):
    width = sum(p.width for p in pictures)
    result = Canvas(width, pictures[0].height, MASK)
    x = 0
    for picture in pictures:
        result.paste(picture, x, 0)
        x += picture.width
    return result


def lamp(colour):
    picture = Canvas(25, 25, FRAME_GROUND)
    picture.disc(12.5, 12.5, 11.5, DARK_GREY)
    picture.disc(12.5, 12.5, 10.5, colour)
    highlight = tuple(min(255, c + 70) for c in colour)
    picture.disc(9.5, 9.0, 3.0, highlight)
    return picture


def plain(colour):
    return Canvas(25, 25, colour)


def logo():
    picture = Canvas(100, 30, WHITE)
    picture.rect(0, 0, 100, 4, BLUE)
    picture.rect(0, 26, 100, 30, BLUE)
    picture.text(8, 8, "VEXTREL", BLUE, 2)
    return picture


# The command strip: eight 56 x 56 pictures.
def play_pause_sign(picture, colour, left, top, size):
    """A play triangle followed by two pause bars within a size x size box."""
    third = size // 3
    picture.polygon([(left, top), (left + 1.6 * third, top + size / 2), (left, top + size)], colour)
    bar = max(2, size // 8)
    x = left + 1.8 * third
    picture.rect(int(x), top, int(x) + bar, top + size, colour)
    picture.rect(int(x) + 2 * bar, top, int(x) + 3 * bar, top + size, colour)


def operator_figure(picture, colour, cx, top, height):
    unit = height / 10.0
    picture.disc(cx, top + 1.2 * unit, 1.2 * unit, colour)
    picture.polygon([(cx - 2 * unit, top + 2.8 * unit), (cx + 2 * unit, top + 2.8 * unit),
                     (cx + 2.6 * unit, top + 6 * unit), (cx - 2.6 * unit, top + 6 * unit)], colour)
    picture.rect(int(cx - 1.6 * unit), int(top + 6 * unit), int(cx - 0.3 * unit), int(top + 10 * unit), colour)
    picture.rect(int(cx + 0.3 * unit), int(top + 6 * unit), int(cx + 1.6 * unit), int(top + 10 * unit), colour)


def command(kind, colour):
    picture = Canvas(56, 56, MASK)
    if kind == "play":
        picture.rect(2, 2, 54, 54, YELLOW)
        picture.frame(2, 2, 54, 54, DARK_GREY)
        play_pause_sign(picture, colour, 12, 16, 24)
    elif kind == "plus":
        picture.rect(24, 10, 32, 46, colour)
        picture.rect(10, 24, 46, 32, colour)
    elif kind == "minus":
        picture.rect(10, 24, 46, 32, colour)
    elif kind == "operator":
        operator_figure(picture, colour, 28, 8, 40)
    return picture


def command_strip():
    return strip([command("play", BLACK), command("play", GREY), command("plus", BLACK),
                  command("plus", LIGHT_GREY), command("minus", BLACK), command("minus", LIGHT_GREY),
                  command("operator", BLACK), command("operator", LIGHT_GREY)])


# The wearable key strips: two pictures each, normal and disabled (grey).
def tools_icon(picture, colour, left, top):
    """A spanner: a ring head with a handle."""
    picture.ring(left + 5, top + 5, 5, 2.2, colour, keep=lambda dx, dy: not (dx > 0 and dy < 0 and dx > -dy / 2))
    picture.line(left + 7, top + 7, left + 15, top + 15, 3, colour)


def enter_arrow(picture, colour, left, top):
    picture.rect(left + 12, top, left + 15, top + 10, colour)
    picture.rect(left + 4, top + 7, left + 15, top + 10, colour)
    picture.polygon([(left, top + 8.5), (left + 6, top + 3), (left + 6, top + 14)], colour)


def key(kind, width, normal):
    picture = Canvas(width, 24, MASK)
    sign = YELLOW if normal else GREY
    label = BLACK if normal else LIGHT_GREY
    if kind == "tools":
        tools_icon(picture, label, 6, 2)
        picture.text(40, 8, "P1", label)
    elif kind == "play":
        play_pause_sign(picture, sign, 8, 4, 16)
        picture.text(40, 8, "P2", label)
    elif kind == "operator":
        operator_figure(picture, sign, 16, 2, 20)
        enter_arrow(picture, label, 38, 5)
    elif kind == "up":
        picture.polygon([(width / 2 - 10, 18), (width / 2, 6), (width / 2 + 10, 18)], label)
    elif kind == "down":
        picture.polygon([(width / 2 - 10, 6), (width / 2, 18), (width / 2 + 10, 6)], label)
    picture.frame(0, 0, width, 24, DARK_GREY if normal else LIGHT_GREY)
    return picture


def key_strip(kind, width):
    return strip([key(kind, width, True), key(kind, width, False)])


# The headset indicator strip: ten 24 x 24 pictures, a normal and a pushed one per status.
def headset_status(ground, draw, pushed):
    picture = Canvas(24, 24, MASK)
    inner = Canvas(22, 22, ground)
    draw(inner)
    if pushed:
        picture.rect(0, 0, 24, 24, DARK_GREY)
        picture.paste(inner, 2, 2)
    else:
        picture.rect(0, 0, 23, 23, DARK_GREY)
        picture.paste(inner, 0, 0)
    return picture


def draw_circle(inner):
    inner.disc(11, 11, 6, LIGHT_BLUE)


def draw_radio(inner):
    inner.disc(11, 11, 2, WHITE)
    inner.ring(11, 11, 6, 4.5, WHITE, keep=lambda dx, dy: abs(dy) < abs(dx))
    inner.ring(11, 11, 9.5, 8, WHITE, keep=lambda dx, dy: abs(dy) < abs(dx))


def draw_plug(inner):
    inner.rect(6, 9, 15, 15, BLACK)
    inner.rect(8, 5, 10, 9, BLACK)
    inner.rect(11, 5, 13, 9, BLACK)
    inner.rect(10, 15, 12, 20, BLACK)


def draw_magnifier(inner):
    inner.ring(9, 9, 6, 4, BLACK)
    inner.line(13, 13, 19, 19, 3, BLACK)


def draw_dash(inner):
    inner.rect(5, 10, 17, 13, DARK_GREY)


def headset_strip():
    rows = [(BLUE, draw_circle), (BLUE, draw_radio), (RED, draw_plug), (YELLOW, draw_magnifier),
            ((170, 170, 170), draw_dash)]
    pictures = []
    for ground, draw in rows:
        pictures.append(headset_status(ground, draw, False))
        pictures.append(headset_status(ground, draw, True))
    return strip(pictures)


def headset():
    """A 64 x 64 wireless headset: headband, two ear cups, a microphone boom."""
    picture = Canvas(64, 64, MASK)
    picture.ring(32, 34, 24, 20, DARK_GREY, keep=lambda dx, dy: dy < 0)
    picture.rect(6, 30, 18, 50, BLACK)
    picture.rect(46, 30, 58, 50, BLACK)
    picture.rect(8, 32, 16, 48, GREY)
    picture.rect(48, 32, 56, 48, GREY)
    picture.line(12, 50, 24, 58, 3, DARK_GREY)
    picture.disc(26, 58, 3, BLACK)
    picture.ring(52, 12, 6, 4.8, BLUE, keep=lambda dx, dy: dx > 0 and abs(dy) < dx)
    picture.ring(52, 12, 10, 8.8, BLUE, keep=lambda dx, dy: dx > 0 and abs(dy) < dx)
    return picture


def pictures():
    return {
        112: lamp(RED),
        113: lamp(GREEN),
        114: lamp(LAMP_OFF),
        115: lamp(ORANGE),
        116: logo(),
        138: command_strip(),
        146: plain(BLUE),
        147: plain(MAGENTA),
        169: key_strip("operator", 70),
        170: key_strip("tools", 70),
        171: key_strip("play", 70),
        172: key_strip("up", 48),
        173: key_strip("down", 48),
        174: headset_strip(),
        180: headset(),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_pictures.py <folder>")
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for number, picture in pictures().items():
        target = folder / f"{number}.png"
        target.write_bytes(picture.png())


if __name__ == "__main__":
    main()
