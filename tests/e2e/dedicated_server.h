// A dedicated vdl server on 127.0.0.1 for the end-to-end client tests: it runs in a thread on the
// sample game, answers once its level runs, and is told to quit over the remote console
// (killed at 60 s at the latest) however the case ends.
#pragma once

#include <string>
#include <thread>

#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/tempdir.h"

namespace e2e {

class DedicatedServer {
 public:
  // port: its UDP port; extraArgs: more "+set" words before the map.
  DedicatedServer(int port, const std::string &extraArgs = "");
  ~DedicatedServer();
  // Waits until it answers "getinfo"; false when it did not come up.
  bool up();
  // Tells it to quit and returns what it printed.
  fixtures::ProgramResult stop();
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  fixtures::GameTree tree_;
  fixtures::UdpPeer peer_;
  int port_;
  fixtures::ProgramResult result_{-1, {}};
  std::thread thread_;
};

}  // namespace e2e
