#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/bitmap/Display.h"
#include "imaging/bitmap/Graphic.h"

namespace tarnvell {

class TBitmap;
struct IconImage;

// A Windows icon. Loading only checks the file and keeps its bytes; the image is chosen and decoded
// the first time the icon is drawn.
class TIcon : public TGraphic {
public:
    // Reads the whole stream; fewer than 6 bytes raise "Stream read error", a type word of 2 or more
    // (a cursor, a BMP file) raises "Icon image is not valid".
    void LoadFromStream(TStream& stream) override;

    bool Empty() const override { return bytes_.empty(); }
    // Before decoding: the system large-icon size. After: the chosen entry's size.
    int Width() const override { return decoded_ ? width_ : display::kLargeIconWidth; }
    int Height() const override { return decoded_ ? height_ : display::kLargeIconHeight; }

    // Decodes the icon if not yet done, then draws it at its own size with its top-left corner at (x, y):
    // each covered pixel becomes (old AND mask) XOR colour; what lies outside the bitmap is cut off.
    // An icon the decoder can't serve raises "Icon image is not valid" and stays undecoded. An empty icon
    // draws nothing.
    void Draw(TBitmap& onto, int x, int y);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool decoded_ = false;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<const IconImage> image_;  // the decoded image, once drawn
};

}  // namespace tarnvell
