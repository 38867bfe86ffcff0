#!/usr/bin/env bash
# bench/upload.sh [--cores 0,1] [--runs 3] [SIZES_MIB…] — `brimlark-cloudctl upload`
# (the share id's hashing, the envelope, the poster attempt and the library entry
# included; the bench's random bytes named .mp4 are seen to be no movie by their
# first bytes) beside sha256sum plus curl sending the same framed bytes to the same
# fake service: up to 64 MiB in one POST (curl streams the body file with
# `-T`, as ours streams it from the capture), larger in 10 MiB parts (sequential
# `curl -T` PUTs between a create and a complete). Sizes default to 48 and 512 MiB.
# Both sides pinned to the same cores and alternated (bench/lib/compare.py); each
# size prints "ours/theirs CPU x · wall y · memory z". Then SHA-256 of 1 GiB
# beside sha256sum, and AES-256-GCM in 16 KiB blocks beside
# `openssl speed -evp aes-256-gcm`, on the same cores.
# Goals: upload wall time at most 1.2x curl's; peak memory under 40 MiB at any
# size; SHA-256 at least 0.9x sha256sum; AES-256-GCM at least 0.8x openssl.
# It runs inside scripts/test-env.sh (the stored session needs its keyring).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then exec "$here/scripts/test-env.sh" bash "$0" "$@"; fi
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(48 512)
build=${BUILD_DIR:-$here/build}
cloudctl=$build/tools/brimlark-cloudctl
fake=$build/tools/fake-cloud
crypto=$build/bench/bench_crypto
for tool in "$cloudctl" "$fake" "$crypto"; do
  [ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
fake_pid=
cleanup() { [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The service runs unpinned: it serves both sides the same way.
"$fake" --port 0 >"$work/fake.log" 2>&1 &
fake_pid=$!
for _ in $(seq 100); do grep -q 'serving' "$work/fake.log" && break; sleep 0.1; done
url=$(sed -n 's/^fake-cloud: serving \(http[^ ]*\).*/\1/p' "$work/fake.log")
[ -n "$url" ] || { echo "the fake service did not start" >&2; cat "$work/fake.log" >&2; exit 1; }
export BRIMLARK_CLOUDFLARE_ENDPOINT=$url
token=bench-token
"$cloudctl" session save --token "$token" --expires +1h >/dev/null

# The framed body curl sends: magic, big-endian header length, a header, the file.
frame() {  # FILE SHARE_ID OUT
  python3 - "$1" "$2" "$3" <<'PY'
import json, os, struct, sys
src, share, out = sys.argv[1:]
header = json.dumps({"version": 2, "format": "binary-v2", "type": "dev.brimlark.plaintext-capture.binary",
                     "share": {"id": share, "visibility": "unlisted"},
                     "media": {"fileName": os.path.basename(src), "sizeBytes": os.path.getsize(src)}},
                    separators=(",", ":"), sort_keys=True).encode()
with open(out, "wb") as o, open(src, "rb") as i:
    o.write(b"BLCAP2\n" + struct.pack(">I", len(header)) + header)
    while chunk := i.read(4 << 20):
        o.write(chunk)
PY
}

curl_single() {  # FILE BODY
  sha256sum "$1" >/dev/null
  # -T reads the body file while sending it ("--data-binary @" would load it whole first).
  curl -sS --fail -o /dev/null -X POST -H 'Expect:' -H "authorization: Bearer $token" \
    -H 'content-type: application/vnd.brimlark.encrypted-capture' -T "$2" "$url/v1/uploads"
}

curl_parts() {  # FILE BODY SHARE_ID PARTS_DIR
  sha256sum "$1" >/dev/null
  # "Expect:" keeps curl from waiting a second for a "100 Continue" before each body.
  local sha size upload parts="[" n=0 count
  count=$(ls "$4" | wc -l)
  sha=$(sha256sum "$2" | cut -d' ' -f1)
  size=$(stat -c %s "$2")
  upload=$(curl -sS --fail -H "authorization: Bearer $token" -H 'content-type: application/json' \
    --data "{\"version\":1,\"format\":\"binary-v2\",\"bodySizeBytes\":$size,\"bodySha256\":\"$sha\",\"envelope\":{\"share\":{\"id\":\"$3\"}}}" \
    "$url/v1/uploads/multipart/create" | jq -r .uploadId)
  for part in "$4"/part.*; do
    n=$((n + 1))
    parts+=$(curl -sS --fail -H 'Expect:' -H "authorization: Bearer $token" -H 'content-type: application/octet-stream' -T "$part" \
      "$url/v1/uploads/multipart/part?shareId=$3&uploadId=$upload&partNumber=$n" | jq -c .part)
    [ "$n" -lt "$count" ] && parts+=","
  done
  curl -sS --fail -o /dev/null -H "authorization: Bearer $token" -H 'content-type: application/json' \
    --data "{\"version\":1,\"format\":\"binary-v2\",\"shareId\":\"$3\",\"uploadId\":\"$upload\",\"bodySizeBytes\":$size,\"bodySha256\":\"$sha\",\"parts\":$parts]}" \
    "$url/v1/uploads/multipart/complete"
}

export url token
export -f curl_single curl_parts
echo "upload to the fake service at $url, cores $(bench_cores_text), $BENCH_RUNS runs a side"
for mib in "${sizes[@]}"; do
  file=$work/capture-$mib.mp4
  head -c "${mib}M" /dev/urandom >"$file"
  share=$(printf '%040x' "$mib")
  frame "$file" "$share" "$work/body-$mib"
  if [ "$mib" -le 64 ]; then
    theirs=(bash -c 'curl_single "$@"' _ "$file" "$work/body-$mib")
    how="one POST"
  else
    mkdir -p "$work/parts-$mib"
    split -b 10485760 -d -a 3 "$work/body-$mib" "$work/parts-$mib/part."
    theirs=(bash -c 'curl_parts "$@"' _ "$file" "$work/body-$mib" "$share" "$work/parts-$mib")
    how="10 MiB parts"
  fi
  compare --label "$mib MiB ($how) against sha256sum + curl" --keep "$work/kept" \
    --ours "$cloudctl" upload "$file" --theirs "${theirs[@]}"
  grep -E '^(Sending|Multipart|Upload complete|Library)' "$work/kept/ours.out" | sed 's/^/    /'
  rm -rf "$work/body-$mib" "$work/parts-$mib" "$file"
done
echo "goals: wall at most 1.20x curl's; peak memory under 40 MiB"

head -c 1G /dev/urandom >"$work/one-gib"
sha256sum "$work/one-gib" >/dev/null  # both read it from the page cache
compare --label "SHA-256 of 1 GiB against sha256sum (goal: wall at most 1.11)" --keep "$work/sha" \
  --ours "$crypto" sha256 "$work/one-gib" --theirs sha256sum "$work/one-gib"
[ "$(cut -d' ' -f1 "$work/sha/ours.out")" = "$(cut -d' ' -f1 "$work/sha/theirs.out")" ] || { echo "the digests differ" >&2; exit 1; }
rm -f "$work/one-gib"

# openssl speed streams one message; with -aead it seals each block as a message of its own, as ours does.
ours_gcm=$(pinned "$crypto" gcm 3 | cut -d' ' -f1)
for flags in "" "-aead"; do
  openssl_gcm=$(pinned openssl speed $flags -evp aes-256-gcm -bytes 16384 -seconds 3 2>/dev/null |
    awk '/^AES-256-GCM|^aes-256-gcm/ {print $NF}' | tr -d 'k')
  openssl_gcm=$(echo "$openssl_gcm * 1000" | bc -l)
  printf 'AES-256-GCM, 16 KiB blocks: ours %.0f MB/s, openssl speed %s %.0f MB/s, ratio %.2f (goal >= 0.80)\n' \
    "$(echo "$ours_gcm / 1000000" | bc -l)" "${flags:-(streaming)}" "$(echo "$openssl_gcm / 1000000" | bc -l)" \
    "$(echo "$ours_gcm / $openssl_gcm" | bc -l)"
done
