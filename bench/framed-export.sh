#!/usr/bin/env bash
# bench/framed-export.sh [--cores 0,1] [--runs 3] [--seconds 60] — a framed window
# recording exported as one movie against an ffmpeg filter graph of the same look:
# the 1920x1080 30 fps movie of bench/web-compress.sh as the window and a 640x480
# camera movie (both cut to --seconds), framed on the 2266x1274 canvas in a
# realistic style: a photo wallpaper, the card's shadow, a rounded card and a round
# mirrored bubble. Both encode with the same settings (libx264 veryfast, High, no
# B-frames, key frame every 2 s, our bit rate; AAC stereo 48 kHz 192 kbit/s); the
# two x264 option strings are checked equal.
# The ffmpeg graph is the fair one: the wallpaper with the shadow and the two masks
# are pictures rendered once before the runs (ours renders its own inside each run)
# and decoded once (`loop` repeats the decoded frame; `-loop 1` would decode the
# PNG again for every frame), and the composing happens in 4:2:0 (yuva420p layers
# overlaid with format=yuv420), with no RGB conversion per frame.
# Both sides pinned to the same cores and alternated (bench/lib/compare.py): the
# line "ours/theirs CPU x · wall y · memory z", each file's size and its SSIM
# against the other side's. Without a display, so the canvas takes the 16:9 shape.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/framed-export.sh [--cores LIST] [--runs N] [--seconds S]"
source "$here/bench/export-common.sh"
bench_media_work
unset DISPLAY
bench_framed_capture "$work" "$seconds" >/dev/null
window=$framed_window camera=$framed_camera wallpaper=$framed_wallpaper

# The geometry ours prints: "card X,Y WxH radius R", "bubble …", "render size WxH", "bit rate N bit/s";
# and our picture at 2 s, to look at beside ffmpeg's.
"$tool" framed --capture "$work/capture.json" --out "$work/probe.mp4" --png "$work/ours-frame.png" --at 2 \
  >"$work/geometry.out"
read -r cx cy cw ch cr < <(sed -n 's/^card \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/geometry.out")
read -r bx by bw bh br < <(sed -n 's/^bubble \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/geometry.out")
read -r rw rh < <(sed -n 's/^render size \([0-9]*\)x\([0-9]*\)/\1 \2/p' "$work/geometry.out")
rate=$(sed -n 's/^bit rate \([0-9]*\) bit\/s/\1/p' "$work/geometry.out")
rm -f "$work/probe.mp4"
# 4:2:0 layers take even sizes: an odd side loses its last pixel column or row on ffmpeg's side.
cw=$((cw / 2 * 2)); ch=$((ch / 2 * 2)); bw=$((bw / 2 * 2)); bh=$((bh / 2 * 2))
# A rounded rectangle's coverage as a grey picture: inside when within R of the inner rectangle.
mask() {
  ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=black:s=$1x$2:d=1,format=gray" -frames:v 1 \
    -vf "geq=lum='255*lte(hypot(max(0\,max($3-X\,X-($1-1-$3)))\,max(0\,max($3-Y\,Y-($2-1-$3))))\,$3)'" \
    -y "$4"
}
mask "$cw" "$ch" "$cr" "$work/card.png"
mask "$bw" "$bh" "$br" "$work/bubble.png"
# The backdrop, rendered once: the wallpaper filling the canvas, the card's soft
# shadow falling straight down (the padding's 0.34 as blur, 0.18 as drop, 34 %
# black) and the white plate under the card, as ours draws them.
pad=$(( (rh < rw ? rh : rw) * 6 / 100 ))
blur=$(( pad * 34 / 100 / 2 ))
drop=$(( pad * 18 / 100 ))
ffmpeg -nostdin -loglevel error -i "$wallpaper" -i "$work/card.png" -filter_complex "
[0:v]scale=${rw}:${rh}:force_original_aspect_ratio=increase:flags=bicubic,crop=${rw}:${rh},format=rgba[wall];
[1:v]format=gray,split[m1][m2];
[m1]pad=${rw}:${rh}:${cx}:$((cy + drop)):black,gblur=sigma=${blur},lut=y='val*0.34'[shade];
color=c=black:s=${rw}x${rh},format=rgba[ink];[ink][shade]alphamerge[shadow];
color=c=0xF5F5F5:s=${cw}x${ch},format=rgba[white];[white][m2]alphamerge[plate];
[wall][shadow]overlay=format=rgb[w1];[w1][plate]overlay=x=${cx}:y=${cy}:format=rgb" -frames:v 1 -y "$work/backdrop.png"

camw=$(( (bh * 640 + 479) / 480 ))
# Each picture input is decoded once, converted once, then repeated by `loop` at 30 fps. A picture
# input runs at 25 fps unless told (-framerate), and the overlays take the backdrop's rate: without it
# ffmpeg wrote 25 fps, leaving out every sixth picture of the 30 fps window that ours encodes.
graph="[2:v]format=yuv420p,loop=loop=-1:size=1,setpts=N/30/TB[bg];
[3:v]format=gray,loop=loop=-1:size=1,setpts=N/30/TB[cm];
[4:v]format=gray,loop=loop=-1:size=1,setpts=N/30/TB[bm];
[0:v]scale=${cw}:${ch}:flags=bilinear,format=yuva420p[ws];[ws][cm]alphamerge[wr];
[bg][wr]overlay=x=${cx}:y=${cy}:format=yuv420:shortest=1[b1];
[1:v]hflip,scale=${camw}:${bh}:flags=bilinear,crop=${bw}:${bh},format=yuva420p[cs];
[cs][bm]alphamerge[cr];[b1][cr]overlay=x=${bx}:y=${by}:format=yuv420:eof_action=pass[out]"

echo "framed export of ${seconds} s 1920x1080 30 fps with a 640x480 camera on ${rw}x${rh}, wallpaper and shadow"
compare --label "framed export against an ffmpeg graph" --x264-same \
  --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" --keep "$work/kept" \
  --ours "$tool" framed --capture "$work/capture.json" --out "$work/ours.mp4" \
  --theirs ffmpeg -nostdin -loglevel error -i "$window" -i "$camera" -framerate 30 -i "$work/backdrop.png" \
  -framerate 30 -i "$work/card.png" -framerate 30 -i "$work/bubble.png" -filter_complex "$graph" -map "[out]" \
  -map 0:a -t "$seconds" -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 -b:v "$rate" -c:a aac -ac 2 \
  -ar 48000 -b:a 192k -movflags +faststart -y "$work/ffmpeg.mp4"
if [ -n "${BENCH_PICTURES:-}" ]; then
  mkdir -p "$BENCH_PICTURES"
  cp "$work/ours-frame.png" "$BENCH_PICTURES/framed-ours.png"
  ffmpeg -nostdin -loglevel error -ss 2 -i "$work/ffmpeg.mp4" -frames:v 1 -y "$BENCH_PICTURES/framed-ffmpeg.png"
fi
