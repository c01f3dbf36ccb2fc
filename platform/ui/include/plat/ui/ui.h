#pragma once
// The whole UI toolkit.
#include "plat/ui/alert.h"
#include "plat/ui/color.h"
#include "plat/ui/controller.h"
#include "plat/ui/controls.h"
#include "plat/ui/font.h"
#include "plat/ui/geometry.h"
#include "plat/ui/gesture.h"
#include "plat/ui/image.h"
#include "plat/ui/layer.h"
#include "plat/ui/runtime.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"
