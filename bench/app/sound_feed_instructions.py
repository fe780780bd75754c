#!/usr/bin/env python3
"""Host instructions per frame of the sound feed (FeedFrame and Pump), per case of
app_sound_mix_bench, counted by callgrind: steady from run to run where the wall
times of a loaded machine are not.

Use: sound_feed_instructions.py BUILD/bench/app/app_sound_mix_bench [CASE ...]
A case is a benchmark name after "BM_SoundFrame/", e.g. period:-1/ayConst:1;
without one, every case the benchmark lists."""
import os
import re
import subprocess
import sys
import tempfile


def cases_of(bench):
    out = subprocess.run([bench, "--benchmark_list_tests"], capture_output=True, text=True, check=True).stdout
    return [l.split("/", 1)[1] for l in out.split() if l.startswith("BM_SoundFrame/")]


def per_frame(bench, case, out_file):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, bench,
                    "--benchmark_filter=BM_SoundFrame/" + case + "$", "--benchmark_min_time=0.05"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    # The calls the benchmark's loop makes, with their inclusive costs.
    names, fn, calls, cost = {}, "", {}, {}
    lines = open(out_file).read().splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?", line)
        if not m:
            continue
        if m.group(3):
            names[m.group(2)] = m.group(3)
        name = names.get(m.group(2), "")
        if m.group(1) == "fn":
            fn = name
            continue
        if "BM_SoundFrame" not in fn:
            continue
        key = "feed" if "FeedFrame" in name else "pump" if "::Pump()" in name else None
        if key and lines[i + 1].startswith("calls="):
            calls[key] = calls.get(key, 0) + int(lines[i + 1].split("=")[1].split()[0])
            cost[key] = cost.get(key, 0) + int(lines[i + 2].split()[1])
    frames = calls["feed"]
    return frames, cost["feed"] / frames, cost["pump"] / calls["pump"]


def main():
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for case in sys.argv[2:] or cases_of(bench):
            frames, feed, pump = per_frame(bench, case, os.path.join(tmp, "callgrind.out"))
            print(f"{case:24} frames {frames:4}  feed {feed:7.0f}  pump {pump:4.0f}  total {feed + pump:7.0f} instructions/frame")


if __name__ == "__main__":
    main()
