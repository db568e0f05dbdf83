#include "imaging/graphics/Icon.h"

#include <algorithm>
#include <memory>

#include "imaging/graphics/IconDecoder.h"
#include "imaging/graphics/IconDraw.h"
#include "imaging/io/ByteOrder.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

// ICONDIR: idReserved (0), idType (2: 1 for icons, 2 for cursors), idCount (4). Only the type is judged here;
// the entries are looked at when the icon is first drawn.
void TIcon::LoadFromStream(TStream& stream) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(stream.remaining(), 0)));
    stream.readBuffer(bytes.data(), bytes.size());
    if (bytes.size() < 6) throw EReadError();
    const std::uint16_t type = get16le(bytes.data(), 2);  // idType
    if (type >= 2) throw EInvalidGraphic(Refusal::IconType);

    bytes_ = std::move(bytes);
    decoded_ = false;
    width_ = 0;
    height_ = 0;
}

void TIcon::Draw(TBitmap& onto, int x, int y) {
    if (Empty()) return;
    if (!decoded_) {
        image_ = std::make_shared<const IconImage>(decodeIcon(bytes_));
        width_ = image_->width;
        height_ = image_->height;
        decoded_ = true;
    }
    drawIconImage(*image_, onto, x, y);
}

}  // namespace tarnvell
