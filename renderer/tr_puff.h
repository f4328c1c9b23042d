// Raw deflate decoder for the PNG reader: one memory buffer into another, or only measuring
// the decoded length when there is no output buffer. Keeps no window beyond the output.
#pragma once

// Results: 2 input ended early, 1 output full, 0 success, below 0 a malformed stream:
// -1 block type 3, -2 stored length check, -3 too many codes, -4 bad code-length code,
// -5 repeat with no previous length, -6 repeat past the lengths, -7 bad literal/length code,
// -8 bad distance code, -9 undecodable symbol, -10 distance before the output's start.
// On entry *destlen is the capacity (ignored when dest is null) and *sourcelen the input
// available; on a result of 0 or below both are set to what was produced and consumed.
int puff(unsigned char *dest, unsigned long *destlen, const unsigned char *source,
         unsigned long *sourcelen);
