#include "imaging/graphics/Metafile.h"

#include <algorithm>

#include "imaging/io/ByteOrder.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

namespace tarnvell {
namespace {

constexpr std::uint32_t kEmrHeader = 1;                  // ENHMETAHEADER.iType
constexpr std::uint32_t kEnhMetaSignature = 0x464D4520;  // ENHMETAHEADER.dSignature, " EMF"
constexpr std::size_t kEnhMetaDetect = 100;  // an enhanced metafile is looked for past this many bytes
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;  // the placeable header's key
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kMetaHeaderSize = 18;    // METAHEADER, the start of the Windows metafile data
constexpr std::uint16_t kMetaHeaderWords = 9;  // METAHEADER.mtHeaderSize, in 16-bit words

[[noreturn]] void refuse(Refusal refusal) {
    throw EInvalidGraphic(refusal);
}

bool isEnhancedMetafile(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > kEnhMetaDetect && get32le(bytes.data()) == kEmrHeader &&
           get32le(bytes.data() + 40) == kEnhMetaSignature;
}

// The placeable header: key (0), hmf (4), bounding box (6), inch (14), reserved (16), checksum (20), the XOR
// of the ten 16-bit words before it. The Windows metafile data that follow start with a METAHEADER: mtType
// (0), 1 in memory or 2 on disk, and mtHeaderSize (2), 9 words.
bool isPlaceableMetafile(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kPlaceableSize + kMetaHeaderSize) return false;
    if (get32le(bytes.data()) != kPlaceableKey) return false;
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= get16le(bytes.data() + at);
    if (checksum != get16le(bytes.data() + 20)) return false;
    const std::uint8_t* data = bytes.data() + kPlaceableSize;
    const std::uint16_t type = get16le(data + 0);
    return (type == 1 || type == 2) && get16le(data + 2) == kMetaHeaderWords;
}

}  // namespace

void TMetafile::LoadFromStream(TStream& stream) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(stream.remaining(), 0)));
    bytes.resize(stream.read(bytes.data(), bytes.size()));

    if (isEnhancedMetafile(bytes)) {
        // ENHMETAHEADER.nBytes (48): the size of the whole metafile, read in all. A header of at least 88
        // bytes and the 20-byte end-of-file record cannot fit in fewer than 100.
        const std::uint32_t declared = get32le(bytes.data() + 48);
        if (declared > bytes.size()) throw EReadError();
        if (declared < kEnhMetaDetect) refuse(Refusal::MetafileSize);
        bytes.resize(declared);
    } else if (!isPlaceableMetafile(bytes)) {
        refuse(Refusal::MetafileKind);
    }
    bytes_ = std::move(bytes);
}

}  // namespace tarnvell
