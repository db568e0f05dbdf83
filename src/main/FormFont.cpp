/*
 * Builds a font that tries Tahoma first, at a pixel size independent of the font DPI.
 */
#include "main/FormFont.h"

#include <QStringList>

namespace tarnvell {

QFont formFont() {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(11);
    return font;
}

}  // namespace tarnvell
