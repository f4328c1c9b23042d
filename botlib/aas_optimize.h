// The navigation data optimiser: drops what routing never reads before a file is written.
#pragma once

void AAS_Optimize(void);
