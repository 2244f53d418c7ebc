#!/usr/bin/env python3
"""The same local picture work as PreparePicture, done with Pillow at its best
(JPEG draft mode wherever the target allows a reduced decode, the bilinear
filter that matches our smooth scaling, quality 75), for a side by side
comparison in bench_pictures.

Also the seller's picture processing of an 800 x 800 main picture with every
operation on ("process_800"), done the fastest way Pillow offers each step.

Usage: pillow_pictures.py FOLDER OUT_JSON [REPEATS]
       pillow_pictures.py FOLDER --serve
FOLDER holds main.jpg (square kind), detail.jpg (detail kind) and big.png
(square kind); OUT_JSON receives {"case": median milliseconds, ...}.
With --serve, each line read names a case (or "encode": main.jpg's pixels
encoded alone; "process_800": process.jpg with the settings of process.json
and frame.png); the answer line is the CPU milliseconds of one run of it, so
the caller can interleave our runs and Pillow's.
"""
import io
import json
import statistics
import subprocess
import sys
import time

from PIL import Image, ImageDraw, ImageFont

FILE_LIMIT = 1024000
MIN_SIDE = 481
MIN_DETAIL_W, MAX_DETAIL_W, MAX_DETAIL_H = 481, 1200, 1500


def flattened(img):
    # JPEG has no alpha: transparency goes onto white, as the program does.
    if img.mode in ("RGBA", "LA") or (img.mode == "P" and "transparency" in img.info):
        rgba = img.convert("RGBA")
        white = Image.new("RGB", rgba.size, (255, 255, 255))
        white.paste(rgba, mask=rgba.split()[3])
        return white
    return img if img.mode in ("RGB", "L") else img.convert("RGB")


def jpeg(img):
    out = io.BytesIO()
    flattened(img).save(out, "JPEG", quality=75)
    return out.getvalue()


def reencode(data):
    return jpeg(Image.open(io.BytesIO(data)))


def scale_to_jpeg(data, w, h):
    img = Image.open(io.BytesIO(data))
    if img.format == "JPEG" and w * 2 <= img.size[0] and h * 2 <= img.size[1]:
        img.draft("RGB", (w, h))  # decode at 1/2, 1/4 or 1/8 in the DCT domain
    return jpeg(img.resize((w, h), Image.BILINEAR))


def prepare(data, kind):
    if len(data) > FILE_LIMIT:
        data = reencode(data)
    w, h = Image.open(io.BytesIO(data)).size  # header only
    if kind == 1:
        if w < MIN_DETAIL_W or w > MAX_DETAIL_W or h > MAX_DETAIL_H:
            data = scale_to_jpeg(data, min(max(w, MIN_DETAIL_W), MAX_DETAIL_W), min(h, MAX_DETAIL_H))
    else:
        side = w
        if side < MIN_SIDE:
            side = MIN_SIDE + 1 if h == MIN_SIDE else MIN_SIDE
        if h != side:
            data = scale_to_jpeg(data, side, side)
        if len(data) > FILE_LIMIT:
            data = reencode(data)
    return data


def font_file(family):
    try:
        return subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


class Processing:
    """The operations of the program's picture processing, in its order:
    crop, mirror, turn (bilinear, white corners, same size), white square,
    brightness then contrast about mid-grey as one table, the frame stretched
    over the picture (scaled once per picture size), a text mark at the
    bottom right."""

    def __init__(self, folder):
        with open(f"{folder}/process.json", encoding="utf-8") as f:
            self.s = json.load(f)
        self.frame = Image.open(f"{folder}/frame.png").convert("RGBA")
        self.frame.load()
        self.scaled_frame = None
        self.font_path = font_file("WenQuanYi Micro Hei")
        self.fonts = {}
        b, c = self.s["brightness"], self.s["contrast"]
        table = []
        for v in range(256):
            lit = v * (100.0 + b) / 100.0
            table.append(min(max(round((lit - 128.0) * (100.0 + c) / 100.0 + 128.0), 0), 255))
        self.table = table * 3

    def frame_at(self, size):
        # Scaled once per picture size, as the program does.
        if self.frame.size == size:
            return self.frame
        if self.scaled_frame is None or self.scaled_frame.size != size:
            self.scaled_frame = self.frame.resize(size, Image.BILINEAR)
        return self.scaled_frame

    def font(self, pixels):
        if pixels not in self.fonts:
            self.fonts[pixels] = ImageFont.truetype(self.font_path, pixels)
        return self.fonts[pixels]

    def run(self, data):
        s = self.s
        img = Image.open(io.BytesIO(data))
        img.load()
        w, h = img.size
        left, top, right, bottom = (round(w * s["crop"][0] / 100), round(h * s["crop"][1] / 100),
                                    round(w * s["crop"][2] / 100), round(h * s["crop"][3] / 100))
        img = img.crop((left, top, w - right, h - bottom))
        img = img.transpose(Image.FLIP_LEFT_RIGHT)
        # Pillow turns counter-clockwise for positive angles.
        img = img.rotate(-s["degrees"], resample=Image.BILINEAR, fillcolor=(255, 255, 255))
        cw, ch = img.size
        side = max(cw, ch)
        square = Image.new("RGB", (side, side), (255, 255, 255))
        square.paste(img, ((side - cw) // 2, (side - ch) // 2))
        img = square.point(self.table)
        frame = self.frame_at(img.size)
        img.paste(frame, (0, 0), frame)
        shorter = min(img.size)
        font = self.font(shorter * s["text_size"] // 100)
        box = font.getbbox(s["text"])
        mark = Image.new("RGBA", (box[2], box[3]), (0, 0, 0, 0))
        colour = s["colour"]
        ImageDraw.Draw(mark).text((0, 0), s["text"], font=font,
                                  fill=(colour >> 16, (colour >> 8) & 255, colour & 255, 255 * s["opacity"] // 100))
        margin = shorter * s["margin"] // 100
        img.paste(mark, (img.size[0] - margin - box[2], img.size[1] - margin - box[3]), mark)
        return jpeg(img)


CASES = {"main_2000_jpeg": ("main.jpg", 0), "detail_750x2000_jpeg": ("detail.jpg", 1), "png_1_5mb": ("big.png", 0)}


def serve(folder):
    data = {}
    for name, (file_name, _) in CASES.items():
        with open(f"{folder}/{file_name}", "rb") as f:
            data[name] = f.read()
    pixels = Image.open(io.BytesIO(data["main_2000_jpeg"]))
    pixels.load()
    processing = Processing(folder)
    with open(f"{folder}/process.jpg", "rb") as f:
        to_process = f.read()
    for line in sys.stdin:
        name = line.strip()
        if name == "encode":
            work = lambda: pixels.save(io.BytesIO(), "JPEG", quality=75)
        elif name == "process_800":
            work = lambda: processing.run(to_process)
        else:
            work = lambda: prepare(data[name], CASES[name][1])
        start = time.process_time()
        work()
        print((time.process_time() - start) * 1000.0, flush=True)


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "--serve":
        serve(sys.argv[1])
        return
    folder, out_file = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    results = {}
    for name, (file_name, kind) in CASES.items():
        with open(f"{folder}/{file_name}", "rb") as f:
            data = f.read()
        prepare(data, kind)  # warm-up
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            prepare(data, kind)
            times.append((time.perf_counter() - start) * 1000.0)
        results[name] = statistics.median(times)
    with open(out_file, "w") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main()
