/*
 * Makes repeatable test pictures, passes them through the cjpeg and djpeg programs, and takes JPEG
 * files apart or alters their frame header. A picture travels as RgbImage to PPM or PGM bytes,
 * through runTool to JPEG bytes, and back through djpeg and fromPnm to an RgbImage. On the
 * structure side, segments does the parsing; headerSegments trims its result, and the two
 * withFrame functions use that to find the bytes they overwrite. Malformed input and failed
 * commands are reported as exceptions.
 */
#include "JpegToolsSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace tarnvell::jpegtest {

namespace fs = std::filesystem;

RgbImage makeNaturalImage(int width, int height, unsigned seed) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    // The noise generator is local and relies on unsigned wraparound, so equal sizes and seeds
    // repeat the same sequence. Its top five bits are used because the low bits of such a
    // generator repeat after short periods.
    std::uint32_t state = seed * 2654435761u + 1;
    const auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 27) - 16;  // -16..15
    };
    const double cx = width * 0.6, cy = height * 0.4, radius = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u and v run from 0 to 1 across the image; the max keeps a side of one pixel from
            // dividing by zero.
            const double u = double(x) / std::max(1, width - 1), v = double(y) / std::max(1, height - 1);
            // Sky-like gradient, a disc with a hard edge, and a striped "fabric" in the lower left.
            double r = 60 + 150 * v + 30 * std::sin(u * 7 + seed);
            double g = 90 + 100 * u + 25 * std::sin(v * 11);
            double b = 200 - 120 * v + 20 * std::cos((u + v) * 9);
            if (std::hypot(x - cx, y - cy) < radius) {
                r = 220 - 60 * u;
                g = 120 + 40 * std::sin(x * 0.2);
                b = 40 + 30 * v;
            }
            if (u < 0.4 && v > 0.6) {
                // The integer divisions make bands 6 pixels wide that move 3 pixels left every 5
                // rows. Where y / 5 is a multiple of 4, x = 0..5 is brightened and x = 6..11
                // darkened in red.
                const double stripe = ((x / 3 + y / 5) % 4 < 2) ? 40 : -40;
                r += stripe;
                g -= stripe / 2;
            }
            std::uint8_t* p = image.pixel(x, y);
            // Clamping comes before the cast, since 260 would otherwise wrap to 4. Each channel
            // draws its own noise value, so changing the order of these calls or of the loops
            // changes the picture for a given seed.
            p[0] = static_cast<std::uint8_t>(std::clamp(int(r) + noise(), 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(int(g) + noise(), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(int(b) + noise(), 0, 255));
        }
    }
    return image;
}

RgbImage toGray(const RgbImage& image) {
    RgbImage gray = image;
    for (std::size_t i = 0; i < gray.rgb.size(); i += 3) {
        // The sum is computed as int, so it does not overflow a byte, and the division rounds
        // down: 10, 20 and 31 give 20.
        const auto level = static_cast<std::uint8_t>((gray.rgb[i] + gray.rgb[i + 1] + gray.rgb[i + 2]) / 3);
        gray.rgb[i] = gray.rgb[i + 1] = gray.rgb[i + 2] = level;
    }
    return gray;
}

std::vector<std::uint8_t> toPpm(const RgbImage& image) {
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    return bytes;
}

std::vector<std::uint8_t> toPgm(const RgbImage& grayImage) {
    const std::string header =
        "P5\n" + std::to_string(grayImage.width) + " " + std::to_string(grayImage.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < grayImage.rgb.size(); i += 3)
        bytes.push_back(grayImage.rgb[i]);
    return bytes;
}

RgbImage fromPnm(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    // Skips blanks before a token but stops on the blank after it. The binary pixels rely on this:
    // a first pixel byte of 0x0A counts as a blank and would be lost if trailing blanks were
    // skipped too.
    const auto token = [&] {
        while (at < bytes.size() && std::isspace(bytes[at]))
            ++at;
        std::string text;
        while (at < bytes.size() && !std::isspace(bytes[at]))
            text += static_cast<char>(bytes[at++]);
        return text;
    };
    const std::string magic = token();
    if (magic != "P6" && magic != "P5") throw std::runtime_error("not a binary PPM/PGM");
    RgbImage image;
    image.width = std::stoi(token());
    image.height = std::stoi(token());
    if (std::stoi(token()) != 255) throw std::runtime_error("PNM maxval is not 255");
    ++at;  // the single blank after maxval
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    const std::size_t channels = magic == "P6" ? 3 : 1;
    // Only missing data is an error; bytes after the last pixel are ignored.
    if (bytes.size() < at + count * channels) throw std::runtime_error("PNM data cut short");
    image.rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            image.rgb[i * 3 + c] = bytes[at + i * channels + (channels == 3 ? c : 0)];
    return image;
}

std::vector<std::uint8_t> runTool(const std::string& tool, const std::string& args,
                                  const std::vector<std::uint8_t>& input) {
    // Each stream gets its own file in the scratch folder, which keeps error text out of the
    // binary output. A nonzero status turns the error file into the exception's message.
    const ScratchFolder dir;
    writeFile(dir.path("in"), input);
    const std::string command = tool + " " + args + " < '" + dir.path("in") + "' > '" + dir.path("out") +
                                "' 2> '" + dir.path("err") + "'";
    if (std::system(command.c_str()) != 0) {
        const std::vector<std::uint8_t> err = readFile(dir.path("err"));
        throw std::runtime_error(command + " failed: " + std::string(err.begin(), err.end()));
    }
    return readFile(dir.path("out"));
}

std::vector<std::uint8_t> cjpeg(const RgbImage& image, const std::string& args, bool gray) {
    // PGM input makes cjpeg write a single-component JPEG. Only red reaches it in that case, so a
    // coloured image should go through toGray first.
    return runTool("cjpeg", args, gray ? toPgm(image) : toPpm(image));
}

RgbImage djpeg(const std::vector<std::uint8_t>& jpeg, const std::string& args) {
    // The -pnm switch goes after the caller's own, so the output is in a form fromPnm can read:
    // PGM for a grayscale result, PPM for a colour one.
    return fromPnm(runTool("djpeg", args + " -pnm", jpeg));
}

// ---- JPEG structure ----

std::vector<Segment> segments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Segment> found;
    std::size_t at = 0;
    // A marker needs two bytes, so a single leftover byte at the end is ignored.
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xFF) throw std::runtime_error("marker expected at " + std::to_string(at));
        Segment segment;
        segment.marker = jpeg[at + 1];
        segment.offset = at;
        at += 2;
        // SOI, EOI, TEM and RST0 to RST7 have no length field; reading one would take the
        // following bytes for a size.
        const bool standalone = segment.marker == 0xD8 || segment.marker == 0xD9 || segment.marker == 0x01 ||
                                (segment.marker >= 0xD0 && segment.marker <= 0xD7);
        if (!standalone) {
            if (at + 1 >= jpeg.size()) throw std::runtime_error("segment cut short");
            // The length is big-endian and counts its own two bytes, so 00 05 means 3 bytes of
            // payload and 2 is the smallest valid value.
            const std::size_t length = std::size_t(jpeg[at]) << 8 | jpeg[at + 1];
            if (length < 2 || at + length > jpeg.size()) throw std::runtime_error("bad segment length");
            segment.payload.assign(jpeg.begin() + std::ptrdiff_t(at + 2),
                                   jpeg.begin() + std::ptrdiff_t(at + length));
            at += length;
        }
        // Compressed data follows a restart marker as well as SOS. Without the RSTn case, the next
        // pass would find image data where it expects 0xFF.
        const bool entropyDataFollows =
            segment.marker == 0xDA || (segment.marker >= 0xD0 && segment.marker <= 0xD7);
        found.push_back(std::move(segment));
        if (entropyDataFollows) {
            // Entropy-coded data: 0xFF is followed by a stuffed 0x00; any other byte starts a marker.
            while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00))
                ++at;
        }
    }
    return found;
}

std::vector<Segment> headerSegments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Segment> all = segments(jpeg);
    const auto sos = std::find_if(all.begin(), all.end(), [](const Segment& s) { return s.marker == 0xDA; });
    // The SOS itself is kept. A file without one gives back its whole list.
    if (sos != all.end()) all.erase(sos + 1, all.end());
    return all;
}

namespace {

// C4, C8 and CC lie within the SOF range but are DHT, JPG and DAC, not frame headers. Only
// segments up to the first SOS are searched.
std::size_t frameOffset(const std::vector<std::uint8_t>& jpeg) {
    for (const Segment& s : headerSegments(jpeg))
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
            return s.offset;
    throw std::runtime_error("no frame header");
}

}  // namespace

std::vector<std::uint8_t> withFrameSize(std::vector<std::uint8_t> jpeg, int width, int height) {
    const std::size_t sof = frameOffset(jpeg);
    // SOFn: FF Cn, length (2), precision (1), height (2), width (2), ...
    jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    // Both sizes are stored high byte first: 300 becomes 01 2C. Only 16 bits are kept, so 65536
    // would be written as 0. The compressed data stays as it was and no longer matches the new
    // size.
    jpeg[sof + 6] = static_cast<std::uint8_t>(height);
    jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[sof + 8] = static_cast<std::uint8_t>(width);
    return jpeg;
}

std::vector<std::uint8_t> withFrameType(std::vector<std::uint8_t> jpeg, std::uint8_t marker, int precision) {
    const std::size_t sof = frameOffset(jpeg);
    jpeg[sof + 1] = marker;
    // Precision comes after the two marker bytes and the two length bytes. The data is not
    // re-encoded, so only the header's claim changes.
    jpeg[sof + 4] = static_cast<std::uint8_t>(precision);
    return jpeg;
}

}  // namespace tarnvell::jpegtest
