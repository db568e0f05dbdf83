#!/usr/bin/python3
"""Writes the generated seeds of the fuzz corpora: small icons of every depth and layout the icon decoder
knows, and the picture target's inputs (one byte that picks the extension, then a file of that kind).

The BMP and icon test fixtures seed their targets where they lie (fuzz/targets names their folders), so
they are not copied here. The JPEG seeds are small files of every coding process and
colour layout that cjpeg (libjpeg-turbo) and ImageMagick write. Files named after a fault (kept crash
inputs) are never touched. Run from anywhere, with cjpeg and ImageMagick's convert on the PATH:
    /usr/bin/python3 fuzz/make_seed_corpus.py
"""
import os
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

# The picture target picks the extension as byte 0 modulo (registered kinds + 1); with the six kinds
# registered at start-up these bytes pick each one, and 6 an extension nobody registered.
PICK = {"wmf": 0, "emf": 1, "ico": 2, "bmp": 3, "jpeg": 4, "jpg": 5, "unregistered": 6}


def icon_image(width, height, bits, alpha=False, png=False):
    """The image data of one icon entry: BITMAPINFOHEADER, colour table, colour bits, AND mask."""
    if png:
        return b"\x89PNG\r\n\x1a\n" + bytes(32)
    table = (1 << bits) if bits <= 8 else 0
    colour_stride = (width * bits + 31) // 32 * 4
    mask_stride = (width + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0,
                         (colour_stride + mask_stride) * height, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", (n * 37) & 255, (n * 91) & 255, (n * 13) & 255, 0)
                       for n in range(table))
    rows = b""
    for y in range(height):
        row = bytearray(colour_stride)
        for x in range(colour_stride):
            row[x] = (x * 7 + y * 3) & 255
        if bits == 32:
            for x in range(width):
                row[4 * x + 3] = (x * 255 // max(width - 1, 1)) if alpha else 0
        rows += bytes(row)
    mask = b"".join(bytes([0xF0 if (y % 4 == 0) else 0x00] * mask_stride) for y in range(height))
    return header + palette + rows + mask


def icon_file(entries, file_type=1):
    """ICONDIR and its entries, the images after it. `entries`: (entry width, entry height, colours, data)."""
    out = struct.pack("<HHH", 0, file_type, len(entries))
    offset = 6 + 16 * len(entries)
    images = b""
    for width, height, colours, data in entries:
        out += struct.pack("<BBHHHII", width & 255, height & 255, colours, 1, 32, len(data), offset)
        offset += len(data)
        images += data
    return out + images


def icon_seeds():
    seeds = {}
    for bits in (1, 4, 8, 16, 24, 32):
        colours = (1 << bits) if bits <= 8 else 0
        seeds[f"bits{bits}_16.ico"] = icon_file([(16, 16, colours & 0xFFFF, icon_image(16, 16, bits))])
    seeds["bits32_alpha_32.ico"] = icon_file([(32, 32, 0, icon_image(32, 32, 32, alpha=True))])
    seeds["bits4_odd_width_13x7.ico"] = icon_file([(13, 7, 16, icon_image(13, 7, 4))])
    seeds["scaled_8_to_32.ico"] = icon_file([(32, 32, 0, icon_image(8, 8, 24))])
    seeds["three_sizes.ico"] = icon_file([
        (16, 16, 16, icon_image(16, 16, 4)),
        (32, 32, 256, icon_image(32, 32, 8)),
        (48, 48, 0, icon_image(48, 48, 32, alpha=True)),
    ])
    seeds["png_entry.ico"] = icon_file([(32, 32, 0, icon_image(32, 32, 0, png=True))])
    seeds["default_application_icon.ico"] = icon_file([], file_type=0)
    return seeds


def placeable_metafile():
    header = bytearray(struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 1440, 0))
    checksum = 0
    for at in range(0, 20, 2):
        checksum ^= struct.unpack_from("<H", header, at)[0]
    header += struct.pack("<H", checksum)
    meta = struct.pack("<HHHIHIH", 1, 9, 0x0300, 12, 0, 3, 0)
    return bytes(header) + meta + struct.pack("<IH", 3, 0)


def enhanced_metafile():
    out = bytearray(108)
    struct.pack_into("<II", out, 0, 1, 88)
    struct.pack_into("<IIII", out, 40, 0x464D4520, 0x10000, len(out), 2)
    struct.pack_into("<II", out, 88, 14, 20)
    return bytes(out)


def ppm(width, height):
    """A colour ramp with a diagonal stripe, as binary PPM."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            stripe = 255 if (x + y) % 7 == 0 else 0
            pixels += bytes([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), stripe])
    return b"P6 %d %d 255\n" % (width, height) + bytes(pixels)


# (name, size, cjpeg switches): each a coding process or layout the decoder meets.
JPEG_SEEDS = [
    ("baseline_16x16.jpg", (16, 16), ["-quality", "75"]),
    ("baseline_odd_17x9.jpg", (17, 9), ["-quality", "90", "-sample", "1x1"]),
    ("one_pixel.jpg", (1, 1), []),
    ("grayscale.jpg", (16, 16), ["-grayscale"]),
    ("progressive.jpg", (24, 16), ["-progressive"]),
    ("progressive_grayscale.jpg", (16, 16), ["-progressive", "-grayscale"]),
    ("optimised_huffman.jpg", (16, 16), ["-optimize"]),
    ("restart_every_row.jpg", (32, 32), ["-restart", "1"]),
    ("arithmetic.jpg", (16, 16), ["-arithmetic"]),
    ("rgb_components.jpg", (16, 16), ["-rgb"]),
    ("sampled_2x1.jpg", (16, 16), ["-sample", "2x1"]),
    ("quality_100.jpg", (8, 8), ["-quality", "100"]),
]


def jpeg_seeds():
    seeds = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name, (width, height), switches in JPEG_SEEDS:
            source = os.path.join(scratch, "in.ppm")
            with open(source, "wb") as out:
                out.write(ppm(width, height))
            seeds[name] = subprocess.run(["cjpeg", *switches, source], check=True,
                                         stdout=subprocess.PIPE).stdout
        # A four-component (CMYK) file, which cjpeg does not write.
        source = os.path.join(scratch, "in.ppm")
        cmyk = os.path.join(scratch, "cmyk.jpg")
        subprocess.run(["convert", source, "-colorspace", "CMYK", cmyk], check=True)
        with open(cmyk, "rb") as data:
            seeds["cmyk.jpg"] = data.read()
    return seeds


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    icons = icon_seeds()
    for name, data in icons.items():
        write(os.path.join(CORPUS, "icon"), name, data)

    jpegs = jpeg_seeds()
    for name, data in jpegs.items():
        write(os.path.join(CORPUS, "jpeg"), name, data)

    picture = os.path.join(CORPUS, "picture")
    write(picture, "placeable.wmf", bytes([PICK["wmf"]]) + placeable_metafile())
    write(picture, "enhanced.emf", bytes([PICK["emf"]]) + enhanced_metafile())
    for name in ("bits4_16.ico", "bits32_alpha_32.ico", "three_sizes.ico"):
        write(picture, name, bytes([PICK["ico"]]) + icons[name])
    for name in ("bits1.bmp", "bits8.bmp", "bits24.bmp", "bits32_v5_bitfields.bmp", "os2_8.bmp", "rle4.bmp",
                 "rle8_delta.bmp", "top_down_24.bmp"):
        with open(os.path.join(FIXTURES, "bmp", name), "rb") as source:
            write(picture, name, bytes([PICK["bmp"]]) + source.read())
    for name in ("baseline_16x16.jpg", "progressive.jpg", "grayscale.jpg"):
        base = os.path.splitext(name)[0]
        write(picture, base + ".jpeg", bytes([PICK["jpeg"]]) + jpegs[name])
        write(picture, base + ".jpg", bytes([PICK["jpg"]]) + jpegs[name])
    write(picture, "unregistered.png", bytes([PICK["unregistered"]]) + b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    main()
