#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/Graphic.h"

namespace tarnvell {

class TBitmap;
class TStream;

using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// One registered picture kind: extension (lower case, no full stop), description, and its graphic class.
struct PictureFileFormat {
    std::string extension;
    std::string description;
    GraphicFactory make;
};

// Holds at most one graphic, loaded by the file's extension.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The registered kinds in order: wmf, emf, ico, bmp are there from the start; the JPEG image
    // appends jpeg and jpg when it registers. Registering an extension that is already there does nothing.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   GraphicFactory make);
    static const std::vector<PictureFileFormat>& FileFormats();

    // Whether LoadFromFile loads the file as a bitmap: its extension is that of the bitmap kind.
    static bool LoadsAsBitmap(const std::string& path);
    // Whether LoadFromFile loads the file as an icon: its extension is that of the icon kind.
    static bool LoadsAsIcon(const std::string& path);

    // Chooses the graphic class by extension (searching the registered kinds from the last back), loads the
    // file into a new graphic of it, and holds that graphic; a failed load leaves the picture as it was.
    void LoadFromFile(const std::string& path);
    // As LoadFromFile, but the file is read from the stream `open` returns, called once the extension has
    // chosen the graphic class (an unknown extension raises first). The stream stays the caller's, open, so
    // that the caller can read the file again without opening it again.
    void LoadFromFile(const std::string& path, const std::function<TStream&()>& open);

    // The bitmap the picture holds; any other graphic (or none) is discarded for a new empty bitmap.
    TBitmap& Bitmap();
    TGraphic* Graphic() const { return graphic_.get(); }
    void Clear();  // holds nothing

private:
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace tarnvell
