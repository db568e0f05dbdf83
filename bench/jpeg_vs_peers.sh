#!/bin/sh
# Whole-process times of our two JPEG conversions beside libjpeg-turbo's own tools doing the same work,
# in one run on one 4000 x 3000 image:
#   bmp转jpg  jpeg_convert bmp2jpg photo.bmp out.jpg 80   vs  cjpeg -baseline -dct float -quality 80 photo.ppm
#   jpg转bmp  jpeg_convert jpg2bmp photo.jpg out.bmp      vs  djpeg -dct float -bmp photo.jpg
# The image is cloud-like fractal noise with grain (ImageMagick's plasma and Gaussian noise, fixed seeds),
# which compresses like a photograph. Each command runs RUNS times, ours and the tool's alternating, and
# the median wall time is reported. Files live on /dev/shm so that disk caching does not blur the figures.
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

# Milliseconds taken by one run of the command given.
elapsed() {
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
    name=$1; ours_cmd=$2; peer_cmd=$3
    : > "$WORK/ours.times"; : > "$WORK/peer.times"
    i=0
    while [ $i -lt "$RUNS" ]; do
        elapsed sh -c "$ours_cmd" >> "$WORK/ours.times"
        elapsed sh -c "$peer_cmd" >> "$WORK/peer.times"
        i=$((i + 1))
    done
    ours=$(median < "$WORK/ours.times"); peer=$(median < "$WORK/peer.times")
    printf '%-10s ours %5d ms   libjpeg-turbo tool %5d ms   ratio %s\n' "$name" "$ours" "$peer" \
        "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
}

echo "image: 4000 x 3000, $(stat -c %s "$WORK/photo.jpg") bytes as JPEG at quality 80; median of $RUNS runs"
compare "bmp转jpg" "'$OURS' bmp2jpg '$WORK/photo.bmp' '$WORK/ours.jpg' 80" \
    "cjpeg -baseline -dct float -quality 80 '$WORK/photo.ppm' > '$WORK/peer.jpg'"
compare "jpg转bmp" "'$OURS' jpg2bmp '$WORK/photo.jpg' '$WORK/ours.bmp'" \
    "djpeg -dct float -bmp '$WORK/photo.jpg' > '$WORK/peer.bmp'"
cmp -s "$WORK/ours.jpg" "$WORK/peer.jpg" && echo "bmp转jpg output: identical to cjpeg's" ||
    echo "bmp转jpg output: DIFFERS from cjpeg's"
