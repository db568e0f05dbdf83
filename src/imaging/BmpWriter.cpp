// Writing a bitmap as a BMP file: the 14-byte BITMAPFILEHEADER, the DIB's info block and its pixel array.
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/BmpFormat.h"
#include "imaging/DibInfo.h"
#include "imaging/Streams.h"

namespace tarnvell {

void TBitmap::SaveToFile(const std::string& path) const {
    TFileStream stream(path, TFileStream::Mode::Create);
    SaveToStream(stream);
}

void TBitmap::SaveToStream(TStream& stream) const {
    if (!HasImage()) return;  // an empty bitmap writes nothing

    // A device-dependent bitmap is written as the DIB of its own depth that Header() describes. The
    // colour count written is the table's own for 1, 4 and 8 bits and goes into biClrUsed.
    BitmapInfoHeader header = Header();
    const std::size_t colours = storedColourCount(header, ColourTable());
    if (colours != 0) header.biClrUsed = static_cast<std::uint32_t>(colours);
    const std::size_t infoSize = dibInfoSize(header, ColourTable());  // T: at most 40 + 12 + 4 x 256
    const std::size_t imageSize = Pixels().size();  // S = stride x |biHeight|, at most kMaxPixelBytes

    const auto offBits = static_cast<std::uint32_t>(kFileHeaderSize + infoSize);
    const auto fileSize = static_cast<std::uint32_t>(offBits + imageSize);  // < 2^31

    std::vector<std::uint8_t> head(kFileHeaderSize + infoSize);  // zeroed: no stray byte reaches the file
    put16le(head.data(), 0, kBitmapFileType);                    // bfType
    put32le(head.data(), 2, fileSize);                           // bfSize
    put16le(head.data(), 6, 0);                                  // bfReserved1
    put16le(head.data(), 8, 0);                                  // bfReserved2
    put32le(head.data(), 10, offBits);                           // bfOffBits
    putDibInfo(head.data() + kFileHeaderSize, header, Masks(), ColourTable());
    stream.writeBuffer(head);
    stream.writeBuffer(Pixels());  // the pixel array exactly as stored, in one write
}

}  // namespace tarnvell
