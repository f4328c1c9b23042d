// Block checksums (MD4 folded to 32 bits) and MD5 file digests.
#pragma once

#include "core/shared.h"
