// Clustering: cluster portals and the clusters of areas they separate.
#pragma once

// Computes the clusters when the file has none (sets savefile); nothing when it has them.
void AAS_InitClustering(void);
