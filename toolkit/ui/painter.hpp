#pragma once
// Paints a laid-out tree with QPainter: shadows, backgrounds, content,
// children (later children above earlier ones), then borders over all of
// them, clipped by every ancestor that clips, with rounded clipping and
// group opacity.
// Elements outside the clip paint nothing; images are asked for only then.
#include "ui/geometry.hpp"
#include "ui/node.hpp"

class QPainter;

namespace tovani::ui {

class App;
class Window;
class TextSystem;
class ImageCache;
class ShadowCache;
class LayoutEngine;

struct PaintEnv {
  Window& window;
  App& app;
  TextSystem& text;
  ImageCache& images;
  ShadowCache& shadows;
  LayoutEngine& layout;
  float scale = 1;
};

void paint_tree(QPainter& painter, Node& root, PaintEnv& env, const Rect& clip);

// Where the Image node `n` draws its picture at `scale`, as the painter
// draws it: centred in its content box at the decoded size. Empty while the
// picture is not decoded, or could not be.
Rect drawn_picture(const Node& n, const ImageCache& images, float scale);

}  // namespace tovani::ui
