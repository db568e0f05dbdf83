#pragma once

// Helpers for the JPEG tests: synthetic images, PPM/PGM files, and the libjpeg-turbo command-line tools
// (cjpeg, djpeg) run on the same machine in the same test run, which makes the reference output.

#include <cstdint>
#include <string>
#include <vector>

#include "support/SourceSamples.h"
#include "support/TestFiles.h"

namespace tarnvell::jpegtest {

// An image held as red, green, blue bytes, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* pixel(int x, int y) const {
        return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    }
    std::uint8_t* pixel(int x, int y) {
        return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    }
    bool operator==(const RgbImage&) const = default;
};

// Smooth gradients with edges, texture and noise, repeatable for a seed: content like a photograph's,
// so that every DCT coefficient band and both chroma channels carry data.
RgbImage makeNaturalImage(int width, int height, unsigned seed = 1);

// The same image with every pixel's channels averaged (a grayscale picture kept as RGB).
RgbImage toGray(const RgbImage& image);

std::vector<std::uint8_t> toPpm(const RgbImage& image);
std::vector<std::uint8_t> toPgm(const RgbImage& grayImage);  // takes the red channel
// Reads a binary PPM (P6) or PGM (P5, each gray value becoming red = green = blue).
RgbImage fromPnm(const std::vector<std::uint8_t>& bytes);

using test::fileExists;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Runs `tool args < input > output` through the shell; throws std::runtime_error when it fails.
std::vector<std::uint8_t> runTool(const std::string& tool, const std::string& args,
                                  const std::vector<std::uint8_t>& input);

// cjpeg on the image as PPM (or PGM with `gray`), with the given switches.
std::vector<std::uint8_t> cjpeg(const RgbImage& image, const std::string& args, bool gray = false);
// djpeg with the given switches, its PPM/PGM output read back.
RgbImage djpeg(const std::vector<std::uint8_t>& jpeg, const std::string& args);

// Compresses interleaved samples with libjpeg directly (support/SourceSamples.h).
using test::encodeWithLibjpeg;

// ---- JPEG structure ----

struct Segment {
    std::uint8_t marker = 0;            // the byte after 0xFF
    std::size_t offset = 0;             // of the 0xFF
    std::vector<std::uint8_t> payload;  // after the length field; empty for SOI and EOI
};

// Every marker segment of the file in order, entropy-coded data stepped over (RSTn count as segments).
std::vector<Segment> segments(const std::vector<std::uint8_t>& jpeg);
// The marker segments from SOI up to and including the first SOS.
std::vector<Segment> headerSegments(const std::vector<std::uint8_t>& jpeg);

// The data with the frame header's height and width replaced.
std::vector<std::uint8_t> withFrameSize(std::vector<std::uint8_t> jpeg, int width, int height);
// The data with the frame header's marker byte (0xC0 for SOF0) and sample precision replaced.
std::vector<std::uint8_t> withFrameType(std::vector<std::uint8_t> jpeg, std::uint8_t marker, int precision);

}  // namespace tarnvell::jpegtest
