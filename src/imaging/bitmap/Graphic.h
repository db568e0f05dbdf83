#pragma once

#include <string>

namespace tarnvell {

class TStream;

// A graphic a picture can hold: a bitmap, an icon, a metafile or a JPEG image.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    // Opens the file read-only (EFOpenError), loads it through LoadFromStream and closes it on every path.
    virtual void LoadFromFile(const std::string& path);
    // Loads from the stream's current position to its end; a failed load leaves the graphic as it was.
    virtual void LoadFromStream(TStream& stream) = 0;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

}  // namespace tarnvell
