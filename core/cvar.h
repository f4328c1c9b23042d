// Console variables.
#pragma once

#include "core/shared.h"
