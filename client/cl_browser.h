// What the server browser's units (cl_browser, cl_ping, cl_serverstatus) share: address
// comparison for every family the lists hold, entry set-up and the update of entries by address.
#pragma once

#include "client/client_local.h"

// Equal type, address and port; loopback addresses are all equal, and IPv6 ones compare by
// their bytes (the network layer's own comparison knows loopback and IPv4 only).
bool CL_SameServerAdr(const netadr_t &a, const netadr_t &b);
// Address set, texts emptied, numbers 0, ping -1; the visible flag stays.
void CL_InitServerEntry(serverEntry_t *server, const netadr_t &adr);
// Every entry of all three lists (all slots) with this address gets the info string's values
// (when info is not null) and the ping.
void CL_SetServerInfoByAddress(const netadr_t &from, const char *info, int ping);
// The list of a source and its table size; null for a source outside 0..3.
serverEntry_t *CL_ServerList(int source, int **count, int *max);
// Reads "[-4|-6] server" from the words of the current command (argc 2 or 3) into *to; prints
// the warning for another address type. False when the server does not resolve.
bool CL_ParseServerArgs(netadr_t *to);
