#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap/Graphic.h"

namespace tarnvell {

// A Windows or enhanced metafile. It is never drawn or written; loading checks that the file is one.
class TMetafile : public TGraphic {
public:
    // Enhanced metafile, or placeable Windows metafile; anything else raises "Metafile is not valid".
    void LoadFromStream(TStream& stream) override;

    bool Empty() const override { return bytes_.empty(); }
    int Width() const override { return 0; }
    int Height() const override { return 0; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tarnvell
