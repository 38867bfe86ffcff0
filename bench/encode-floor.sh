#!/usr/bin/env bash
# bench/encode-floor.sh [--cores 0,1] [--runs 3] [--seconds 20] [JOB...] — each media job against its
# floor: x264 alone, at the job's own settings, encoding the job's pictures from raw frames. JOB is
# web (the web copy of bench/web-compress.sh), framed (the framed export of bench/framed-export.sh),
# zoom (the auto zoom of bench/zoom-render.sh), trim (the middle cut of bench/trim.sh) or captions
# (the burn-in of bench/caption-burn.sh), on those scripts' inputs cut to --seconds; all five when
# none is named.
#
# Each job runs once untimed first. The x264 option string in its output, turned back into
# x264-params (`bench/lib/compare.py x264-params`), is what the floor encodes with, threads and
# look-ahead threads included; the two sides' option strings are checked equal. The floor's pictures
# are decoded once before the runs into a raw yuv420p file: for the web copy the job's input (the
# very pictures it encodes, at its output's size); for the framed, zoomed and captioned copies the
# job's own output (pictures only the job makes, one generation of coding away from what it
# encoded). The floor is ffmpeg reading those raw frames (`-f rawvideo`) into libx264, the library
# the job uses, writing an MP4 without sound: nothing decoded, composed or scaled on its side. The
# sound is the job's alone (AAC encoded for the web copy and the framed export, copied elsewhere),
# and so is decoding its input: beside each line, what decoding the input's pictures costs by
# itself (ffmpeg to null, pinned, the median of --runs) and "job/(floor + decoding)", which leaves
# the composing, the sound and the rest.
#
# The middle cut copies every packet it keeps but the pictures from the second cut to the next key
# frame, which it decodes (from the key frame before) and encodes again. That stretch is a second or
# two whatever the recording's length, while the packets it copies grow with it, so x264 on the
# stretch alone would make a long recording's cut look many times its floor. Its floor is what a
# frame-exact cut must do at the least: copy the same packets (ffmpeg's concat demuxer with
# `-c copy`: 0 to the first cut, and from the key frame after the second to the end, index first as
# ours writes it) and encode the stretch's pictures from raw frames at the stretch's own settings
# (the last option string in the cut movie).
# Each run of each side starts from its own copy of the movie and leaves its result under the
# movie's name, as in bench/trim.sh. The stretch's encode alone is printed beside it.
#
# Both sides pinned to the same cores and alternated (bench/lib/compare.py), at least three runs:
# per job the medians and spreads, "job/floor CPU x · wall y · memory z" and whether the job's CPU is
# within 1.10 of the floor's; the last lines sum up every job. A raw picture takes 3 MB at 1080p (a
# 20 s job's raw file: 1.9 GB, the framed export's 2.6 GB), hence the short default; each job's file
# is written under TMPDIR and removed when the job is done. The floor's ffmpeg runs with glibc's
# allocator told to keep freed memory (a fixed 32 MB mmap threshold, no trimming under 1 GB): left
# to itself, a raw picture's 3 MB packet at times came from fresh pages every time, depending on how
# the file was read back, a fault for every 4 KiB (system time 1.2 → 6–12 s, wall time doubled).
# That is ffmpeg's reading, not x264's work, so it is kept out of the floor.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
usage="bench/encode-floor.sh [--cores LIST] [--runs N] [--seconds S] [web|framed|zoom|trim|captions]..."
seconds=20
jobs=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#--seconds=}; shift ;;
    web | framed | zoom | trim | captions) jobs+=("$1"); shift ;;
    *) echo "usage: $usage" >&2; exit 2 ;;
  esac
done
[ ${#jobs[@]} -gt 0 ] || jobs=(web framed zoom trim captions)
source "$here/bench/export-common.sh"
bench_media_work
# Without a display, so the framed canvas takes the 16:9 shape (as bench/framed-export.sh).
unset DISPLAY
# Freed packets kept for the next picture rather than handed back (see above).
keep_freed=(env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824)
summary=()

x264_params_of() { python3 "$BENCH_LIB/compare.py" x264-params "$@"; }
# `picture_format MOVIE` prints its first picture track's "WxH RATE" (the rate as a fraction).
picture_format() {
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$1" |
    awk -F, '{ print $1 "x" $2, $3 }'
}
pictures_in() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
# `to_raw MOVIE RAW WxH [SEEK COUNT]` decodes MOVIE's pictures at WxH, every one as it comes (COUNT
# from SEEK seconds on, when given), into RAW (yuv420p). Prints how many pictures RAW holds.
to_raw() {
  local movie=$1 raw=$2 size=$3 seek=() count=()
  [ $# -lt 5 ] || { seek=(-ss "$4"); count=(-frames:v "$5"); }
  ffmpeg -nostdin -loglevel error "${seek[@]}" -i "$movie" -map 0:v:0 "${count[@]}" -fps_mode passthrough -s "$size" \
    -f rawvideo -pix_fmt yuv420p -y "$raw"
  echo $(($(stat -c %s "$raw") / (${size%x*} * ${size#*x} * 3 / 2)))
}
# `verdict NAME JSON` prints the job's ratios and whether its CPU is within 1.10 of the floor's, and
# keeps the line for the summary.
verdict() {
  local line
  line=$(python3 - "$1" "$2" <<'PY'
import json, sys
result = json.load(open(sys.argv[2]))
r = result["ratio"]
within = "within" if r["cpu"] <= 1.10 else "over"
decoding = f" (with the input's decoding: {result['withDecoding']:.2f})" if "withDecoding" in result else ""
print(f"{sys.argv[1]:9} job/floor CPU {r['cpu']:.2f} · wall {r['wall']:.2f} · memory {r['memoryMiB']:.2f}"
      f" — CPU {within} 1.10 of the floor{decoding}")
PY
)
  echo "  $line"
  summary+=("$line")
}

# `decoding NAME JSON MOVIE…` — what decoding the job's input pictures costs on their own (ffmpeg to
# null, pinned, the median of --runs), beside the job: decoding is the job's and not the floor's, so
# "job/(floor + decoding)" shows what is left for everything else.
decoding() {
  local name=$1 json=$2 movie cpu=()
  shift 2
  for _ in $(seq "$BENCH_RUNS"); do
    local sum=0
    for movie in "$@"; do
      pinned /usr/bin/time -f '%U %S' -o "$work/$name/decode.time" ffmpeg -nostdin -loglevel error -i "$movie" \
        -map 0:v:0 -f null -
      sum=$(awk -v s="$sum" '{ print s + $1 + $2 }' "$work/$name/decode.time")
    done
    cpu+=("$sum")
  done
  python3 - "$json" "${cpu[@]}" <<'PY'
import json, statistics, sys
result = json.load(open(sys.argv[1]))
decode = statistics.median(float(c) for c in sys.argv[2:])
job, floor = result["ours"]["cpu"], result["theirs"]["cpu"]
result["withDecoding"] = job / (floor + decode)
json.dump(result, open(sys.argv[1], "w"))
print(f"  decoding the input alone: CPU {decode:.2f} s; job/(floor + decoding) CPU {result['withDecoding']:.2f}")
PY
}

# `against_floor NAME LABEL SOURCE OUT CMD…` — CMD (the job, writing OUT) against x264 encoding
# SOURCE's pictures (a movie; OUT itself for pictures only the job makes) with the settings CMD
# wrote into OUT.
against_floor() {
  local name=$1 label=$2 source=$3 out=$4
  shift 4
  pinned "$@" >"$work/$name/probe.out"
  local params format count
  params=$(x264_params_of "$out")
  format=$(picture_format "$out")
  count=$(to_raw "$source" "$work/$name/raw.yuv" "${format% *}")
  echo "$label: $count raw pictures of ${format% *} at ${format#* } fps (the job wrote $(pictures_in "$out")), cores $(bench_cores_text)"
  compare --names job,floor --label "$label against x264 alone" --x264-same \
    --ours-out "$out" --theirs-out "$work/$name/floor.mp4" --json "$work/$name/result.json" \
    --ours "$@" \
    --theirs "${keep_freed[@]}" ffmpeg -nostdin -loglevel error -f rawvideo -pixel_format yuv420p -video_size "${format% *}" \
    -framerate "${format#* }" -i "$work/$name/raw.yuv" -an -c:v libx264 -x264-params "$params" -y "$work/$name/floor.mp4"
  rm -f "$work/$name/raw.yuv"
  decoding "$name" "$work/$name/result.json" "${decoded[@]}"
  verdict "$name" "$work/$name/result.json"
}

job_web() {
  local input
  input=$(bench_cut "$(bench_window_movie)" "$seconds" "$work/web/in.mp4")
  decoded=("$input")
  against_floor web "web copy of ${seconds} s 1920x1080 30 fps" "$input" "$work/web/ours.mp4" \
    "$tool" compress "$input" --out "$work/web/ours.mp4"
}

job_framed() {
  local capture
  bench_framed_capture "$work/framed" "$seconds" >/dev/null
  capture=$work/framed/capture.json
  decoded=("$framed_window" "$framed_camera")
  against_floor framed "framed export of ${seconds} s 1920x1080 30 fps with a 640x480 camera" "$work/framed/ours.mp4" \
    "$work/framed/ours.mp4" "$tool" framed --capture "$capture" --out "$work/framed/ours.mp4"
}

job_zoom() {
  local input
  input=$(bench_cut "$(bench_window_movie)" "$seconds" "$work/zoom/in.mp4")
  decoded=("$input")
  python3 "$here/bench/zoom-expressions.py" "$work/zoom/rec.cursor.json" >/dev/null
  against_floor zoom "auto zoom of ${seconds} s 1920x1080 30 fps" "$work/zoom/ours.mp4" "$work/zoom/ours.mp4" \
    "$tool" zoom "$input" "$work/zoom/rec.cursor.json" "$work/zoom/ours.mp4"
}

job_captions() {
  bench_caption_take "$work/captions" "$seconds" "$build/tools/brimlark-dev"
  decoded=("$work/captions/take.mp4")
  # The burn-in writes its copy under TMPDIR and prints where; the job moves it to a known name.
  TMPDIR=$work/captions against_floor captions "caption burn-in of ${seconds} s 1920x1080 30 fps" \
    "$work/captions/ours.mp4" "$work/captions/ours.mp4" \
    bash -c 'out=$("$1" captions-burn "$2") && mv "$out" "$3"' _ "$tool" "$work/captions/take.mp4" "$work/captions/ours.mp4"
}

job_trim() {
  local dir=$work/trim movie cut_from cut_to
  movie=$(bench_cut "$(bench_recorder_movie)" "$seconds" "$dir/movie.mp4")
  read -r cut_from cut_to < <(bench_middle_cut "$seconds")
  local keep="0-$cut_from,$cut_to-$seconds"
  cat >"$dir/ours-in-place" <<SH
#!/usr/bin/env bash
cp "$movie" "$dir/ours.mp4" && exec "$tool" trim "$dir/ours.mp4" --keep "$keep"
SH
  chmod +x "$dir/ours-in-place"
  pinned "$dir/ours-in-place" >"$dir/probe.out"
  local strings
  strings=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import compare
print(len(compare.x264_option_strings(sys.argv[2], limit=0)))' "$BENCH_LIB" "$dir/ours.mp4")
  [ "$strings" -ge 2 ] || { echo "the cut re-encoded no stretch: $(cat "$dir/probe.out")" >&2; exit 1; }
  # The stretch: the source's pictures from the second cut up to the first key frame at or after it.
  local format rate key count params
  format=$(picture_format "$movie")
  rate=${format#* }
  read -r key count < <(ffprobe -v error -select_streams v:0 -read_intervals "$cut_to%+10" \
    -show_entries packet=pts_time,flags -of csv=p=0 "$movie" | awk -F, -v from="$cut_to" -v rate="$rate" '
      BEGIN { split(rate, r, "/"); half = r[2] / r[1] / 2 }
      $1 >= from - half && $2 ~ /K/ { print $1, n; exit }
      $1 >= from - half { n++ }')
  count=$(to_raw "$movie" "$dir/raw.yuv" "${format% *}" "$cut_to" "$count")
  params=$(x264_params_of "$dir/ours.mp4" -1)
  # The floor: the same copy of the movie, the kept packets copied into a new file moved over it, and
  # the stretch encoded from raw frames (timed on its own too).
  cat >"$dir/list.txt" <<LIST
file 'floor.mp4'
outpoint $cut_from
file 'floor.mp4'
inpoint $key
outpoint $seconds
LIST
  cat >"$dir/floor-in-place" <<SH
#!/usr/bin/env bash
set -e
cp "$movie" "$dir/floor.mp4"
ffmpeg -nostdin -loglevel error -f concat -safe 0 -i "$dir/list.txt" -map 0 -c copy -movflags +faststart -y "$dir/floor.new.mp4"
mv "$dir/floor.new.mp4" "$dir/floor.mp4"
/usr/bin/time -f '%U %S' -a -o "$dir/stretch.times" ${keep_freed[*]} ffmpeg -nostdin -loglevel error -f rawvideo -pixel_format yuv420p \
  -video_size "${format% *}" -framerate "$rate" -i "$dir/raw.yuv" -an -c:v libx264 -x264-params "$params" -y "$dir/stretch.mp4"
SH
  chmod +x "$dir/floor-in-place"
  echo "middle cut $keep of a ${seconds} s ${format% *} $rate fps recording (the job: \"$(sed -n 3p "$dir/probe.out")\"):" \
    "the floor copies from the key frame at $(printf %g "$key") s and encodes $count raw pictures, cores $(bench_cores_text)"
  pinned "$dir/floor-in-place"
  rm -f "$dir/stretch.times"
  python3 - "$BENCH_LIB" "$dir/ours.mp4" "$dir/stretch.mp4" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import compare
ours, floor = compare.x264_option_strings(sys.argv[2], limit=0)[-1], compare.x264_options(sys.argv[3])
difference = compare.option_difference(ours, floor)
if difference:
    sys.exit("the stretch's x264 options differ: " + "; ".join(difference))
print("  the stretch's x264 options: the same")
PY
  compare --names job,floor --label "middle cut against its packet copy and x264 on the stretch" \
    --json "$dir/result.json" --ours "$dir/ours-in-place" --theirs "$dir/floor-in-place"
  python3 - "$dir/stretch.times" "$dir/result.json" <<'PY'
import json, statistics, sys
cpu = statistics.median(float(u) + float(s) for u, s in (line.split() for line in open(sys.argv[1])))
job = json.load(open(sys.argv[2]))["ours"]["cpu"]
print(f"  of the floor, x264 on the stretch alone: CPU {cpu:.2f} s (job/stretch alone CPU {job / cpu:.1f})")
PY
  verdict trim "$dir/result.json"
  rm -f "$dir/raw.yuv"
}

for job in "${jobs[@]}"; do
  mkdir -p "$work/$job"
  "job_$job"
  rm -rf "${work:?}/$job"
  echo
done
echo "every job against its floor (x264 alone at its settings on raw frames), cores $(bench_cores_text), $seconds s:"
printf '  %s\n' "${summary[@]}"
