#include "imaging/graphics/Picture.h"

#include <algorithm>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Icon.h"
#include "imaging/graphics/Metafile.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"

namespace tarnvell {
namespace {

// Extensions are matched without regard to case; UTF-8 never puts ASCII letters inside other characters.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

template <typename Graphic> std::unique_ptr<TGraphic> make() {
    return std::make_unique<Graphic>();
}

std::vector<PictureFileFormat>& registeredFormats() {
    static std::vector<PictureFileFormat> formats = {
        {"wmf", "Metafiles", make<TMetafile>},
        {"emf", "Enhanced Metafiles", make<TMetafile>},
        {"ico", "Icons", make<TIcon>},
        {"bmp", "Bitmaps", make<TBitmap>},
    };
    return formats;
}

// The file's extension without its full stop, as the user wrote it.
std::string extensionOf(const std::string& path) {
    std::string extension = extractFileExt(path);
    if (!extension.empty()) extension.erase(0, 1);  // the full stop
    return extension;
}

// A new, empty graphic of the class registered for the file's extension (searching the registered kinds from
// the last back); an extension nobody registered raises "Unknown picture file extension (.%s)".
std::unique_ptr<TGraphic> newGraphicFor(const std::string& path) {
    const std::string extension = extensionOf(path);
    const std::string key = lowerCase(extension);
    const std::vector<PictureFileFormat>& formats = registeredFormats();
    const auto format = std::find_if(formats.rbegin(), formats.rend(),
                                     [&](const PictureFileFormat& f) { return f.extension == key; });
    if (format == formats.rend()) throw EInvalidGraphic(formatMessage(msg::UnknownExtension, extension));
    return format->make();
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  GraphicFactory make) {
    std::vector<PictureFileFormat>& formats = registeredFormats();
    const std::string key = lowerCase(extension);
    const bool known = std::any_of(formats.begin(), formats.end(),
                                   [&](const PictureFileFormat& f) { return f.extension == key; });
    if (!known) formats.push_back({key, description, std::move(make)});
}

const std::vector<PictureFileFormat>& TPicture::FileFormats() {
    return registeredFormats();
}

void TPicture::LoadFromFile(const std::string& path) {
    std::unique_ptr<TGraphic> graphic = newGraphicFor(path);
    graphic->LoadFromFile(path);  // a failure leaves the picture holding what it held
    graphic_ = std::move(graphic);
}

void TPicture::LoadFromFile(const std::string& path, const std::function<TStream&()>& open) {
    std::unique_ptr<TGraphic> graphic = newGraphicFor(path);
    graphic->LoadFromStream(open());  // a failure leaves the picture holding what it held
    graphic_ = std::move(graphic);
}

bool TPicture::LoadsAsBitmap(const std::string& path) {
    // "bmp" is one of the kinds registered from the start, and registering an extension again changes
    // nothing: its graphic is always a bitmap.
    return lowerCase(extensionOf(path)) == "bmp";
}

bool TPicture::LoadsAsIcon(const std::string& path) {
    return lowerCase(extensionOf(path)) == "ico";  // registered from the start, as "bmp" is
}

TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return *bitmap;
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap& result = *bitmap;
    graphic_ = std::move(bitmap);
    return result;
}

void TPicture::Clear() {
    graphic_.reset();
}

}  // namespace tarnvell
