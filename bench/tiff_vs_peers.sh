#!/bin/sh
# Times "bmp转tiff" on a 4000 x 3000 24-bit BMP beside cp of the same file and ImageMagick's
# `convert -compress none`, in one run, with each one's peak memory.
#
#   bench/tiff_vs_peers.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
#
# Every command runs RUNS times on a warm page cache, each into a target that does not exist yet; the
# median wall time counts. Peak memory is the largest "Maximum resident set size" /usr/bin/time reports.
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

# measure NAME TARGET COMMAND...: prints "NAME median_ms peak_kb"
measure() {
    name=$1
    target=$2
    shift 2
    times=""
    peak=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -f "$target"
        sync
        start=$(now_ns)
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
        end=$(now_ns)
        times="$times $(((end - start) / 1000))"
        kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        [ "$kb" -gt "$peak" ] && peak=$kb
        i=$((i + 1))
    done
    median_us=$(printf '%s\n' $times | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$name $median_us $peak"
}

{
    measure cp "$work/copy.bmp" cp "$work/noise.bmp" "$work/copy.bmp"
    measure tarnvell "$work/ours.tif" "$once" "$work/noise.bmp" "$work/ours.tif"
    if [ "$have_magick" = yes ]; then
        measure imagemagick "$work/magick.tif" /usr/bin/convert "$work/noise.bmp" -compress none "$work/magick.tif"
    fi
} >"$work/results.txt"

awk -v pixels=$((width * height * 3)) -v runs="$runs" '
    { us[$1] = $2; kb[$1] = $3 }
    END {
        printf "%dx%d 24-bit BMP (%d pixel bytes), median of %d runs\n\n", '"$width"', '"$height"', pixels, runs
        printf "%-12s %10s %14s\n", "command", "time (ms)", "peak RSS (MB)"
        n = split("cp tarnvell imagemagick", order, " ")
        for (i = 1; i <= n; i++) {
            c = order[i]
            if (c in us) printf "%-12s %10.1f %14.1f\n", c, us[c] / 1000, kb[c] * 1024 / 1e6
        }
        limit = 2.2 * pixels + 40e6
        printf "\n"
        ok = 1
        r = us["tarnvell"] / us["cp"]
        printf "tarnvell / cp          %5.2f x   (target <= 1.50)   %s\n", r, (r <= 1.5 ? "met" : "MISSED")
        ok = ok && (r <= 1.5)
        if ("imagemagick" in us) {
            s = us["imagemagick"] / us["tarnvell"]
            printf "imagemagick / tarnvell %5.2f x   (target >= 3.00)   %s\n", s, (s >= 3 ? "met" : "MISSED")
            ok = ok && (s >= 3)
        } else {
            printf "imagemagick: /usr/bin/convert not installed, not compared\n"
        }
        m = kb["tarnvell"] * 1024
        printf "tarnvell peak memory   %5.1f MB  (target < %.1f MB) %s\n", m / 1e6, limit / 1e6, (m < limit ? "met" : "MISSED")
        ok = ok && (m < limit)
        exit ok ? 0 : 3
    }' "$work/results.txt"
