# Sourced by the media benchmarks: the cached input movies, and the cut of one to the length a
# comparison runs on (the timing itself is bench/lib/compare.sh's).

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

# bench_cut MOVIE SECONDS OUT — the first SECONDS of MOVIE (packets copied, no encode) as OUT;
# prints OUT. The length a comparison runs on, so a short check needs no movie of its own.
bench_cut() {
  ffmpeg -nostdin -loglevel error -i "$1" -t "$2" -map 0 -c copy -movflags +faststart -y "$3"
  echo "$3"
}
