#pragma once
// Our own drawing of the Korvet keyboard: the released-keys and pressed-keys pictures drawn from
// the model's key rectangles, with legends from a small built-in glyph table, so the picture
// and the hit-testing come from one table.

#include <cstdint>
#include <memory>

#include "platform/DibBitmap.h"

class tKorvetKeyboard;

// The extent of the key layout.
constexpr int32_t kKeyboardPictureWidth = 467;
constexpr int32_t kKeyboardPictureHeight = 151;

// A 32-bit picture of every key of Layout, all up or all down.
std::unique_ptr<platform::DibBitmap> DrawKeyboardPicture(const tKorvetKeyboard& Layout, bool Pressed);

// The legend printed on a key; "" for the space bar and the cells without a key.
const char* KeyLegend(int Row, int Column);
