#!/bin/sh
# Times "bmp转tiff" on a 4000 x 3000 24-bit BMP beside cp of the same file and ImageMagick's
# `convert -compress none`, in one run, with each one's peak memory.
#
#   bench/tiff_vs_peers.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
#
# Every command runs RUNS times on a warm page cache, each into a target that does not exist yet; the
# median wall time counts (the median CPU time, user + system, is shown beside it: on a busy machine the
# wall time mostly measures waiting for a core). Peak memory is the largest "Maximum resident set size"
# /usr/bin/time reports.
# Targets: at most 1.5 x cp, at least 3 x faster than ImageMagick, peak memory below 2.2 x the pixel
# bytes + 40 MB.
set -eu

build=${1:-build}
runs=${2:-7}
width=4000
height=3000
once="$build/bench/bmp_to_tiff_once"

[ -x "$once" ] || { echo "tiff_vs_peers: build it first: cmake --build $build --target bmp_to_tiff_once" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "tiff_vs_peers: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
have_magick=yes
[ -x /usr/bin/convert ] || have_magick=no

work=$(mktemp -d "${TMPDIR:-/tmp}/tiff_vs_peers.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# A bottom-up 24-bit BI_RGB file of noise: rows of 12000 bytes need no padding.
/usr/bin/python3 - "$work/noise.bmp" "$width" "$height" <<'EOF'
import os, struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
stride = (w * 24 + 31) // 32 * 4
size = stride * h
with open(path, "wb") as f:
    f.write(struct.pack("<2sIHHI", b"BM", 54 + size, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size, 2835, 2835, 0, 0))
    f.write(os.urandom(size))
EOF
cat "$work/noise.bmp" >/dev/null

now_ns() { date +%s%N; }

# measure NAME TARGET COMMAND...: prints "NAME median_wall_us median_cpu_us peak_kb"
measure() {
    name=$1
    target=$2
    shift 2
    walls=""
    cpus=""
    peak=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -f "$target"
        sync
        start=$(now_ns)
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
        end=$(now_ns)
        walls="$walls $(((end - start) / 1000))"
        cpus="$cpus $(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%d", s * 1e6 }' "$work/time.txt")"
        kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        [ "$kb" -gt "$peak" ] && peak=$kb
        i=$((i + 1))
    done
    middle=$(((runs + 1) / 2))
    wall=$(printf '%s\n' $walls | sort -n | sed -n "${middle}p")
    cpu=$(printf '%s\n' $cpus | sort -n | sed -n "${middle}p")
    echo "$name $wall $cpu $peak"
}

{
    measure cp "$work/copy.bmp" cp "$work/noise.bmp" "$work/copy.bmp"
    measure tarnvell "$work/ours.tif" "$once" "$work/noise.bmp" "$work/ours.tif"
    if [ "$have_magick" = yes ]; then
        measure imagemagick "$work/magick.tif" /usr/bin/convert "$work/noise.bmp" -compress none "$work/magick.tif"
    fi
} >"$work/results.txt"

awk -v pixels=$((width * height * 3)) -v runs="$runs" -v load="$(cut -d' ' -f1 /proc/loadavg)" '
    { wall[$1] = $2; cpu[$1] = $3; kb[$1] = $4 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END {
        printf "%dx%d 24-bit BMP (%d pixel bytes), median of %d runs, load average %s\n\n", '"$width"', '"$height"', pixels, runs, load
        printf "%-12s %10s %15s %14s\n", "command", "wall (ms)", "user+sys (ms)", "peak RSS (MB)"
        n = split("cp tarnvell imagemagick", order, " ")
        for (i = 1; i <= n; i++) {
            c = order[i]
            if (c in wall) printf "%-12s %10.1f %15.1f %14.1f\n", c, wall[c] / 1000, cpu[c] / 1000, kb[c] * 1024 / 1e6
        }
        limit = 2.2 * pixels + 40e6
        printf "\n"
        ok = 1
        r = wall["tarnvell"] / wall["cp"]
        printf "wall: tarnvell / cp          %6.2f x  (target <= 1.50)  %s\n", r, verdict(r <= 1.5)
        ok = ok && (r <= 1.5)
        if ("imagemagick" in wall) {
            s = wall["imagemagick"] / wall["tarnvell"]
            printf "wall: imagemagick / tarnvell %6.2f x  (target >= 3.00)  %s\n", s, verdict(s >= 3)
            ok = ok && (s >= 3)
            if (cpu["tarnvell"] > 0)
                printf "cpu:  imagemagick / tarnvell %6.2f x\n", cpu["imagemagick"] / cpu["tarnvell"]
        } else {
            printf "imagemagick: /usr/bin/convert not installed, not compared\n"
        }
        m = kb["tarnvell"] * 1024
        printf "tarnvell peak memory         %6.1f MB (target < %.1f MB) %s\n", m / 1e6, limit / 1e6, verdict(m < limit)
        ok = ok && (m < limit)
        exit ok ? 0 : 3
    }' "$work/results.txt"
