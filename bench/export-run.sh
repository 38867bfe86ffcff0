#!/usr/bin/env bash
# bench/export-run.sh [--cores 0,1] [--runs 3] [--seconds 60] — a whole export run against the
# ffmpeg commands a user would chain for the same files, and against its own stages run one by one,
# on the cached 1920x1080 30 fps movie (cut to --seconds) with a press every 4 s and auto zoom on,
# to youtube and file with the web pass:
#   run:    `brimlark-media export-run --dest youtube,file --web` (one zoom render);
#   ffmpeg: zoompan once (the motion of bench/zoom-render.sh, CRF 15 as our zoom), each destination
#           encoded from it as our export does, each of those compressed as our web pass does;
#   stages: `brimlark-media zoom` once, `export` for each destination, `compress` for each.
# Each side is one shell script run as one process tree, the zoom done once on every side as in
# ours. Both sides pinned to the same cores and alternated (bench/lib/compare.py): the lines
# "ours/theirs CPU x · wall y · memory z" for run/ffmpeg and for run/stages (goal about 1.0: the
# run adds no work).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/export-run.sh [--cores LIST] [--runs N] [--seconds S]"
source "$here/bench/export-common.sh"
bench_media_work
unset DISPLAY
input=$(bench_cut "$(bench_window_movie)" "$seconds" "$work/rec.mp4")

# The recording beside its cursor and presentation side files, and its capture record.
python3 "$here/bench/zoom-expressions.py" "$work/rec.cursor.json" >"$work/expressions"
{ read -r z; read -r x; read -r y; } <"$work/expressions"
echo '{"version":1,"zoom":{"enabled":true}}' >"$work/rec.presentation.json"
cat >"$work/capture.json" <<JSON
{"kind":"recording","path":"$work/rec.mp4","fileName":"rec.mp4","folder":"$work","contentType":"video/mp4",
 "createdAt":"2026-01-01T00:00:00Z","size":0,"source":"display","uploadStatus":"idle","uploadError":"",
 "shareUrl":"","shareVisibility":"","teamId":"","transcriptPath":"","audioWarnings":[],"tags":[],
 "cursorDataPath":"$work/rec.cursor.json"}
JSON

# Our export's bit rate for 1920x1080 ("bit rate N bit/s"), asked once outside the timing.
pinned "$tool" export "$input" --dest youtube --out "$work/probe" >"$work/probe.out"
rate=$(sed -n 's/.*bit rate \([0-9]*\) bit\/s/\1/p' "$work/probe.out")
rm -rf "$work/probe"

mkdir -p "$work/stages" "$work/ffmpeg"
cat >"$work/stages.sh" <<SH
#!/usr/bin/env bash
set -e
"$tool" zoom "$input" "$work/rec.cursor.json" "$work/stages/rec.mp4"
"$tool" export "$work/stages/rec.mp4" --dest youtube --out "$work/stages/out"
"$tool" export "$work/stages/rec.mp4" --dest file --out "$work/stages/out"
"$tool" compress "$work/stages/out/rec.youtube.mp4" --out "$work/stages/web.youtube.mp4"
"$tool" compress "$work/stages/out/rec.file.mp4" --out "$work/stages/web.file.mp4"
SH
export_args="-c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 -b:v $rate -c:a aac -ac 2 -ar 48000 -b:a 192k -movflags +faststart"
web_args="-c:v libx264 -preset veryfast -profile:v high -b:v 4500k -g 120 -c:a aac -ac 2 -ar 44100 -b:a 128k -movflags +faststart"
cat >"$work/ffmpeg.sh" <<SH
#!/usr/bin/env bash
set -e
f() { ffmpeg -nostdin -loglevel error -y "\$@"; }
f -i "$input" -vf "zoompan=z='$z':x='$x':y='$y':d=1:s=1920x1080:fps=30" -c:v libx264 -preset veryfast -crf 15 \
  -profile:v high -bf 0 -g 60 -pix_fmt yuv420p -c:a copy "$work/ffmpeg/zoomed.mp4"
f -i "$work/ffmpeg/zoomed.mp4" $export_args "$work/ffmpeg/youtube.mp4"
f -i "$work/ffmpeg/zoomed.mp4" $export_args "$work/ffmpeg/file.mp4"
f -i "$work/ffmpeg/youtube.mp4" $web_args "$work/ffmpeg/web.youtube.mp4"
f -i "$work/ffmpeg/file.mp4" $web_args "$work/ffmpeg/web.file.mp4"
SH
chmod +x "$work/stages.sh" "$work/ffmpeg.sh"
run=("$tool" export-run --capture "$work/capture.json" --dest youtube,file --web --out "$work/run")

echo "export run of ${seconds} s 1920x1080 30 fps with zoom to youtube and file with the web pass, cores $(bench_cores_text)"
compare --label "run against the chained ffmpeg commands" --keep "$work/kept" --ours "${run[@]}" --theirs "$work/ffmpeg.sh"
grep -c "Rendering zoom…$" "$work/kept/ours.out" "$work/kept/ours.err" | awk -F: '{ n += $2 } END { print "    zoom renders in the run: " n }'
compare --label "run against its stages one by one (goal about 1.0)" --ours "${run[@]}" --theirs "$work/stages.sh"
