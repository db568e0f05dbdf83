#include "imaging/bitmap/BmpWriter.h"

#include <vector>

#include "imaging/dib/BmpFormat.h"
#include "imaging/dib/DibInfo.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

void writeBmpHeaders(TStream& stream, const DibLayout& layout) {
    BitmapInfoHeader header = layout.header;
    const std::size_t colours = storedColourCount(header, layout.colourTable);
    if (colours != 0) header.biClrUsed = static_cast<std::uint32_t>(colours);
    const std::size_t infoSize = dibInfoSize(header, layout.colourTable);  // T: at most 40 + 12 + 4 x 256
    // S = stride x |biHeight|, at most kMaxPixelBytes for every layout a bitmap or a decoder has checked.
    const std::uint64_t imageSize = layout.stride() * layout.height();
    header.biSizeImage = static_cast<std::uint32_t>(imageSize);

    const auto offBits = static_cast<std::uint32_t>(kFileHeaderSize + infoSize);
    const auto fileSize = static_cast<std::uint32_t>(offBits + imageSize);  // < 2^31

    std::vector<std::uint8_t> head(kFileHeaderSize + infoSize);  // zeroed: no stray byte reaches the file
    put16le(head.data(), 0, kBitmapFileType);                    // bfType
    put32le(head.data(), 2, fileSize);                           // bfSize
    put16le(head.data(), 6, 0);                                  // bfReserved1
    put16le(head.data(), 8, 0);                                  // bfReserved2
    put32le(head.data(), 10, offBits);                           // bfOffBits
    putDibInfo(head.data() + kFileHeaderSize, header, layout.masks, layout.colourTable);
    stream.writeBuffer(head);
}

}  // namespace tarnvell
