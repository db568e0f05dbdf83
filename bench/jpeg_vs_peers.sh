#!/bin/sh
# Whole-process times of our two JPEG conversions beside libjpeg-turbo's own tools doing the same work,
# in one run on one 4000 x 3000 image:
#   bmp转jpg  jpeg_convert bmp2jpg photo.bmp out.jpg 80   vs  cjpeg -baseline -dct float -quality 80 photo.ppm
#   jpg转bmp  jpeg_convert jpg2bmp photo.jpg out.bmp      vs  djpeg -dct float -bmp photo.jpg
# The image is cloud-like fractal noise with grain (ImageMagick's plasma and Gaussian noise, fixed seeds),
# which compresses like a photograph. Each command runs RUNS times, ours and the tool's alternating, and
# the median wall time and the median CPU time (user + system) are reported; on a busy machine the CPU
# time is the steadier figure. Files live on /dev/shm so that disk caching does not blur the figures.
#
#   bench/jpeg_vs_peers.sh [build folder]      (RUNS=11 by default)
set -eu

BUILD=${1:-build}
RUNS=${RUNS:-11}
OURS="$BUILD/bench/jpeg_convert"
[ -x "$OURS" ] || { echo "jpeg_vs_peers: build the target jpeg_convert first ($OURS)" >&2; exit 1; }

WORK=$(mktemp -d /dev/shm/tarnvell-jpeg-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM

convert -size 4000x3000 -seed 7 plasma:fractal -seed 7 -attenuate 0.4 +noise Gaussian -depth 8 "$WORK/photo.ppm"
convert "$WORK/photo.ppm" -type TrueColor BMP3:"$WORK/photo.bmp"
cjpeg -baseline -dct float -quality 80 "$WORK/photo.ppm" > "$WORK/photo.jpg"

# One run of a shell command: "wall_ms cpu_ms". Wall time to the millisecond; CPU time (user + system of
# the process and its children) as GNU time reports it, in steps of 10 ms.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S' -o "$WORK/time" sh -c "$1"
    end=$(date +%s%N)
    awk -v wall=$(( (end - start) / 1000000 )) '{ printf "%d %d\n", wall, ($1 + $2) * 1000 }' "$WORK/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
    name=$1; ours_cmd=$2; peer_cmd=$3
    : > "$WORK/ours.times"; : > "$WORK/peer.times"
    i=0
    while [ $i -lt "$RUNS" ]; do
        measure "$ours_cmd" >> "$WORK/ours.times"
        measure "$peer_cmd" >> "$WORK/peer.times"
        i=$((i + 1))
    done
    ours_wall=$(cut -d' ' -f1 "$WORK/ours.times" | median); peer_wall=$(cut -d' ' -f1 "$WORK/peer.times" | median)
    ours_cpu=$(cut -d' ' -f2 "$WORK/ours.times" | median); peer_cpu=$(cut -d' ' -f2 "$WORK/peer.times" | median)
    printf '%-10s wall: ours %5d ms, tool %5d ms, ratio %s   cpu: ours %5d ms, tool %5d ms, ratio %s\n' "$name" \
        "$ours_wall" "$peer_wall" "$(ratio "$ours_wall" "$peer_wall")" \
        "$ours_cpu" "$peer_cpu" "$(ratio "$ours_cpu" "$peer_cpu")"
}

echo "image: 4000 x 3000, $(stat -c %s "$WORK/photo.jpg") bytes as JPEG at quality 80; median of $RUNS runs"
compare "bmp转jpg" "'$OURS' bmp2jpg '$WORK/photo.bmp' '$WORK/ours.jpg' 80" \
    "cjpeg -baseline -dct float -quality 80 '$WORK/photo.ppm' > '$WORK/peer.jpg'"
compare "jpg转bmp" "'$OURS' jpg2bmp '$WORK/photo.jpg' '$WORK/ours.bmp'" \
    "djpeg -dct float -bmp '$WORK/photo.jpg' > '$WORK/peer.bmp'"
cmp -s "$WORK/ours.jpg" "$WORK/peer.jpg" && echo "bmp转jpg output: identical to cjpeg's" ||
    echo "bmp转jpg output: DIFFERS from cjpeg's"
