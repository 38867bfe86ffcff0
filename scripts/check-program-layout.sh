#!/usr/bin/env bash
# scripts/check-program-layout.sh BUILD_DIR — every program and shared object the build linked
# starts its read-only-after-relocation range (PT_GNU_RELRO) inside one of its loaded segments.
# Where it does not, the loader rounds the range down to a page that may not be mapped, and the
# program fails to start ("cannot apply additional memory protection after relocation") or not,
# depending on where the linker's layout happened to fall — so the layout is checked, not luck.
set -euo pipefail
build=${1:?usage: scripts/check-program-layout.sh BUILD_DIR}
exec python3 - "$build" <<'PY'
import os, subprocess, sys

def starts_outside(path):
    loads, relro = [], None
    for line in subprocess.run(["readelf", "-lW", path], capture_output=True, text=True, check=True).stdout.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            loads.append((int(fields[2], 16), int(fields[2], 16) + int(fields[5], 16)))
        elif fields and fields[0] == "GNU_RELRO":
            relro = int(fields[2], 16)
    return relro is not None and not any(low <= relro < high for low, high in loads), relro

checked, bad = 0, 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        if name.endswith(".o") or os.path.islink(path) or not (os.access(path, os.X_OK) or name.endswith(".so")):
            continue
        with open(path, "rb") as file:
            if file.read(4) != b"\x7fELF":
                continue
        checked += 1
        outside, relro = starts_outside(path)
        if outside:
            bad += 1
            print(f"{path}: its read-only-after-relocation range starts at {relro:#x}, outside its loaded segments",
                  file=sys.stderr)
print(f"{checked} linked files checked, {bad} laid out so that they may not start")
sys.exit(1 if bad else 0)
PY
