#pragma once

#include <QWidget>

#include "imaging/Picture.h"

namespace tarnvell {

// The hidden image of the main window: never shown, it only holds the picture the conversions load
// their sources into. It holds no picture at start.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent) : QWidget(parent) { hide(); }
    TPicture& Picture() { return picture_; }

private:
    TPicture picture_;
};

}  // namespace tarnvell
