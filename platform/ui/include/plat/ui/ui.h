#pragma once
// The whole UI toolkit (namespace plat::ui), headless: views and layers hold state, the Robot
// driver (plat_test/robot.h, target plat_ui_test) acts on it, a renderer may draw it later.
//
//   geometry.h   Point, Size, Rect, EdgeInsets, Transform
//   color.h      Color (RGBA doubles, near())
//   font.h       Font, TextMeasurer (FixedTextMeasurer in tests)
//   image.h      Image::named (bundle; empty pointer = empty image), systemNamed, withColor
//   layer.h      Layer (time model, animations by key, sublayers, mask), GradientLayer,
//                ShapeLayer, Path, Animation, DrawContext
//   view.h       Responder, View (tree, layout pass, hit testing, safe area, view animations)
//   controls.h   Control (target-actions), Label, ImageView, Button, TextField, TextView,
//                Switch, Slider, ProgressView, ActivityIndicator, Toolbar, BlurView
//   gesture.h    Tap / LongPress / Pan / Swipe recognisers
//   controller.h ViewController, NavigationController, TabBarController, TabBar,
//                NavigationBar, visibleController()
//   window.h     Window (root, touches), Application + ApplicationDelegate (life cycle)
//   alert.h      AlertController, Toast, BusyOverlay
//   runtime.h    Runtime: per-context UI state; end-of-turn completions, layout, display
#include "plat/ui/alert.h"
#include "plat/ui/collection_view.h"
#include "plat/ui/color.h"
#include "plat/ui/controller.h"
#include "plat/ui/controls.h"
#include "plat/ui/font.h"
#include "plat/ui/geometry.h"
#include "plat/ui/gesture.h"
#include "plat/ui/image.h"
#include "plat/ui/layer.h"
#include "plat/ui/runtime.h"
#include "plat/ui/scroll_view.h"
#include "plat/ui/table_view.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"
