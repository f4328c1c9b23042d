// Shared by the Ogg codecs: file callbacks over the filesystem and the checks on decoded sizes.
#pragma once

#include <cstdint>

#include "sound/snd_local.h"

extern snd_codec_t ogg_codec;
extern snd_codec_t opus_codec;

// Seek and tell over the stream record (source): 0 or -1 with errno set; the position is kept
// in the record, clamped to 0..file length.
int S_OggFile_Seek(void *datasource, int64_t offset, int whence);
long S_OggFile_Tell(void *datasource);

// Fills info from decoded totals; false (nothing allocated) when the size is 0 or less or too
// large for one buffer.
bool S_OggFile_SetInfo(snd_info_t *info, int rate, int channels, int64_t samples);

// Whole file through a stream: reads info->size bytes with the codec's read; none when nothing
// came out. The buffer is from Hunk_AllocateTempMemory.
void *S_OggFile_Load(snd_codec_t *codec, const char *filename, snd_info_t *info);
