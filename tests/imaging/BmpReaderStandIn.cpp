// The BMP reader lives in src/imaging/BmpReader.cpp. While a checkout lacks it, the tests of this folder
// link against this stand-in instead (tests/imaging/CMakeLists.txt picks it only then), which refuses
// every read so that no test can pass by reading through it.
#include "imaging/Bitmap.h"
#include "imaging/Errors.h"

namespace tarnvell {

void TBitmap::LoadFromStream(TStream&) {
    throw EInvalidGraphicOperation("BMP reading is not part of this build");
}

}  // namespace tarnvell
