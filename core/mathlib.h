// Vector, angle and plane maths.
#pragma once

#include "core/shared.h"
