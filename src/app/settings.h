// The draw settings the layers below take, made once from the validated
// options (mode already resolved), the process values and the environment.
#pragma once

#include "app/options.h"
#include "environment/environment.h"
#include "plan/draw_settings.h"

namespace tovi {

DrawSettings drawSettings(const Options& opts, const ProcessValues& values, const Environment& env);

}  // namespace tovi
