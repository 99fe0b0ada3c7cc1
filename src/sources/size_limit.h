// The memory budget for one picture, for callers outside the readers and
// decoders (see formats/size_limit.h).
#pragma once

#include "sources/formats/size_limit.h"
