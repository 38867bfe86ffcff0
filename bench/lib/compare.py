#!/usr/bin/env python3
"""One side-by-side measurement for every bench/*.sh comparison.

    bench/lib/compare.py [--cores 0,1] [--runs 3] [--label TEXT] [--warmup]
        [--ours-before 'CMD ARG...'] [--theirs-before 'CMD ARG...']
        [--ours-out FILE --theirs-out FILE [--reference FILE] [--x264-same]
         [--no-ssim] [--unique-pictures]]
        [--json FILE] [--keep DIR] [--names OURS,THEIRS] --ours CMD ARG... --theirs CMD ARG...

Both commands run pinned to the same cores (`taskset -c`; all cores when none
are given) under GNU time, alternated (ours first on even runs, theirs first on
odd ones, so neither always gets the warmer cache), at least three runs each.
--ours-before/--theirs-before name a command (words split as a shell would, but
run without one) run untimed, on the same cores, before each of that side's runs:
a fresh copy of an input that the command changes in place, say.
Each side's median and spread (lowest to highest) of wall time, CPU time
(user + system, children included) and peak memory (the largest resident set of
any one process) are printed, then the line

    ours/theirs CPU x · wall y · memory z

With --ours-out/--theirs-out the file each command writes gets its size, its
SSIM against --reference (ffmpeg's ssim filter, the reference scaled to the
output when the sizes differ; without a reference, against each other), and the
x264 option string written into the stream; --x264-same fails the comparison
when the two strings differ. --no-ssim leaves the SSIM out (recordings of a
moving screen have no common source); --unique-pictures counts each output's
pictures that differ from the one before (ffmpeg's mpdecimate, the same count
for both sides) and adds them to the ratio line ("· unique pictures a/b"), so a
ratio of unequal work shows as such. A command that fails stops the comparison with its
output. --keep DIR keeps the last run's output of each side as DIR/ours.out and
DIR/theirs.out (standard output; .err beside each for standard error). --json FILE writes the medians for a script to quote.
--names job,floor prints the two sides under those names ("job/floor CPU x · …").

    bench/lib/compare.py x264-params FILE [INDEX]

prints the option string x264 wrote into FILE (the INDEX-th one, from 0; -1 the last) as
x264-params, so another encode can be given exactly those settings.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def parse(argv):
    if "--ours" not in argv or "--theirs" not in argv:
        sys.exit("compare.py: give --ours CMD ... --theirs CMD ...")
    at_ours, at_theirs = argv.index("--ours"), argv.index("--theirs")
    if not at_ours < at_theirs:
        sys.exit("compare.py: --ours comes before --theirs")
    parser = argparse.ArgumentParser(prog="compare.py")
    parser.add_argument("--cores", default="")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--label", default="")
    parser.add_argument("--warmup", action="store_true")
    parser.add_argument("--ours-out")
    parser.add_argument("--theirs-out")
    parser.add_argument("--reference")
    parser.add_argument("--x264-same", action="store_true")
    parser.add_argument("--no-ssim", action="store_true")
    parser.add_argument("--unique-pictures", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("--keep")
    parser.add_argument("--names", default="ours,theirs")
    parser.add_argument("--ours-before", type=shlex.split, default=[])
    parser.add_argument("--theirs-before", type=shlex.split, default=[])
    options = parser.parse_args(argv[:at_ours])
    options.names = options.names.split(",")
    if len(options.names) != 2 or not all(options.names):
        sys.exit("compare.py: --names takes two names, OURS,THEIRS")
    options.ours = argv[at_ours + 1:at_theirs]
    options.theirs = argv[at_theirs + 1:]
    if not options.ours or not options.theirs:
        sys.exit("compare.py: both commands are needed")
    if options.runs < 3:
        sys.exit("compare.py: three runs at least (a median of fewer says little)")
    return options


def cores_given(cores):
    if not cores:
        return ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    return cores


def run_once(command, cores, workdir, side, before=()):
    """Runs one side once (after `before`, untimed); answers (wall s, cpu s, peak KiB)."""
    if before:
        status = subprocess.run(["taskset", "-c", cores] + list(before), stdin=subprocess.DEVNULL).returncode
        if status != 0:
            sys.exit(f"compare.py: the step before {side}'s run failed with status {status}: {' '.join(before)}")
    times = os.path.join(workdir, side + ".time")
    out, err = os.path.join(workdir, side + ".out"), os.path.join(workdir, side + ".err")
    argv = ["taskset", "-c", cores, TIME, "-f", "%e %U %S %M", "-o", times] + command
    with open(out, "wb") as sink, open(err, "wb") as errors:
        started = time.monotonic()
        status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=sink, stderr=errors).returncode
        wall = time.monotonic() - started
    if status != 0:
        sys.stderr.write(open(out, errors="replace").read()[-2000:] + open(err, errors="replace").read()[-2000:])
        sys.exit(f"compare.py: {side} failed with status {status}: {' '.join(command)}")
    # GNU time's own line is the last one (a command may also print to the file's stderr).
    fields = open(times).read().split("\n")
    line = [f for f in fields if re.fullmatch(r"[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+", f.strip())][-1].split()
    # Our own clock for wall time: GNU time rounds it to 10 ms.
    return wall, float(line[1]) + float(line[2]), int(line[3])


def summary(values):
    return statistics.median(values), min(values), max(values)


def ssim(output, reference):
    """SSIM of `output` against `reference` (scaled to the output), or None."""
    graph = "[1:v][0:v]scale2ref=flags=bicubic[ref][out];[out][ref]ssim"
    result = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-i", output, "-i", reference,
                             "-filter_complex", graph, "-f", "null", "-"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    found = re.findall(r"SSIM .* All:([0-9.]+)", result.stderr)
    return float(found[-1]) if found else None


def unique_pictures(path):
    """How many pictures differ from the picture before them (mpdecimate's default thresholds)."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v:0",
                             "-vf", "mpdecimate", "-f", "framecrc", "-"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return sum(1 for line in result.stdout.splitlines() if line and not line.startswith("#"))


def x264_option_strings(path, limit=16 << 20):
    """Every option string x264 wrote into the first `limit` bytes of `path` (one per encoder
    opened: a spliced movie carries the source's and each stretch's), in file order."""
    with open(path, "rb") as movie:
        head = movie.read(limit) if limit else movie.read()
    return [m.group(1).decode() for m in re.finditer(rb"x264 - core \d+[^\x00]*? options: ([ -~]+)", head)]


def x264_options(path):
    """The option string x264 writes into its first SEI, or None."""
    found = x264_option_strings(path)
    return found[0] if found else None


# Option-string names that x264's parameter parser spells otherwise (underscores it reads as dashes).
X264_RENAMED = {"mixed_ref": "mixed-refs", "decimate": "dct-decimate", "keyint_min": "min-keyint",
                "ip_ratio": "ipratio", "pb_ratio": "pbratio", "complexity_blur": "cplxblur"}
X264_NAMED = {"direct": ["none", "spatial", "temporal", "auto"], "b_pyramid": ["none", "strict", "normal"],
              "nal_hrd": ["none", "vbr", "cbr"]}
# Derived from other settings or only reporting them: given back, they would not come out the same.
X264_DERIVED = {"rc", "interlaced", "zones"}


def x264_params(options):
    """`options` (x264's own option string, as x264_options answers) as an x264-params value
    (name=value pairs joined by ':') that makes an encoder write the same string again. x264 does
    not write the look-ahead's length without mb-tree or VBV: it is then given as 0, the value
    that leaves nothing to buffer."""
    items = dict(item.split("=", 1) if "=" in item else (item, "1") for item in options.split())
    params = []
    for key, value in items.items():
        if key in X264_DERIVED:
            continue
        if key == "deblock":
            on, alpha, beta = value.split(":")
            params.append(f"deblock={alpha},{beta}" if on == "1" else "no-deblock=1")
        elif key == "analyse":
            inter = int(value.split(":")[1], 16)
            names = [n for n, bit in (("i4x4", 0x1), ("i8x8", 0x2), ("p8x8", 0x10), ("p4x4", 0x20), ("b8x8", 0x100))
                     if inter & bit]
            params.append("partitions=" + (",".join(names) or "none"))
        elif key == "psy_rd":
            params.append("psy-rd=" + value.replace(":", ","))
        elif key == "deadzone":
            inter, intra = value.split(",")
            params += [f"deadzone-inter={inter}", f"deadzone-intra={intra}"]
        elif key == "aq":
            mode, _, strength = value.partition(":")
            params.append(f"aq-mode={mode}" + (f":aq-strength={strength}" if strength else ""))
        elif key == "cqm":
            if value == "1":
                params.append("cqm=jvt")
            elif value != "0":
                raise ValueError("a custom quantizer matrix cannot be given back from the option string")
        elif key == "chroma_qp_offset":
            # x264 lowers the offset it was given for psy RD and psy trellis and writes the result.
            offset = int(value)
            psy_rd, psy_trellis = (float(v) for v in items.get("psy_rd", "0:0").split(":"))
            if items.get("psy") == "1" and int(items.get("subme", "0")) >= 6:
                offset += (1 if psy_rd < 0.25 else 2) if psy_rd > 0 else 0
                offset += (1 if psy_trellis < 0.25 else 2) if psy_trellis > 0 and items.get("trellis", "0") != "0" else 0
            params.append(f"chroma-qp-offset={offset}")
        elif key in X264_NAMED:
            params.append(f"{key.replace('_', '-')}={X264_NAMED[key][int(value)]}")
        else:
            params.append(f"{X264_RENAMED.get(key, key.replace('_', '-'))}={value}")
    if "rc_lookahead" not in items:
        params.append("rc-lookahead=0")
    return ":".join(params)


def option_difference(ours, theirs):
    def split(text):
        return dict(item.split("=", 1) if "=" in item else (item, "") for item in text.split())
    a, b = split(ours), split(theirs)
    return [f"{key}: {a.get(key, '-')} / {b.get(key, '-')}" for key in sorted(set(a) | set(b)) if a.get(key) != b.get(key)]


def main():
    if sys.argv[1:2] == ["x264-params"]:
        strings = x264_option_strings(sys.argv[2], limit=0)
        index = int(sys.argv[3]) if len(sys.argv) > 3 else 0
        if not strings or not -len(strings) <= index < len(strings):
            sys.exit(f"compare.py: {sys.argv[2]} carries no x264 option string {index}")
        print(x264_params(strings[index]))
        return
    options = parse(sys.argv[1:])
    cores = cores_given(options.cores)
    workdir = tempfile.mkdtemp(prefix="brimlark-compare-")
    try:
        sides = {"ours": options.ours, "theirs": options.theirs}
        before = {"ours": options.ours_before, "theirs": options.theirs_before}
        if options.warmup:
            for side, command in sides.items():
                run_once(command, cores, workdir, side, before[side])
        measured = {"ours": [], "theirs": []}
        for run in range(options.runs):
            order = ["ours", "theirs"] if run % 2 == 0 else ["theirs", "ours"]
            for side in order:
                measured[side].append(run_once(sides[side], cores, workdir, side, before[side]))
        if options.keep:
            os.makedirs(options.keep, exist_ok=True)
            for side in sides:
                for stream in (".out", ".err"):
                    shutil.copy(os.path.join(workdir, side + stream), os.path.join(options.keep, side + stream))

        title = f"{options.label}: " if options.label else ""
        name = dict(zip(("ours", "theirs"), options.names))
        print(f"{title}{options.runs} alternated runs a side on cores {cores}")
        result = {"label": options.label, "cores": cores, "runs": options.runs}
        for side in ("ours", "theirs"):
            wall = summary([m[0] for m in measured[side]])
            cpu = summary([m[1] for m in measured[side]])
            peak = summary([m[2] / 1024 for m in measured[side]])
            print(f"  {name[side]:6} wall {wall[0]:7.2f} s ({wall[1]:.2f}-{wall[2]:.2f})"
                  f"  CPU {cpu[0]:7.2f} s ({cpu[1]:.2f}-{cpu[2]:.2f})"
                  f"  memory {peak[0]:6.0f} MiB ({peak[1]:.0f}-{peak[2]:.0f})")
            result[side] = {"wall": wall[0], "cpu": cpu[0], "memoryMiB": peak[0]}

        outputs = {"ours": options.ours_out, "theirs": options.theirs_out}
        if options.ours_out and options.theirs_out:
            x264 = {}
            for side, path in outputs.items():
                other = outputs["theirs" if side == "ours" else "ours"]
                reference = options.reference or other
                x264[side] = x264_options(path)
                line = f"  {name[side]:6} output {os.path.getsize(path) / 1e6:8.2f} MB"
                result[side]["bytes"] = os.path.getsize(path)
                if not options.no_ssim:
                    score = ssim(path, reference)
                    against = "the source" if options.reference else "the other side's"
                    line += f", SSIM {score:.4f} against {against}" if score is not None else ", SSIM n/a"
                    result[side]["ssim"] = score
                if options.unique_pictures:
                    unique = result[side]["uniquePictures"] = unique_pictures(path)
                    line += f", {unique} unique pictures"
                    # What each picture kept cost: a side that fell behind spends its CPU on repeats.
                    if unique:
                        line += f" ({1000 * result[side]['cpu'] / unique:.1f} ms CPU each, median CPU over the last run's count)"
                print(line)
            if x264["ours"] and x264["theirs"]:
                difference = option_difference(x264["ours"], x264["theirs"])
                print("  x264 options: " + ("the same" if not difference else "differ in " + "; ".join(difference)))
                if difference and options.x264_same:
                    sys.exit("compare.py: the two encodes were meant to use the same x264 settings")
            elif options.x264_same:
                sys.exit("compare.py: an output carries no x264 option string")

        ratio = {k: result["ours"][k] / result["theirs"][k] if result["theirs"][k] else float("inf")
                 for k in ("cpu", "wall", "memoryMiB")}
        line = f"{title}{name['ours']}/{name['theirs']} CPU {ratio['cpu']:.2f} · wall {ratio['wall']:.2f} · memory {ratio['memoryMiB']:.2f}"
        # A ratio of unequal work misleads: the pictures each side kept go beside it.
        if options.unique_pictures and options.ours_out and options.theirs_out:
            line += f" · unique pictures {result['ours']['uniquePictures']}/{result['theirs']['uniquePictures']}"
        print(line)
        result["ratio"] = ratio
        if options.json:
            with open(options.json, "w") as sink:
                json.dump(result, sink, indent=1)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
