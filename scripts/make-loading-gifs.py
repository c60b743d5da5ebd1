#!/usr/bin/env python3
"""Writes the waiting widget's two loading animations (light and dark skin):
twelve frames of a ring of dots whose bright dot walks round, as GIF89a with a
transparent background. No imaging library is needed.

    scripts/make-loading-gifs.py plugins/kfabro/common/widgets/gif
"""
import math
import struct
import sys

SIZE = 48
FRAMES = 12
DOTS = 12


def lzw(indices, min_code_size):
    """GIF's variable-length LZW of a list of colour indices, as bytes."""
    clear = 1 << min_code_size
    end = clear + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    code_size = min_code_size + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    word = b""
    for index in indices:
        candidate = word + bytes([index])
        if candidate in table:
            word = candidate
            continue
        emit(table[word])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        word = bytes([index])
    if word:
        emit(table[word])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def frame_pixels(step, levels):
    """Colour indices of one frame: 0 is transparent, 1..levels brighter dots."""
    pixels = [0] * (SIZE * SIZE)
    centre = (SIZE - 1) / 2.0
    ring = SIZE * 0.36
    dot = SIZE * 0.075
    for i in range(DOTS):
        angle = 2 * math.pi * i / DOTS - math.pi / 2
        cx = centre + ring * math.cos(angle)
        cy = centre + ring * math.sin(angle)
        age = (step - i) % DOTS  # 0: the bright dot
        level = max(1, levels - age * levels // DOTS)
        for y in range(int(cy - dot) - 1, int(cy + dot) + 2):
            for x in range(int(cx - dot) - 1, int(cx + dot) + 2):
                if 0 <= x < SIZE and 0 <= y < SIZE and (x - cx) ** 2 + (y - cy) ** 2 <= dot * dot:
                    pixels[y * SIZE + x] = level
    return pixels


def write_gif(path, colour, background):
    levels = 7
    palette = [background]
    for level in range(1, levels + 1):
        t = level / levels
        palette.append(tuple(int(background[c] + (colour[c] - background[c]) * t) for c in range(3)))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0xF2, 0, 0)  # global table of 8 colours
    for rgb in palette:
        data += bytes(rgb)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms, restore, transparent 0
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data += b"\x03"
        encoded = lzw(frame_pixels(step, levels), 3)
        for offset in range(0, len(encoded), 255):
            chunk = encoded[offset:offset + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b"\x3B"
    with open(path, "wb") as out:
        out.write(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_gif(folder + "/loading-data.gif", (0x41, 0x7F, 0xF9), (0xFF, 0xFF, 0xFF))
    write_gif(folder + "/loading-data-dark.gif", (0xE6, 0xE6, 0xE6), (0x33, 0x33, 0x33))


if __name__ == "__main__":
    main()
