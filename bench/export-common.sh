# Sourced by the media benchmarks: the cached input movies, and the cut of one to the length a
# comparison runs on (the timing itself is bench/lib/compare.sh's).
# The makers run inside $(…), where bash does not stop at a failed command: each step that can
# fail returns at once, so an interrupted ffmpeg never leaves a short movie in the cache.

# The build's media tool ($build, $tool: it must have been built) and a work folder ($work)
# removed when the benchmark exits. Needs $here, the checkout.
bench_media_work() {
  build=${BUILD_DIR:-$here/build}
  tool=$build/tools/brimlark-media
  [ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# The 60 s 1920x1080 30 fps movie (testsrc2 and a 440 Hz tone), made once.
bench_window_movie() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
  mkdir -p "$cache"
  local movie=$cache/web-compress-in.mp4
  if [ ! -s "$movie" ]; then
    echo "making the 60 s input once: $movie" >&2
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v libx264 -preset fast -crf 20 \
      -pix_fmt yuv420p -c:a aac -b:a 192k -y "$movie.part.mp4" || return 1
    mv "$movie.part.mp4" "$movie"
  fi
  echo "$movie"
}

# The 10-minute 1920x1080 30 fps movie in the recorder's layout (H.264 High, a key frame every 2 s,
# no B-frames, AAC 48 kHz stereo), made once: the trim strip's and the trim's input.
bench_recorder_movie() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
  mkdir -p "$cache"
  local movie=$cache/timeline-rec.mp4
  if [ ! -s "$movie" ]; then
    echo "making the 10-minute input once: $movie" >&2
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=600" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" -ac 2 \
      -c:v libx264 -preset veryfast -profile:v high -g 60 -keyint_min 60 -sc_threshold 0 -bf 0 -pix_fmt yuv420p \
      -c:a aac -ar 48000 -b:a 128k -movflags +faststart -y "$movie.part.mp4" || return 1
    mv "$movie.part.mp4" "$movie"
  fi
  echo "$movie"
}

# bench_cut MOVIE SECONDS OUT — the first SECONDS of MOVIE (packets copied, no encode) as OUT;
# prints OUT. The length a comparison runs on, so a short check needs no movie of its own.
bench_cut() {
  ffmpeg -nostdin -loglevel error -i "$1" -t "$2" -map 0 -c copy -movflags +faststart -y "$3"
  echo "$3"
}

# bench_framed_capture WORK SECONDS — the framed export's input in WORK: the 1920x1080 window movie
# and a 640x480 camera movie (made once into the cache, both cut to SECONDS) with a photo wallpaper,
# described by WORK/capture.json in a realistic style (the card's shadow, a rounded card, a round
# bubble); prints that file's path. Sets framed_window, framed_camera and framed_wallpaper.
bench_framed_capture() {
  local work=$1 seconds=$2
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
  mkdir -p "$cache"
  local window camera=$cache/framed-camera.mov wallpaper=$cache/framed-wallpaper.jpg
  window=$(bench_window_movie)
  if [ ! -s "$camera" ]; then
    echo "making the 60 s camera movie once: $camera" >&2
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=size=640x480:rate=30:duration=60" -c:v libx264 \
      -preset veryfast -crf 23 -pix_fmt yuv420p -y "$camera.part.mov" || return 1
    mv "$camera.part.mov" "$camera"
  fi
  if [ ! -s "$wallpaper" ]; then
    echo "making the wallpaper photo once: $wallpaper" >&2
    ffmpeg -nostdin -loglevel error -f lavfi -i "mandelbrot=size=2560x1440:rate=1" -frames:v 1 -q:v 3 \
      -y "$wallpaper.part.jpg" || return 1
    mv "$wallpaper.part.jpg" "$wallpaper"
  fi
  # Both inputs cut to the length asked for (copied, not re-encoded).
  ffmpeg -nostdin -loglevel error -i "$window" -t "$seconds" -c copy -y "$work/window.mp4"
  ffmpeg -nostdin -loglevel error -i "$camera" -t "$seconds" -c copy -y "$work/camera.mov"
  framed_window=$work/window.mp4 framed_camera=$work/camera.mov framed_wallpaper=$wallpaper
  cat >"$work/capture.json" <<JSON
{"kind":"recording","path":"$framed_window","fileName":"window.mp4","folder":"$work",
 "contentType":"video/mp4","createdAt":"2026-01-01T00:00:00Z","size":0,"source":"window",
 "uploadStatus":"idle","uploadError":"","shareUrl":"","shareVisibility":"","teamId":"","transcriptPath":"",
 "audioWarnings":[],"tags":[],"webcamVideoPath":"$framed_camera",
 "recordingOptions":{"sourceKind":"window","systemAudioEnabled":false,"microphoneEnabled":true,
  "microphoneDeviceId":"default","webcamEnabled":true,"webcamDeviceId":"default","webcamPosition":"bottom-right",
  "webcamSize":240,"webcamShape":"circle","webcamStartOffset":0,"videoQuality":"high","webcamQuality":"720p",
  "compressionEnabled":false,"compressionAmount":0,"transcriptionEnabled":false,
  "frameStyle":{"enabled":true,"background":{"kind":"image","value":"$wallpaper"},"padding":0.06,
   "cornerRadius":0.025,"shadow":true}}}
JSON
  echo "$work/capture.json"
}

# bench_caption_take WORK SECONDS DEV — the caption burn-in's input: 60 s of 1920x1080 at 30 fps
# (testsrc2 with spoken words) and the caption track `DEV captions generate` makes from its speech,
# both made once into the cache, then cut to SECONDS as WORK/take.mp4 with the captions that fall
# inside it beside it as WORK/take.captions.json.
bench_caption_take() {
  local work=$1 seconds=$2 dev=$3
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
  mkdir -p "$cache"
  local input=$cache/caption-burn-in.mp4 captions=$cache/caption-burn-in.captions.json
  if [ ! -s "$input" ] || [ ! -s "$captions" ]; then
    [ -x "$dev" ] || { echo "build first: $dev is missing" >&2; exit 1; }
    echo "making the 60 s spoken input and its captions once: $input" >&2
    local text="Welcome to the caption benchmark. Today we record the screen and talk about the new release. \
The timeline shows every clip, and the captions follow the words as they are spoken. \
We open the settings, choose a template, and move the captions a little higher. \
Then we export the recording and share it with the team. Thank you for watching this short demo."
    espeak-ng -s 120 -w "$work/speech.wav" "$text $text" || return 1
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
      -i "$work/speech.wav" -filter_complex "[1:a]aresample=48000,apad[a]" -map 0:v -map "[a]" -t 60 \
      -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -y "$work/in.mp4" || return 1
    "$dev" captions generate "$work/in.mp4" --preset clean >/dev/null || return 1
    mv "$work/in.captions.json" "$captions"
    mv "$work/in.mp4" "$input"
  fi
  bench_cut "$input" "$seconds" "$work/take.mp4" >/dev/null
  python3 - "$captions" "$seconds" "$work/take.captions.json" <<'PY'
import json, sys
track = json.load(open(sys.argv[1]))
track["segments"] = [s for s in track["segments"] if s["startTime"] < float(sys.argv[2])]
json.dump(track, open(sys.argv[3], "w"))
PY
}

# bench_middle_cut SECONDS — the middle cut bench/trim.sh makes of a SECONDS-long recording, off
# key frames (every 2 s): "FROM TO", keeping 0–FROM and TO–SECONDS (200.3 and 260.7 for 600).
bench_middle_cut() {
  awk -v s="$1" 'BEGIN { printf "%.1f %.1f\n", 2 * int(s / 6) + 0.3, 2 * int(s * 0.217) + 0.7 }'
}
