// The command buffer and the command table.
#pragma once

#include "core/shared.h"
