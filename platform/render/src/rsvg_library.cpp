// librsvg opened at the first vector image, or ahead of it (openVectorImageLibrary). The
// librsvg functions the renderer calls are defined here under their own names and forward to the
// library's. Without the library no vector image loads, and its place stays empty as for a
// missing file.
#include "rsvg_library.h"

#include <librsvg/rsvg.h>

#include "plat/lazy_library.h"

#ifndef VEXO_RSVG_SONAME
#define VEXO_RSVG_SONAME "librsvg-2.so.2"
#endif

namespace {

PLAT_LAUNCH_LIBRARY(librsvg, VEXO_RSVG_SONAME, "librsvg-2.so")

}  // namespace

extern "C" {

PLAT_LAZY_FUNCTION(librsvg, RsvgHandle*, rsvg_handle_new_from_file, (const gchar* file_name, GError** error),
                   (file_name, error), nullptr)
PLAT_LAZY_FUNCTION(librsvg, gboolean, rsvg_handle_get_intrinsic_size_in_pixels,
                   (RsvgHandle * handle, gdouble* out_width, gdouble* out_height), (handle, out_width, out_height),
                   FALSE)
PLAT_LAZY_FUNCTION(librsvg, gboolean, rsvg_handle_get_geometry_for_element,
                   (RsvgHandle * handle, const char* id, RsvgRectangle* out_ink_rect, RsvgRectangle* out_logical_rect,
                    GError** error),
                   (handle, id, out_ink_rect, out_logical_rect, error), FALSE)
PLAT_LAZY_FUNCTION(librsvg, gboolean, rsvg_handle_render_document,
                   (RsvgHandle * handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error),
                   (handle, cr, viewport, error), FALSE)

}  // extern "C"

namespace plat::render {

void openVectorImageLibrary() { librsvg(); }

}  // namespace plat::render
