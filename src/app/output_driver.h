// Shows one decoded picture: measures the terminal, applies --fit, then
// either renders text cells (to standard output or the --output file) or
// hands the picture to a graphics protocol.
#pragma once

#include "app/options.h"
#include "environment/environment.h"
#include "image/image.h"

namespace tovi {

void renderAndOutput(const Image& picture, Options& opts, const ProcessValues& values,
                     const Environment& env);

}  // namespace tovi
