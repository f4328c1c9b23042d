// The reachability computation, spread over frames when the navigation file has none.
#pragma once

// Prepares the computation once a map has loaded (settings and link heap ready).
void AAS_InitReachability(void);
// One frame's share: 1 when work was done this frame, 0 when nothing is left (or no file).
int AAS_ContinueInitReachability(void);
