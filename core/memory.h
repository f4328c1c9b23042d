// Zone and hunk memory.
#pragma once

#include "core/shared.h"
