#!/usr/bin/python3
"""Integer reference of the front end's FHT and Levinson-Durbin recursion, written apart from the
C++ code. Reads one request from the file named by its argument and prints the result as integers on one line:
  fht PRESHIFT x0 .. x255      ->  LS H0 .. H255
  lpc R0 .. R16                ->  ERROR a0 .. a16
"""
import math
import sys


def shift(v, s):
    return v << s if s > 0 else v >> -s


def twiddles():
    cos = [int(math.floor(16384 * math.cos(2 * math.pi * m / 256) + 0.5)) for m in range(256)]
    sin = [int(math.floor(16384 * math.sin(2 * math.pi * m / 256) + 0.5)) for m in range(256)]
    # Nine sine entries one step nearer zero than rounding gives.
    for m in (240, 241, 242, 245, 246, 247, 251, 252, 254):
        sin[m] += 1
    return cos, sin


def fht(x, pre):
    cos, sin = twiddles()
    rev = [int(format(i, "08b")[::-1], 2) for i in range(256)]
    y = [0] * 256
    for g in range(64):
        a, b, c, d = (shift(x[rev[4 * g + i]], pre) for i in range(4))
        y[4 * g] = (a + b + c + d) >> 2
        y[4 * g + 1] = ((a - b) + (c - d)) >> 2
        y[4 * g + 2] = ((a + b) - (c + d)) >> 2
        y[4 * g + 3] = ((a - b) - (c - d)) >> 2
    ls = -2
    for s in range(3, 9):
        length, half, stride = 1 << s, 1 << (s - 1), 256 >> s
        z = [0] * 256
        for base in range(0, 256, length):
            for k in range(length):
                kh = k % half
                z[base + k] = (y[base + kh] + ((y[base + half + kh] * cos[k * stride]) >> 14)
                               + ((y[base + half + (half - k) % half] * sin[k * stride]) >> 14))
        m = max(abs(v) for v in z)
        if m < 32768:
            sh = 15 - m.bit_length()
        else:
            sh = 0
            while m > 32767:
                m >>= 1
                sh -= 1
        z = [shift(v, sh) for v in z]
        ls += sh
        y = z
    return [ls] + y


def lpc(r):
    old, new = [65536] + [0] * 16, [65536] + [0] * 16
    d, ds, err = r[0] * 65536, 16, None
    for i in range(1, 17):
        eprev = d >> ds
        num = sum(old[j] * r[i - j] for j in range(i))
        h = 63 - abs(num).bit_length()
        q = (abs(num) << h) // d
        k = -q if num >= 0 else q
        ks = h - ds + 16
        if ks > 31:
            k >>= ks - 31
            ks = 31
        elif ks < 16:
            k <<= 16 - ks
            ks = 16
        u = (1 << (2 * ks)) - k * k if (abs(k) >> ks) < 1 else 0
        if u > 0:
            while u >= 1 << 31:
                u >>= 1
                ds -= 1
            d, ds = u * d, ds + 2 * ks
        if u <= 0 or (d >> ds) < 150:
            err = eprev
            old[i:] = [0] * (17 - i)
            break
        while d >= 1 << 31:
            d >>= 1
            ds -= 1
        new[i] = k >> (ks - 16)
        for j in range(1, i):
            new[j] = old[j] + ((old[i - j] * k) >> ks)
        old, new = new, old
    return [d >> ds if err is None else err] + old


def main():
    with open(sys.argv[1]) as request:
        words = request.read().split()
    values = [int(w) for w in words[1:]]
    result = fht(values[1:], values[0]) if words[0] == "fht" else lpc(values)
    print(" ".join(str(v) for v in result))


if __name__ == "__main__":
    main()
