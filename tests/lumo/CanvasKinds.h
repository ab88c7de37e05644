#pragma once
// A canvas of each kind by its number, as the main window makes them: 0 GDI, 1 off-screen,
// 2 OpenGL.

#include <memory>

#include "lumo/LumoCanvas2D.h"
#include "lumo/gl/LumoGLCanvas2D.h"

inline std::unique_ptr<TLumoCanvas2D> MakeCanvas(int Kind) {
  if (Kind == 0) return std::make_unique<TLumoGDICanvas2D>();
  if (Kind == 1) return std::make_unique<TLumoBMPCanvas2D>();
  return std::make_unique<TLumoGLCanvas2D>();
}
