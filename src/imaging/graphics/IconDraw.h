#pragma once

namespace tarnvell {

class TBitmap;
struct IconImage;

// Draws a decoded icon image at its own size with its top-left corner at (x, y). Without alpha each covered
// pixel becomes (old AND mask) XOR colour, a set mask bit standing for all bits set; with alpha the colour
// is blended over the old pixel by its alpha. What lies outside the bitmap is cut off.
// A device-dependent bitmap stays device-dependent; 24- and 32-bit DIBs are drawn on in their own format;
// other DIBs become 24-bit first. An empty bitmap is left alone.
void drawIconImage(const IconImage& image, TBitmap& onto, int x, int y);

}  // namespace tarnvell
