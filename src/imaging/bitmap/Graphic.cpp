/*
 * Builds file loading on the stream loading that a derived graphic supplies.
 */
#include "imaging/bitmap/Graphic.h"

#include "imaging/io/Streams.h"

namespace tarnvell {

void TGraphic::LoadFromFile(const std::string& path) {
    TFileStream stream(path, TFileStream::Mode::OpenRead);
    LoadFromStream(stream);
}

}  // namespace tarnvell
