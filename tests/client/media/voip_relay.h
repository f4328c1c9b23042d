// The server's half of the voice tests: a client's block relayed by the server's own code.
#pragma once

#include <string>

namespace cltest {

// A client message (its raw bytes: clm_voipOpus, then the block) from slot speaker, through the
// server's relay, as the listener's message carries it (raw bytes: svc_voipOpus, then the
// block). Four active slots with voice; "" when the server's first opcode is not voice.
std::string RelayVoip(const std::string &clientMessage, int speaker, int listener);

}  // namespace cltest
