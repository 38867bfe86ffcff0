# Sourced by the export benchmarks: the cached 60 s input movie and the
# best-of-three timing. Needs $work (a scratch folder) set by the caller.

# The 60 s 1920x1080 30 fps movie (testsrc2 and a 440 Hz tone), made once.
bench_window_movie() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
  mkdir -p "$cache"
  local movie=$cache/web-compress-in.mp4
  if [ ! -s "$movie" ]; then
    echo "making the 60 s input once: $movie" >&2
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v libx264 -preset fast -crf 20 \
      -pix_fmt yuv420p -c:a aac -b:a 192k -y "$movie.part.mp4"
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
      -c:a aac -ar 48000 -b:a 128k -movflags +faststart -y "$movie.part.mp4"
    mv "$movie.part.mp4" "$movie"
  fi
  echo "$movie"
}

# best NAME OUTPUT CMD… — runs CMD three times, prints the shortest wall-clock
# time and the output's size, and sets NAME_time and NAME_size.
best() {
  local name=$1 output=$2; shift 2
  local fastest=""
  for _ in 1 2 3; do
    local start end took
    start=$(date +%s.%N)
    "$@" >"$work/$name.out" 2>"$work/$name.err" || { echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc -l)" = 1 ]; then fastest=$took; fi
  done
  local size
  size=$(stat -c %s "$output")
  printf '%-8s %7.2f s  %10d bytes\n' "$name" "$fastest" "$size"
  eval "${name}_time=$fastest; ${name}_size=$size"
}

now() { date +%s.%N; }
# fastest RUNS NAME CMD… — the shortest wall-clock time of RUNS runs, in NAME_time; the command
# named by $before_run, when set, runs before each run, outside the timing.
fastest() {
  local runs=$1 name=$2; shift 2
  local best=""
  for ((i = 0; i < runs; i++)); do
    if [ -n "${before_run:-}" ]; then $before_run; fi
    local start took
    start=$(now)
    "$@" >"$work/$name.out" 2>"$work/$name.err" || { echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
    took=$(echo "$(now) - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
  done
  eval "${name}_time=$best"
  printf '%-22s %7.3f s\n' "$name" "$best"
}
