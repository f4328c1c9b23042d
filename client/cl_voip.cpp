// Voice chat: the "voip" command, the target list, microphone capture encoded in blocks of up
// to three 20 ms frames, the outgoing block of a client packet, and playback of the server's
// relayed blocks on raw sample streams (sender + 1 direct, sender + 65 at the speaker).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_voip_codec.h"
#include "client/client_local.h"
#include "core/common.h"
#include "core/field.h"
#include "net/protocol.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace {

// Carries voice both ways between the sound system, the codec and the network messages.
// CL_CaptureVoip scales and encodes microphone samples into a single outgoing slot in clc, and
// CL_WriteVoipPacket empties that slot into a packet; no new block is captured while the slot is
// full. CL_ParseVoip reads a relayed block, drops it if the player's mute, ignore or gain settings
// say so, conceals lost frames, decodes and plays it. Generation and sequence numbers tie both
// directions together. CL_VoipCreateCodecs must have succeeded before voice is captured or played.
constexpr int kMaxPacketFrames = 3;
constexpr int kMaxPacketSamples = VOIP_FRAME_SAMPLES * kMaxPacketFrames;  // 2880
constexpr int kIncomingChunk = 4000;   // larger blocks are read away in pieces of this
// 11520 samples, or twelve frames. CL_ParseVoip limits concealment so that the lost frames and the
// block itself fit.
constexpr int kDecodedSamples = kMaxPacketSamples * 4;  // concealment frames and the data
// Width of the flags in a relayed block; the demo writer and CL_ParseVoip must use the same number
// of bits.
constexpr int kFlagBits = 2;

// Looks the variable up by name on each call and creates it empty if it is missing, so callers use
// the result without a null test.
cvar_t *Var(const char *name) { return Cvar_Get(name, "", 0); }

// The client game module's answer to an entry call, -1 without a module.
int CGameAnswer(int call) { return cgvm ? static_cast<int>(VM_Call(cgvm, call)) : -1; }

// Restarts the outgoing stream: the encoder state and the sequence go back to the start together,
// and the changed generation tells listeners to reset their decoders too. Doing only one of these
// would leave encoder and decoder out of step.
void NewGeneration(void) {
  // Never 0, so a new speaker's first block never matches a listener's zeroed state.
  clc.voipOutgoingGeneration++;
  if (clc.voipOutgoingGeneration == 0) clc.voipOutgoingGeneration = 1;
  clc.voipPower = 0.0f;
  clc.voipOutgoingSequence = 0;
  VoipCodec_ResetEncoder();
}

// A player number: it must start with a digit; -1 when it does not or lies outside 0..63.
int PlayerNumber(const char *text) {
  // strtol would accept leading blanks and a sign, so " 5" and "-1" are refused here. Text after
  // the digits is ignored: "12abc" gives 12.
  if (text[0] < '0' || text[0] > '9') return -1;
  const long id = strtol(text, nullptr, 10);
  return id >= 0 && id < MAX_CLIENTS ? static_cast<int>(id) : -1;
}

// Records the choice locally and tells the server. The local flag works at once, so blocks already
// on their way are dropped as well.
void UpdateIgnore(const char *idText, bool ignore) {
  const int id = PlayerNumber(idText);
  if (id < 0) {
    Com_Printf("VoIP: invalid player ID#\n");
    return;
  }
  clc.voipIgnore[id] = ignore;
  CL_AddReliableCommand(va("voip %s %d", ignore ? "ignore" : "unignore", id), false);
  Com_Printf("VoIP: %s ignoring player #%d\n", ignore ? "Now" : "No longer", id);
}

// Stays on this client; the server is not told. A negative gain becomes 0, which
// ShouldIgnoreSender treats like an ignored player.
void UpdateGain(const char *idText, float gain) {
  const int id = PlayerNumber(idText);
  if (id < 0) return;
  if (gain < 0.0f) gain = 0.0f;
  clc.voipGain[id] = gain;
  Com_Printf("VoIP: player #%d gain now set to %f\n", id, gain);
}

}  // namespace

// The first failed condition gives the reason printed, and nothing is changed. The single-player
// test is skipped while a demo plays.
void CL_Voip_f(void) {
  const char *reason = nullptr;
  if (clc.state != CONN_ACTIVE) {
    reason = "Not connected to a server";
  } else if (!clc.voipCodecInitialized) {
    reason = "Voip codec not initialized";
  } else if (!clc.voipEnabled) {
    reason = "Server doesn't support VoIP";
  } else if (!clc.demoplaying &&
             (Cvar_VariableIntegerValue("g_gametype") == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive"))) {
    reason = "running in single-player mode";
  }
  if (reason) {
    Com_Printf("VoIP: command ignored: %s\n", reason);
    return;
  }

  const char *cmd = Cmd_Argv(1);
  if (!strcmp(cmd, "ignore")) {
    UpdateIgnore(Cmd_Argv(2), true);
  } else if (!strcmp(cmd, "unignore")) {
    UpdateIgnore(Cmd_Argv(2), false);
  } else if (!strcmp(cmd, "gain")) {
    // "voip gain 5 0.8" has four words and sets the gain; with three words the current gain is
    // shown.
    if (Cmd_Argc() > 3) {
      UpdateGain(Cmd_Argv(2), static_cast<float>(atof(Cmd_Argv(3))));
    } else if (X_isanumber(Cmd_Argv(2))) {
      const double id = atof(Cmd_Argv(2));
      // The range is tested on the double, before the cast, so a huge number cannot become an
      // index. "5.7" passes and shows player 5.
      if (id >= 0 && id < MAX_CLIENTS) {
        Com_Printf("VoIP: current gain for player #%d is %f\n", static_cast<int>(id), clc.voipGain[static_cast<int>(id)]);
      } else {
        Com_Printf("VoIP: invalid player ID#\n");
      }
    } else {
      Com_Printf("usage: voip gain <playerID#> [value]\n");
    }
  } else if (!strcmp(cmd, "muteall")) {
    Com_Printf("VoIP: muting incoming voice\n");
    CL_AddReliableCommand("voip muteall", false);
    clc.voipMuteAll = true;
  } else if (!strcmp(cmd, "unmuteall")) {
    Com_Printf("VoIP: unmuting incoming voice\n");
    CL_AddReliableCommand("voip unmuteall", false);
    clc.voipMuteAll = false;
  } else {
    Com_Printf("usage: voip [un]ignore <playerID#>\n       voip [un]muteall\n       voip gain <playerID#> [value]\n");
  }
}

namespace {

// The sender is used as an index, so the caller must have checked it against 0..63. A gain of 0
// saves the decoding as well as the playback.
bool ShouldIgnoreSender(int sender) {
  if (!Cvar_VariableIntegerValue("cl_voip")) return true;
  if (sender == clc.clientNum && !clc.demoplaying) return true;  // our own voice, except in a demo
  return clc.voipMuteAll || clc.voipIgnore[sender] || clc.voipGain[sender] == 0.0f;
}

// Both flags may be set, and then the block plays on both streams: sender 5 uses 6 and 70. The
// player's gain applies to the direct stream only; the spatial one plays at full volume from the
// sender's entity.
void PlayVoip(int sender, int samples, const int16_t *data, int flags) {
  const byte *bytes = reinterpret_cast<const byte *>(data);
  if (flags & VOIP_DIRECT) S_RawSamples(sender + 1, samples, VOIP_RATE, 2, 1, bytes, clc.voipGain[sender], -1);
  if (flags & VOIP_SPATIAL) S_RawSamples(sender + MAX_CLIENTS + 1, samples, VOIP_RATE, 2, 1, bytes, 1.0f, sender);
}

}  // namespace

void CL_VoipCreateCodecs(void) {
  // A second call changes nothing, so mutes and gains set since the first one survive.
  if (clc.voipCodecInitialized) return;
  int error = VoipCodec_CreateEncoder();
  if (error) {
    Com_DPrintf("VoIP: Error opus_encoder_create %d\n", error);
    return;
  }
  for (int i = 0; i < MAX_CLIENTS; i++) {
    error = VoipCodec_CreateDecoder(i);
    if (error) {
      Com_DPrintf("VoIP: Error opus_decoder_create(%d) %d\n", i, error);
      VoipCodec_DestroyAll();  // nothing half made stays behind
      return;
    }
    clc.voipIgnore[i] = false;
    clc.voipGain[i] = 1.0f;
  }
  // Set only after the encoder and all decoders exist. After a failure it stays false and the
  // command is not registered.
  clc.voipCodecInitialized = true;
  clc.voipMuteAll = false;
  Cmd_AddCommand("voip", CL_Voip_f);
  Cvar_Set("cl_voipSendTarget", "spatial");
  // All bits set means every player is a target, until CL_VoipParseTargets builds the mask from
  // the variable.
  memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
}

void CL_VoipDisconnect(void) {
  cvar_t *send = Var("cl_voipSend");
  if (send->integer) {
    cvar_t *vad = Var("cl_voipUseVAD");
    const int useVad = vad->integer;
    // With detection left on, CL_CaptureVoip would switch cl_voipSend straight back to 1. The
    // field is written directly so that the variable is not marked as modified.
    vad->integer = 0;  // no voice activity detection for the last call
    // A waiting block would make CL_CaptureVoip return early, so it is thrown away first.
    clc.voipOutgoingDataSize = 0;
    Cvar_Set("cl_voipSend", "0");
    // Has to run before the codecs are destroyed, since it gives up when there are none.
    CL_CaptureVoip();
    vad->integer = useVad;
  }
  if (clc.voipCodecInitialized) {
    VoipCodec_DestroyAll();
    clc.voipCodecInitialized = false;
  }
  Cmd_RemoveCommand("voip");
}

// Rebuilds the player mask and the spatial flag from words separated by commas or blanks. Names
// are compared without case, and an unknown word is skipped without a message. An empty text
// leaves no target at all.
void CL_VoipParseTargets(void) {
  const char *target = Var("cl_voipSendTarget")->text;
  memset(clc.voipTargets, 0, sizeof(clc.voipTargets));
  clc.voipFlags &= ~VOIP_SPATIAL;
  for (;;) {
    while (*target == ',' || *target == ' ') target++;
    if (!*target) break;
    long val;
    if (*target >= '0' && *target <= '9') {
      char *end;
      val = strtol(target, &end, 10);
      // Continues right after the digits; letters attached to a number are then skipped as an
      // unknown word.
      target = end;
    } else if (!X_stricmpn(target, "all", 3)) {
      memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
      // Everyone is already included, so the rest of the text is not read; a "spatial" placed
      // before this word keeps its effect.
      return;
    } else if (!X_stricmpn(target, "spatial", 7)) {
      clc.voipFlags |= VOIP_SPATIAL;
      target += 7;
      continue;
    } else if (!X_stricmpn(target, "attacker", 8)) {
      val = CGameAnswer(CG_LAST_ATTACKER);
      target += 8;
      // A negative answer means there is no such player or no game module, which is normal and
      // gets no warning.
      if (val < 0) continue;
    } else if (!X_stricmpn(target, "crosshair", 9)) {
      val = CGameAnswer(CG_CROSSHAIR_PLAYER);
      target += 9;
      if (val < 0) continue;
    } else {
      while (*target && *target != ',' && *target != ' ') target++;
      continue;
    }
    if (val < 0 || val >= MAX_CLIENTS) {
      Com_Printf("^3WARNING: VoIP target %d is not a valid client number\n",
                 static_cast<int>(val > 0x7fffffff ? 0x7fffffff : val));
      continue;
    }
    // One bit per player, eight to a byte: player 12 is bit 4 of byte 1, so 16 is added there.
    // Naming a player twice changes nothing.
    clc.voipTargets[val / 8] |= static_cast<byte>(1 << (val % 8));
  }
}

// Changes the samples in place and returns the sum of their squares. The sum is taken before
// scaling, so the capture multiplier does not affect voice detection.
float CL_VoipScaleSamples(int16_t *samples, int count, float mult) {
  float power = 0.0f;
  for (int i = 0; i < count; i++) {
    const float s = static_cast<float>(samples[i]);
    power += s * s;
    // Clamped: a loud voice times the multiplier must not wrap into clicks.
    const float scaled = s * mult;
    // With a multiplier of 2, a sample of 20000 becomes 40000 and is held at 32767.
    samples[i] = static_cast<int16_t>(scaled > 32767.0f ? 32767 : scaled < -32768.0f ? -32768 : scaled);
  }
  return power;
}

// Handles changed settings first, then turns a change of cl_voipSend into a first or final pass,
// and only then reads the microphone. One call produces at most one block.
void CL_CaptureVoip(void) {
  cvar_t *voip = Var("cl_voip"), *rate = Var("rate"), *send = Var("cl_voipSend"), *vad = Var("cl_voipUseVAD");
  const float audioMult = Var("cl_voipCaptureMult")->value;
  const bool useVad = vad->integer != 0;
  bool initialFrame = false, finalFrame = false;

  if (voip->modified || rate->modified) {
    if (voip->integer && rate->integer < 25000) {
      Com_Printf("^3Your network rate is too slow for VoIP.\n");
      Com_Printf("Set 'Data Rate' to 'LAN/Cable/xDSL' in 'Setup/System/Network'.\n");
      Com_Printf("Until then, VoIP is disabled.\n");
      // Writes the variable at once, so the protocol line below already sees 0 and announces no
      // codec.
      Cvar_Set("cl_voip", "0");
    }
    Cvar_Set("cl_voipProtocol", voip->integer ? "opus" : "");
    // Cleared after the Cvar_Set above, which marks the variable as modified again.
    voip->modified = false;
    rate->modified = false;
  }

  // Stands after the settings block, so cl_voipProtocol is kept up to date even without codecs.
  if (!clc.voipCodecInitialized) return;
  if (clc.voipOutgoingDataSize > 0) return;  // a block still waits for its packet

  if (vad->modified) {
    Cvar_Set("cl_voipSend", useVad ? "1" : "0");
    vad->modified = false;
  }
  // With voice detection the microphone stays open, and the power threshold further down decides
  // what is sent.
  if (useVad && !send->integer) Cvar_Set("cl_voipSend", "1");

  if (send->modified) {
    const bool dontCapture = clc.state != CONN_ACTIVE || !clc.voipEnabled || clc.demoplaying || !voip->integer ||
                             audioMult == 0.0f;
    send->modified = false;
    if (dontCapture) {
      Cvar_Set("cl_voipSend", "0");
      // Cvar_Set has just raised the mark again; left set, the next call would take it for the end
      // of a recording.
      send->modified = false;
      return;
    }
    if (send->integer) {
      initialFrame = true;
    } else {
      finalFrame = true;
    }
  }

  if (initialFrame) {
    float gain = Var("cl_voipGainDuringCapture")->value;
    // Lowers the game's own sound while the microphone is open, within 0 to 1. The final pass puts
    // it back to 1.
    S_MasterGain(gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain);
    S_StartCapture();
    // Must precede the first encoding, so that the block starts with a fresh encoder and sequence
    // 0.
    NewGeneration();
    CL_VoipParseTargets();
  }

  if (send->integer || finalFrame) {
    int samples = S_AvailableCaptureSamples();
    // Normal passes wait for a full 60 ms block; the final one accepts a single frame so that the
    // end of a sentence is not lost.
    const int packetSamples = finalFrame ? VOIP_FRAME_SAMPLES : kMaxPacketSamples;
    if (samples >= packetSamples) {
      static int16_t sampbuffer[kMaxPacketSamples];
      if (samples > kMaxPacketSamples) samples = kMaxPacketSamples;
      // Cuts down to whole frames: 2500 samples at the end of a recording become 1920, which is
      // two frames. The remainder stays uncaptured.
      samples -= samples % VOIP_FRAME_SAMPLES;
      if (samples != 960 && samples != 1920 && samples != 2880) {
        Com_Printf("Voip: bad number of samples %d\n", samples);
        return;
      }
      const int frames = samples / VOIP_FRAME_SAMPLES;
      S_Capture(samples, reinterpret_cast<byte *>(sampbuffer));

      const float power = CL_VoipScaleSamples(sampbuffer, samples, audioMult);

      int bytes = VoipCodec_Encode(sampbuffer, samples, clc.voipOutgoingData, sizeof(clc.voipOutgoingData));
      if (bytes <= 0) {
        Com_DPrintf("VoIP: Error encoding %d samples\n", samples);
        // A size of 0 leaves the slot empty, so a failed encoding sends nothing and does not block
        // the next capture.
        bytes = 0;
      }
      // Mean square against full scale, as a percentage: samples all at 16384, half of full scale,
      // give 25. The count is at least one frame here, so there is no division by zero.
      clc.voipPower = (power / (32768.0f * 32768.0f * static_cast<float>(samples))) * 100.0f;

      if (useVad && clc.voipPower < Var("cl_voipVADThreshold")->value) {
        NewGeneration();  // silence: nothing is sent
      } else {
        clc.voipOutgoingDataSize = bytes;
        clc.voipOutgoingDataFrames = frames;
        Com_DPrintf("VoIP: Send %d frames, %d bytes, %f power\n", frames, bytes, clc.voipPower);
      }
    }
  }

  // Runs even when too few samples were left for a block, so the microphone and the volume are
  // always restored on this pass.
  if (finalFrame) {
    S_StopCapture();
    S_MasterGain(1.0f);
    clc.voipPower = 0.0f;
  }
}

void CL_WriteVoipPacket(msg_t *msg) {
  if (clc.voipOutgoingDataSize <= 0) return;
  // Dropped without advancing the sequence, so later listeners do not take it for lost frames.
  if (!(clc.voipFlags & VOIP_SPATIAL) && !Com_IsVoipTarget(clc.voipTargets, sizeof(clc.voipTargets), -1)) {
    clc.voipOutgoingDataSize = 0;  // nobody to hear it
    clc.voipOutgoingDataFrames = 0;
    return;
  }
  // The server reads these fields in the same order, and the size must precede the data.
  MSG_WriteByte(msg, clm_voipOpus);
  MSG_WriteByte(msg, clc.voipOutgoingGeneration);
  MSG_WriteLong(msg, clc.voipOutgoingSequence);
  MSG_WriteByte(msg, clc.voipOutgoingDataFrames);
  MSG_WriteData(msg, clc.voipTargets, sizeof(clc.voipTargets));
  MSG_WriteByte(msg, clc.voipFlags);
  MSG_WriteShort(msg, clc.voipOutgoingDataSize);
  MSG_WriteData(msg, clc.voipOutgoingData, clc.voipOutgoingDataSize);

  // The server never sends our own voice back: a demo gets it as a made-up server message.
  if (clc.demorecording && !clc.demowaiting) {
    static byte fakedata[MAX_MSGLEN];
    msg_t fake;
    MSG_Init(&fake, fakedata, sizeof(fakedata));
    MSG_Bitstream(&fake);
    // Server messages begin with this acknowledge number, so the demo needs it ahead of the voice
    // command. The fields after the command follow the order CL_ParseVoip reads: the sender comes
    // first and there is no target mask.
    MSG_WriteLong(&fake, clc.reliableAcknowledge);
    MSG_WriteByte(&fake, svc_voipOpus);
    MSG_WriteShort(&fake, clc.clientNum);
    MSG_WriteByte(&fake, clc.voipOutgoingGeneration);
    MSG_WriteLong(&fake, clc.voipOutgoingSequence);
    MSG_WriteByte(&fake, clc.voipOutgoingDataFrames);
    MSG_WriteShort(&fake, clc.voipOutgoingDataSize);
    MSG_WriteBits(&fake, clc.voipFlags, kFlagBits);
    MSG_WriteData(&fake, clc.voipOutgoingData, clc.voipOutgoingDataSize);
    MSG_WriteByte(&fake, svc_EOF);
    CL_WriteDemoMessage(&fake, 0);
  }
  // Counts frames, not packets: full blocks carry 0, 3, 6. A listener can therefore tell how much
  // sound is missing. The slot is emptied last, which lets CL_CaptureVoip go on.
  clc.voipOutgoingSequence += clc.voipOutgoingDataFrames;
  clc.voipOutgoingDataSize = 0;
  clc.voipOutgoingDataFrames = 0;
}

// Reads the whole block off the message before deciding whether to play it, because the next
// server command starts right behind it.
void CL_ParseVoip(msg_t *msg, bool ignoreData) {
  static int16_t decoded[kDecodedSamples];
  const int sender = MSG_ReadShort(msg);
  const int generation = MSG_ReadByte(msg);
  const int sequence = MSG_ReadLong(msg);
  const int frames = MSG_ReadByte(msg);
  const int packetsize = MSG_ReadShort(msg);
  const int flags = MSG_ReadBits(msg, kFlagBits);
  Com_DPrintf("VoIP: %d-byte packet from client %d\n", packetsize, sender);
  // Reads past the end give -1, which none of these fields may hold.
  if (sender < 0 || generation < 0 || sequence < 0 || frames < 0 || packetsize < 0) return;  // ran out

  static byte encoded[kIncomingChunk];
  if (packetsize > kIncomingChunk) {
    for (int left = packetsize; left > 0;) {
      const int piece = left < kIncomingChunk ? left : kIncomingChunk;
      MSG_ReadData(msg, encoded, piece);
      left -= piece;
    }
    return;
  }
  MSG_ReadData(msg, encoded, packetsize);
  if (msg->readcount > msg->cursize) return;  // cut short
  // The sender's range is tested before ShouldIgnoreSender uses it as an index.
  if (ignoreData || !clc.voipCodecInitialized || sender >= MAX_CLIENTS || ShouldIgnoreSender(sender)) return;
  Com_DPrintf("VoIP: packet accepted!\n");

  // Taken in 64 bits so that the difference cannot overflow, then limited to -1..1000, which also
  // keeps the multiplication below within an int.
  const int64_t gap = int64_t{sequence} - clc.voipIncomingSequence[sender];
  int seqdiff = gap < 0 ? -1 : gap > 1000 ? 1000 : static_cast<int>(gap);
  if (generation != clc.voipIncomingGeneration[sender]) {
    Com_DPrintf("VoIP: new generation %d!\n", generation);
    VoipCodec_ResetDecoder(sender);
    clc.voipIncomingGeneration[sender] = static_cast<byte>(generation);
    // The gap to the old stream means nothing once the speaker has restarted, so nothing is
    // concealed.
    seqdiff = 0;
  } else if (seqdiff < 0) {
    Com_DPrintf("VoIP: misordered sequence! %d < %d!\n", sequence, clc.voipIncomingSequence[sender]);
    VoipCodec_ResetDecoder(sender);
    seqdiff = 0;
  } else if (seqdiff * kMaxPacketSamples >= kDecodedSamples) {
    // Four or more lost frames end up here, as 4 * 2880 reaches 11520. At most three are
    // concealed: 2880 samples plus a block of 2880 fit easily.
    Com_DPrintf("VoIP: Dropped way too many (%d) frames from client #%d\n", seqdiff, sender);
    VoipCodec_ResetDecoder(sender);
    seqdiff = 0;
  }

  int written = 0;
  if (seqdiff != 0) {
    Com_DPrintf("VoIP: Dropped %d frames from client #%d\n", seqdiff, sender);
    for (int i = 0; i < seqdiff; i++) {
      // One lost frame is 20 ms: conceal that much, not a whole block's length.
      const int n = VoipCodec_Decode(sender, nullptr, 0, decoded + written, VOIP_FRAME_SAMPLES);
      if (n <= 0) {
        Com_DPrintf("VoIP: Error decoding frame %d from client #%d\n", i, sender);
        continue;
      }
      // Advances only by what was really decoded, so a failed frame leaves no hole in the buffer.
      written += n;
    }
  }
  // Appended behind the concealed frames, with only the remaining room offered to the decoder.
  int n = VoipCodec_Decode(sender, encoded, packetsize, decoded + written, kDecodedSamples - written);
  if (n <= 0) {
    Com_DPrintf("VoIP: Error decoding voip data from client #%d\n", sender);
    // The concealed frames are still played when the block itself cannot be decoded.
    n = 0;
  }
  written += n;
  Com_DPrintf("VoIP: playback %d bytes, %d samples, %d frames\n", written * 2, written, frames);
  if (written > 0) PlayVoip(sender, written, decoded, flags);
  // The number expected next: sequence 6 with 3 frames gives 9, so a following block numbered 11
  // shows two lost frames. The sum is unsigned because a signed overflow would be undefined.
  clc.voipIncomingSequence[sender] = static_cast<int>(static_cast<uint32_t>(sequence) + static_cast<uint32_t>(frames));
}
