#!/usr/bin/env bash
# bench/transcribe.sh [--cores 0] [--runs 3] — on-device speech and text recognition against the
# engines' own tools.
# Speech: a paragraph spoken by espeak-ng (about 60 s, 16 kHz mono), transcribed by
# "brimlark-recorder transcribe" and by pocketsphinx_continuous, first with the decoder flags
# ours sets (the same model files, -remove_silence no -bestpath yes -maxhmmpf 3000 -pl_window 10
# -dither yes -seed 1), then with the tool's defaults. Both sides pinned to the same cores
# (default core 0) and alternated (bench/lib/compare.py): the line
# "ours/theirs CPU x · wall y · memory z" per row, then seconds of audio per CPU second, the word
# error rate and recall against the script, and how far our word times lie from the tool's.
# Text: a rendered page read by "brimlark-recorder recognize-text" and by the
# tesseract command; prints the recall of the page's words.
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/compare.sh --cores 0 "$@"
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target brimlark-recorder >/dev/null
recorder="$BUILD_DIR/recorder/brimlark-recorder"
command -v pocketsphinx_continuous >/dev/null || { echo "needs pocketsphinx_continuous (scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-transcribe-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/script.txt" <<'TEXT'
Good morning everyone. Today we will look at the new design for the home page. First, the menu moves to
the left side of the screen. Second, the search field gets bigger, so people can find their files faster.
We also want to change the colors of the buttons, because the blue is too dark on small screens. After lunch
we will test the changes with five people from the support team, and we will write down every question they
ask. If a task takes more than two minutes, we will look at it again next week. The new version should be
ready at the end of the month. Please send me your notes by Friday, and tell me if you see any problem with
the plan. I will share the recording of this meeting with the whole group, so nobody has to take notes
during the call. Our next meeting is on Tuesday at ten, in the small room on the second floor. Bring your
laptop and your ideas. Thank you all for your help, and have a good day.
TEXT

espeak-ng -v en-us -s 150 -f "$work/script.txt" -w "$work/spoken.wav"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "file:$work/spoken.wav" -ar 16000 -ac 1 -c:a pcm_s16le \
  "file:$work/speech.wav"
audio=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/speech.wav")

# Word error rate (edit distance over words / script words) and recall (share of the script's words heard).
score() {
  python3 - "$work/script.txt" "$1" <<'PY'
import re, sys
from collections import Counter
words = lambda t: re.findall(r"[a-z']+", t.lower())
ref, hyp = words(open(sys.argv[1]).read()), words(open(sys.argv[2]).read())
row = list(range(len(hyp) + 1))
for i, r in enumerate(ref, 1):
    prev, row[0] = row[0], i
    for j, h in enumerate(hyp, 1):
        prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
rc, hc = Counter(ref), Counter(hyp)
print("WER %.3f  recall %.3f" % (row[-1] / len(ref), sum(min(rc[w], hc[w]) for w in rc) / len(ref)))
PY
}
# The flags and model files ours gives the decoder (platform/speech/SpeechRecognition.cpp).
model=/usr/share/pocketsphinx/model/en-us
same_flags=(-hmm "$model/en-us" -lm "$model/en-us.lm.bin" -dict "$model/cmudict-en-us.dict"
  -remove_silence no -bestpath yes -maxhmmpf 3000 -pl_window 10 -dither yes -seed 1)
ours=("$recorder" transcribe --input "$work/speech.wav" --locale en_US)
printf 'speech: %.1f s of audio, cores %s\n' "$audio" "$(bench_cores_text)"
for row in same defaults; do
  flags=()
  [ "$row" = same ] && flags=("${same_flags[@]}")
  compare --label "pocketsphinx_continuous with $([ "$row" = same ] && echo "our flags" || echo "its defaults")" \
    --keep "$work/$row" --json "$work/$row.json" \
    --ours "${ours[@]}" --theirs pocketsphinx_continuous -infile "$work/speech.wav" -logfn /dev/null "${flags[@]}"
  cp "$work/$row/theirs.out" "$work/theirs-$row.txt"
  printf '  pocketsphinx_continuous (%-8s)  %5.2fx real time per CPU second  %s\n' "$row" \
    "$(python3 -c "import json,sys; print($audio / json.load(open(sys.argv[1]))['theirs']['cpu'])" "$work/$row.json")" \
    "$(score "$work/theirs-$row.txt")"
done
cp "$work/same/ours.out" "$work/ours.json"
python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['text'])" "$work/ours.json" > "$work/ours.txt"
printf '  brimlark-recorder transcribe         %5.2fx real time per CPU second  %s\n' \
  "$(python3 -c "import json,sys; print($audio / json.load(open(sys.argv[1]))['ours']['cpu'])" "$work/same.json")" \
  "$(score "$work/ours.txt")"

# Word times against the engine tool's on the same audio: each of our words is matched with the
# tool's nearest word of the same text (within 1 s); the mean and largest difference of their
# starts and ends, and how many of our words found a match.
pocketsphinx_continuous -infile "$work/speech.wav" -time yes -logfn /dev/null > "$work/theirs-times.txt" 2>/dev/null
timing=$(python3 - "$work/ours.json" "$work/theirs-times.txt" "$audio" <<'PY'
import json, re, sys
ours = json.load(open(sys.argv[1]))["segments"]
tool = []
for line in open(sys.argv[2]):
    parts = line.split()
    if len(parts) == 4 and not parts[0].startswith(("<", "[", "+")):
        tool.append((re.sub(r"\(\d+\)$", "", parts[0]), float(parts[1]), float(parts[2])))
diffs = []
for word in ours:
    start, end = word["startMs"] / 1000, word["endMs"] / 1000
    same = [t for t in tool if t[0] == word["text"] and abs(t[1] - start) < 1.0]
    if same:
        t = min(same, key=lambda t: abs(t[1] - start))
        diffs += [abs(t[1] - start), abs(t[2] - end)]
last = max((w["endMs"] for w in ours), default=0) / 1000
print("mean %.3f s  largest %.3f s  (%d of %d words matched; last word ends at %.2f of %.2f s)"
      % (sum(diffs) / max(len(diffs), 1), max(diffs, default=0), len(diffs) // 2, len(ours), last, float(sys.argv[3])))
PY
)
printf '  word times against the tool    %s\n' "$timing"

# A page of the same paragraph, set in DejaVu Sans, twelve words a line.
annotate=()
y=60
while read -r line; do
  annotate+=(-annotate "+40+$y" "$line")
  y=$((y + 50))
done < <(tr '\n' ' ' < "$work/script.txt" | xargs -n 12 echo)
convert -size 1600x$((y + 20)) xc:white -fill black -font DejaVu-Sans -pointsize 30 "${annotate[@]}" "$work/page.png"
"$recorder" recognize-text --input "$work/page.png" --locale en_US > "$work/ocr.json"
python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['text'])" "$work/ocr.json" > "$work/ocr.txt"
tesseract "$work/page.png" - 2>/dev/null > "$work/tesseract.txt"
echo "text: a rendered page of the paragraph"
printf '  brimlark-recorder recognize-text  %s\n' "$(score "$work/ocr.txt")"
printf '  tesseract                         %s\n' "$(score "$work/tesseract.txt")"
