// Clustering: cluster portals and the clusters of areas they separate.
#pragma once

// Capacities of the portal, portal index and cluster lumps as clustering rebuilds them (record
// 0 of portals and clusters included).
#define AAS_MAX_PORTALS 65536
#define AAS_MAX_PORTALINDEXSIZE 65536
#define AAS_MAX_CLUSTERS 65536
// Areas of one portal candidate, and entries of each list the possible-portal test keeps.
#define MAX_PORTALAREAS 1024

// Computes the clusters when the file has none, or when "forceclustering" or
// "forcereachability" asks; sets savefile when every cluster could be built.
void AAS_InitClustering(void);

// The steps of clustering, in the order the start-up uses them. Floods give true on success.
void AAS_SetViewPortalsAsClusterPortals(void);
int AAS_CountForcedClusterPortals(void);  // logs each forced portal area
void AAS_RemoveClusterAreas(void);        // cluster 0 on every area
void AAS_FindPossiblePortals(void);
// The number of areas the test marked as portals (0: the area is no portal).
int AAS_CheckAreaForPossiblePortals(int areanum);
void AAS_CreateViewPortals(void);
void AAS_CreatePortals(void);
int AAS_FindClusters(void);
int AAS_FloodClusterAreas_r(int areanum, int clusternum);
int AAS_FloodClusterAreasUsingReachabilities(int clusternum);
// False only when the portal would join a third cluster (the area then loses its portal flag).
int AAS_UpdatePortal(int areanum, int clusternum);
void AAS_NumberClusterAreas(int clusternum);
int AAS_TestPortals(void);  // true when every portal has a front and a back cluster
// areanums holds MAX_PORTALAREAS entries, numareas of them in use; gives the new count.
int AAS_GetAdjacentAreasWithLessPresenceTypes_r(int *areanums, int numareas, int curareanum);
// True when the listed areas form one group across non-solid faces (an empty list does not).
int AAS_ConnectedAreas(const int *areanums, int numareas);

// Helpers no start-up step calls.
void AAS_ClearCluster(int clusternum);
void AAS_RemovePortalsClusterReference(int clusternum);
void AAS_NumberClusterPortals(int clusternum);
void AAS_RemoveAllPortals(void);
