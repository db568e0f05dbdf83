// One "bmp转tiff" conversion in a process of its own: bmp_to_tiff_once SOURCE.bmp TARGET.tif
// tiff_vs_peers.sh times it, with its peak memory, beside cp and ImageMagick.
#include <cstdio>
#include <exception>

#include "convert/BmpToTiff.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE.bmp TARGET.tif\n", argv[0]);
        return 2;
    }
    try {
        tarnvell::BmpToTiffFile(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
