// The renderer's parts in one include: images and PNG (image.h), fonts
// (fonts.h), one gauge (gauge_renderer.h) and a whole panel
// (panel_renderer.h). docs/rendering.md describes every drawing rule.
#pragma once

#include "host/render/fonts.h"
#include "host/render/gauge_renderer.h"
#include "host/render/image.h"
#include "host/render/panel_renderer.h"
