// One JPEG conversion per process, so that bench/jpeg_vs_peers.sh can time it as a whole program beside
// libjpeg-turbo's cjpeg and djpeg doing the same work.
//
//   jpeg_convert bmp2jpg SOURCE.bmp TARGET.jpg QUALITY
//   jpeg_convert jpg2bmp SOURCE.jpg TARGET.bmp

#include <cstdio>
#include <string>

#include "convert/JpegConversions.h"
#include "imaging/io/Errors.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "bmp2jpg" && argc == 5) {
            tarnvell::BmpToJpegFile(argv[2], argv[3], tarnvell::strToInt(argv[4]));
            return 0;
        }
        if (mode == "jpg2bmp" && argc == 4) {
            tarnvell::JpegToBmpFile(argv[2], argv[3]);
            return 0;
        }
    } catch (const tarnvell::Exception& e) {
        std::fprintf(stderr, "jpeg_convert: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: jpeg_convert bmp2jpg SOURCE TARGET QUALITY | jpg2bmp SOURCE TARGET\n");
    return 2;
}
