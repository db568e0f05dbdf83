#include "convert/IconToBitmap.h"

#include "imaging/Bitmap.h"
#include "imaging/Icon.h"
#include "imaging/Picture.h"
#include "imaging/Streams.h"

namespace tarnvell {

void IcoToBmpFile(TPicture& scratch, const std::string& source, const TargetFile& target) {
    scratch.Clear();
    // Both live until the conversion ends, whether it completes or raises.
    TBitmap bitmap;
    TIcon icon;
    // The load by extension is the check: an unknown extension or a file its own kind refuses stops here,
    // before the icon is read and before anything is written. The picture keeps what it loaded.
    scratch.LoadFromFile(source);
    icon.LoadFromFile(source);
    // The icon is not decoded yet, so it reports the large-icon size: a white device-dependent bitmap.
    bitmap.SetHeight(icon.Height());
    bitmap.SetWidth(icon.Width());
    icon.Draw(bitmap, 0, 0);
    // The target is created only here.
    target.write([&](TStream& out) { bitmap.SaveToStream(out); });
}

}  // namespace tarnvell
