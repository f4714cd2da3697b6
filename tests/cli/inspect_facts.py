#!/usr/bin/env python3
"""Checks the JSON of `pelvane-cli --inspect --json` against other tools.

Usage: inspect_facts.py JSON_FILE

For every object of the array: the rate, channels, bits, frames, duration,
sample format and channel layout against ffprobe; the container, the extensible tag and the
chunk list against a walk of the file's chunks by their size fields. Prints
one line per file, "NAME accepted" or "NAME refused: REASON", and a line
"MISMATCH ..." for each fact that differs. Exit 0 when nothing differs.
"""
import json
import os
import re
import struct
import subprocess
import sys


def walk_chunks(path):
    """The container id, the fmt tag and [(id, offset, size)] of the file."""
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        head = f.read(12)
        order = ">" if head[0:4] == b"RIFX" else "<"
        chunks, tag, ds64_data = [], None, None
        at = 12
        while at + 8 <= size:
            f.seek(at)
            chunk_id, body = struct.unpack(order + "4sI", f.read(8))
            payload = f.read(min(body, 40))
            if chunk_id == b"ds64":
                ds64_data = struct.unpack("<Q", payload[8:16])[0]
            if chunk_id == b"fmt ":
                tag = struct.unpack(order + "H", payload[0:2])[0]
            if chunk_id == b"data" and body == 0xFFFFFFFF and ds64_data is not None:
                body = ds64_data
            chunks.append((chunk_id.decode("latin-1"), at, body))
            at += 8 + body + (body & 1)
        return head[0:4].decode("latin-1"), tag, chunks


def ffprobe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


def sample_format(codec):
    if codec in ("pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_s16be", "pcm_s24be",
                 "pcm_s32be"):
        return "pcm_integer"
    if codec in ("pcm_f32le", "pcm_f64le"):
        return "ieee_float"
    if codec == "pcm_alaw":
        return "alaw"
    if codec == "pcm_mulaw":
        return "mulaw"
    return "other"


def layout_problems(path, entry, layout):
    """ffprobe names a usual layout ("5.1"), spells out another one
    ("12 channels (FL+FR+...)", also for some that have a usual name) or has
    none where the mask names no layout. It reads no layout of a plain
    header."""
    if entry.get("channel_mask") is None:
        return []
    ours = entry.get("channel_layout")
    spelled = re.fullmatch(r"\d+ channels \((.*)\)", layout or "")
    if spelled:
        positions = "+".join(p or "-" for p in entry.get("speaker_positions") or [])
        if positions == spelled.group(1):
            return []
    elif ours == layout:
        return []
    return [f"MISMATCH {path} channel_layout: ours {ours!r} "
            f"{entry.get('speaker_positions')!r}, theirs {layout!r}"]


def check(entry):
    path = entry["path"]
    stream = ffprobe(path)
    container, tag, chunks = walk_chunks(path)
    frames = int(stream["duration_ts"])
    rate = int(stream["sample_rate"])
    theirs = {
        "rate_hz": rate,
        "channels": int(stream["channels"]),
        "bits_per_sample": int(stream["bits_per_sample"]),
        "frames": frames,
        "format": sample_format(stream["codec_name"]),
        "container": container,
        "extensible": tag == 0xFFFE,
        "chunks": [{"id": i, "offset_bytes": o, "size_bytes": s} for i, o, s in chunks],
    }
    problems = layout_problems(path, entry, stream.get("channel_layout"))
    for key, value in theirs.items():
        if entry.get(key) != value:
            problems.append(f"MISMATCH {path} {key}: ours {entry.get(key)!r}, theirs {value!r}")
    duration = entry.get("duration_s")
    if not isinstance(duration, (int, float)) or abs(duration - frames / rate) > 1e-9 or \
            abs(duration - float(stream["duration"])) > 1e-5:
        problems.append(f"MISMATCH {path} duration_s: ours {duration!r}, "
                        f"theirs {stream['duration']}")
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        files = json.load(f)
    failed = False
    for entry in files:
        name = os.path.basename(entry["path"])
        verdict = "accepted" if entry["accepted"] else "refused: " + str(entry["reason"])
        print(f"{name} {verdict}")
        for problem in check(entry):
            print(problem)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
