// The voice codec behind voice chat: one encoder and one decoder per client number, all
// 48000 Hz mono in frames of 960 samples. Builds with libopus use it (client/opus); builds
// without it have no codec (client/noopus), and every creation fails, which leaves voice off.
#pragma once

#include <cstdint>

#include "core/shared.h"

#define VOIP_RATE 48000
#define VOIP_FRAME_SAMPLES 960  // 20 ms

// 0, or the codec's (negative) error code. Voice application mode.
int VoipCodec_CreateEncoder(void);
// index 0..63: 0, or the codec's error code.
int VoipCodec_CreateDecoder(int index);
// Destroys the encoder and every decoder that exists.
void VoipCodec_DestroyAll(void);
void VoipCodec_ResetEncoder(void);
void VoipCodec_ResetDecoder(int index);
// Encodes samples (a multiple of 960, at most 2880) into at most maxBytes; the byte count, or
// a negative error.
int VoipCodec_Encode(const int16_t *pcm, int samples, byte *out, int maxBytes);
// Decodes one packet (data null: one concealment frame) into at most maxSamples; the sample
// count, or a negative error.
int VoipCodec_Decode(int index, const byte *data, int len, int16_t *pcm, int maxSamples);
