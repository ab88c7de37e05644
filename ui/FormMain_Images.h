#pragma once
// The main window's own pictures, drawn rather than loaded: the run-control buttons' eight
// pictures (the image list ImagesStartStop, two states of 75 x 22 side by side: normal and
// disabled), the four drive-indicator pictures (ImagesFloppy, 47 x 16) and the drive-letter
// pictures beside the indicators.

#include <QIcon>
#include <QPixmap>

#include "settings/Common_WindowTexts.h"

// The button picture with its normal and disabled states.
QIcon StartStopIcon(StartStopPicture Picture);
constexpr int kStartStopWidth = 75, kStartStopHeight = 22;

// 0 image loaded and latch closed, 1 loaded and open, 2 empty and closed, 3 empty and open.
QPixmap FloppyPicture(int Index);
constexpr int kFloppyWidth = 47, kFloppyHeight = 16;

// The letters of a pair of drives ("AB", "CD") as the picture left of their indicators.
QPixmap DriveLettersPicture(const char* Letters);
constexpr int kDriveLettersWidth = 20;
