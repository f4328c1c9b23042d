// Builds without libopus have no voice codec: every creation fails and voice stays off.
#include "client/cl_voip_codec.h"

namespace {
constexpr int kNoCodec = -1;
}  // namespace

int VoipCodec_CreateEncoder(void) { return kNoCodec; }
int VoipCodec_CreateDecoder(int) { return kNoCodec; }
void VoipCodec_DestroyAll(void) {}
void VoipCodec_ResetEncoder(void) {}
void VoipCodec_ResetDecoder(int) {}
int VoipCodec_Encode(const int16_t *, int, byte *, int) { return kNoCodec; }
int VoipCodec_Decode(int, const byte *, int, int16_t *, int) { return kNoCodec; }
