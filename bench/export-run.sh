#!/usr/bin/env bash
# bench/export-run.sh — a whole export run against its stages run alone and
# against the ffmpeg commands a user would chain for the same files, on the
# cached 60 s 1920x1080 30 fps movie with a press every 4 s and auto zoom on,
# to youtube and file with the web pass:
#   run:    `brimlark-media export-run --dest youtube,file --web` (one zoom render);
#   stages: `brimlark-media zoom`, `export` for each destination, `compress` for each;
#   ffmpeg: zoompan (the motion of bench/zoom-render.sh), each destination encoded
#           from it as our export does, each of those compressed as our web pass does.
# One run each (a run takes minutes); prints the times and the ratios run/stages
# (goal about 1.0: the run adds no work) and run/ffmpeg.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
unset DISPLAY
source "$here/bench/export-common.sh"
input=$(bench_window_movie)
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The recording beside its cursor and presentation side files, and its capture record.
ln -s "$input" "$work/rec.mp4"
python3 "$here/bench/zoom-expressions.py" "$work/rec.cursor.json" >"$work/expressions"
{ read -r z; read -r x; read -r y; } <"$work/expressions"
echo '{"version":1,"zoom":{"enabled":true}}' >"$work/rec.presentation.json"
cat >"$work/capture.json" <<JSON
{"kind":"recording","path":"$work/rec.mp4","fileName":"rec.mp4","folder":"$work","contentType":"video/mp4",
 "createdAt":"2026-01-01T00:00:00Z","size":0,"source":"display","uploadStatus":"idle","uploadError":"",
 "shareUrl":"","shareVisibility":"","teamId":"","transcriptPath":"","audioWarnings":[],"tags":[],
 "cursorDataPath":"$work/rec.cursor.json"}
JSON

seconds_of() { # CMD… — runs it, prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" >>"$work/log" 2>&1 || { echo "failed: $*" >&2; tail -5 "$work/log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

echo "export run of 60 s 1920x1080 30 fps with zoom to youtube and file with the web pass, cores allowed: $(nproc)"
run=$(seconds_of "$tool" export-run --capture "$work/capture.json" --dest youtube,file --web --out "$work/run")
grep -c "Rendering zoom…$" "$work/log" | sed 's/^/zoom renders in the run: /'
printf 'run      %7.2f s\n' "$run"

mkdir -p "$work/stages"
zoom=$(seconds_of "$tool" zoom "$input" "$work/rec.cursor.json" "$work/stages/rec.mp4")
youtube=$(seconds_of "$tool" export "$work/stages/rec.mp4" --dest youtube --out "$work/stages/out")
rate=$(sed -n 's/.*bit rate \([0-9]*\) bit\/s/\1/p' "$work/log" | tail -1)
file=$(seconds_of "$tool" export "$work/stages/rec.mp4" --dest file --out "$work/stages/out")
web1=$(seconds_of "$tool" compress "$work/stages/out/rec.youtube.mp4" --out "$work/stages/web.youtube.mp4")
web2=$(seconds_of "$tool" compress "$work/stages/out/rec.file.mp4" --out "$work/stages/web.file.mp4")
stages=$(echo "$zoom + $youtube + $file + $web1 + $web2" | bc -l)
printf 'stages   %7.2f s  (zoom %.2f, youtube %.2f, file %.2f, web %.2f + %.2f)\n' \
  "$stages" "$zoom" "$youtube" "$file" "$web1" "$web2"

mkdir -p "$work/ffmpeg"
quiet=(ffmpeg -nostdin -loglevel error -y)
fz=$(seconds_of "${quiet[@]}" -i "$input" -vf "zoompan=z='$z':x='$x':y='$y':d=1:s=1920x1080:fps=30" -c:v libx264 \
  -preset veryfast -crf 15 -profile:v high -bf 0 -g 60 -pix_fmt yuv420p -c:a copy "$work/ffmpeg/zoomed.mp4")
export_args=(-c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 -b:v "$rate" -c:a aac -ac 2 -ar 48000 -b:a 192k
  -movflags +faststart)
web_args=(-c:v libx264 -preset veryfast -profile:v high -b:v 4500k -g 120 -c:a aac -ac 2 -ar 44100 -b:a 128k
  -movflags +faststart)
fy=$(seconds_of "${quiet[@]}" -i "$work/ffmpeg/zoomed.mp4" "${export_args[@]}" "$work/ffmpeg/youtube.mp4")
ff=$(seconds_of "${quiet[@]}" -i "$work/ffmpeg/zoomed.mp4" "${export_args[@]}" "$work/ffmpeg/file.mp4")
fw1=$(seconds_of "${quiet[@]}" -i "$work/ffmpeg/youtube.mp4" "${web_args[@]}" "$work/ffmpeg/web.youtube.mp4")
fw2=$(seconds_of "${quiet[@]}" -i "$work/ffmpeg/file.mp4" "${web_args[@]}" "$work/ffmpeg/web.file.mp4")
chain=$(echo "$fz + $fy + $ff + $fw1 + $fw2" | bc -l)
printf 'ffmpeg   %7.2f s  (zoompan %.2f, youtube %.2f, file %.2f, web %.2f + %.2f)\n' \
  "$chain" "$fz" "$fy" "$ff" "$fw1" "$fw2"
printf 'ratio run/stages %.2f (goal about 1.0)   run/ffmpeg %.2f\n' \
  "$(echo "$run / $stages" | bc -l)" "$(echo "$run / $chain" | bc -l)"
