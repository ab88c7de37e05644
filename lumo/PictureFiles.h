#pragma once
// Readers of the picture files the bitmap library loads. Each fills Out from the whole file's
// bytes and answers false for a foreign, truncated or corrupt file (Out is then unspecified).

#include <cstdint>
#include <span>

#include "platform/DibBitmap.h"

// Windows bitmap files: 1-, 4-, 8-, 24- and 32-bit, uncompressed or with bit-field masks,
// bottom-up or top-down. Palette files keep their colour table and pixel format.
bool ReadBmpPicture(std::span<const uint8_t> File, platform::DibBitmap& Out);

// Baseline and progressive JPEG, greyscale or colour, decoded by libjpeg-turbo into a 24-bit
// picture with the library's default decoding (the pixels its djpeg gives).
bool ReadJpegPicture(std::span<const uint8_t> File, platform::DibBitmap& Out);
