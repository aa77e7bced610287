// The pictures of a snapshot, the room's whole interface: the size and view
// read from the command line (PictureOptions.h), the projection and framing
// (Projection.h), the drawing (Drawing.h), its pixels in strips (Picture.h),
// and the PNG and SVG files (Png.h, Svg.h). Include the part you use.
#pragma once

#include "render/Drawing.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "render/Png.h"
#include "render/Projection.h"
#include "render/Svg.h"
