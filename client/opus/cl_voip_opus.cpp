// The voice codec on libopus.
#include <opus.h>

#include "client/cl_voip_codec.h"

namespace {

// Keeps one shared mono encoder and a table of mono decoders, created on demand and reused until
// VoipCodec_DestroyAll frees them. Creation returns 0 or a nonzero opus error; encoding and
// decoding return OPUS_INVALID_STATE until the matching creation has succeeded.
constexpr int kDecoders = 64;
OpusEncoder *encoder;
OpusDecoder *decoders[kDecoders];

}  // namespace

int VoipCodec_CreateEncoder(void) {
  int error = OPUS_OK;
  if (!encoder) encoder = opus_encoder_create(VOIP_RATE, 1, OPUS_APPLICATION_VOIP, &error);
  // The fallback error keeps a null encoder from being reported as 0, which means success.
  return encoder ? 0 : (error ? error : OPUS_INTERNAL_ERROR);
}

int VoipCodec_CreateDecoder(int index) {
  if (index < 0 || index >= kDecoders) return OPUS_BAD_ARG;
  int error = OPUS_OK;
  if (!decoders[index]) decoders[index] = opus_decoder_create(VOIP_RATE, 1, &error);
  return decoders[index] ? 0 : (error ? error : OPUS_INTERNAL_ERROR);
}

void VoipCodec_DestroyAll(void) {
  if (encoder) opus_encoder_destroy(encoder);
  encoder = nullptr;
  for (OpusDecoder *&d : decoders) {
    if (d) opus_decoder_destroy(d);
    d = nullptr;
  }
}

void VoipCodec_ResetEncoder(void) {
  if (encoder) opus_encoder_ctl(encoder, OPUS_RESET_STATE);
}

void VoipCodec_ResetDecoder(int index) {
  if (index >= 0 && index < kDecoders && decoders[index]) opus_decoder_ctl(decoders[index], OPUS_RESET_STATE);
}

int VoipCodec_Encode(const int16_t *pcm, int samples, byte *out, int maxBytes) {
  if (!encoder) return OPUS_INVALID_STATE;
  return opus_encode(encoder, pcm, samples, out, maxBytes);
}

int VoipCodec_Decode(int index, const byte *data, int len, int16_t *pcm, int maxSamples) {
  if (index < 0 || index >= kDecoders || !decoders[index]) return OPUS_INVALID_STATE;
  // Null data asks opus to conceal a lost packet, and its length must then be 0.
  return opus_decode(decoders[index], data, data ? len : 0, pcm, maxSamples, 0);
}
