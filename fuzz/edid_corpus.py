#!/usr/bin/env python3
# Writes the edid fuzz target's seed corpus (fuzz/corpus/edid): a handful of
# made-up EDIDs of the kinds the size rule tells apart. Run it again after a
# change here:   python3 fuzz/edid_corpus.py
import pathlib

HEADER = bytes([0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00])


def timing(px_w, px_h, w_mm, h_mm, interlaced=False):
    """A 148.5 MHz detailed timing with 280 x 45 of blanking."""
    h_blank, v_blank = 280, 45
    return bytes([
        0x02, 0x3A,
        px_w & 0xFF, h_blank & 0xFF, ((px_w >> 8) << 4) | (h_blank >> 8),
        px_h & 0xFF, v_blank & 0xFF, ((px_h >> 8) << 4) | (v_blank >> 8),
        88, 44, 0x45, 0x00,
        w_mm & 0xFF, h_mm & 0xFF, ((w_mm >> 8) << 4) | (h_mm >> 8),
        0, 0, 0x80 if interlaced else 0x18,
    ])


def display_descriptor(tag, text=b""):
    body = (text + b"\n").ljust(13, b" ")[:13] if text else bytes(13)
    return bytes([0, 0, 0, tag, 0]) + body


def checksum(block):
    return bytes([(256 - sum(block) % 256) % 256])


def edid(timings, max_w_cm, max_h_cm, cta=None):
    base = bytearray(HEADER)
    base += bytes([0x10, 0xAC, 0x21, 0x43, 0, 0, 0, 0, 1, 32, 1, 4, 0xB5, max_w_cm, max_h_cm, 0x78, 0x3A])
    base += bytes(54 - len(base))
    tags = [(0xFC, b"ORVO SEED"), (0xFD, b""), (0xFF, b"0001"), (0x10, b"")]
    for i in range(4):
        base += timing(*timings[i]) if i < len(timings) else display_descriptor(*tags[i - len(timings)])
    base.append(1 if cta is not None else 0)
    base += checksum(base)
    if cta is None:
        return bytes(base)
    ext = bytearray([0x02, 0x03, 4, 0])
    for t in cta:
        ext += timing(*t)
    ext += bytes(127 - len(ext))
    ext += checksum(ext)
    return bytes(base) + bytes(ext)


CORPUS = {
    "monitor_1440p": edid([(2560, 1440, 597, 336)], 60, 34),
    "two_tiles_4k": edid([(1920, 2160, 698, 392), (3840, 2160, 698, 392)], 70, 39),
    "capture_adapter": edid([(1280, 720, 1280, 720)], 128, 72),
    "interlaced_tv_mode": edid([(1920, 1080, 598, 336)], 60, 34, cta=[(1920, 1080, 0, 0, True)]),
    "one_tile_5k": edid([], 60, 33, cta=[(2560, 2880, 0, 0)]),
    "portrait_beside_wider": edid([(1920, 1080, 0, 0), (1200, 1920, 136, 217)], 0, 0),
    "placeholder_size": edid([(1366, 768, 1600, 900)], 52, 29),
    "stray_interlace_bit": edid([(1280, 768, 410, 230, True), (1366, 768, 0, 0)], 41, 23),
}

if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent / "corpus" / "edid"
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in CORPUS.items():
        (folder / name).write_bytes(data)
