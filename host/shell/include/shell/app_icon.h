// The program's icon, drawn rather than loaded: a camera body with its lens. The window
// icon and the desktop's icon files are made from the same drawing.
#pragma once

#include <QImage>

#include <initializer_list>

// The sizes the window icon carries.
inline constexpr std::initializer_list<int> kWindowIconSizes = {16, 24, 32, 48, 64, 128};

// The icon at size x size pixels on a transparent ground.
QImage DrawApplicationIcon(int size);
