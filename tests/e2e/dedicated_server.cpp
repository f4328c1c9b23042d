/*
 * Runs the server on a thread from construction until stop() joins it; one UDP peer both polls for
 * readiness and sends the quit, and result_ may be read only after the join.
 */
#include "tests/e2e/dedicated_server.h"

#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/server_test_game.h"

namespace e2e {

using fixtures::Root;

DedicatedServer::DedicatedServer(int port, const std::string &extraArgs) : port_(port) {
  // Without the game files no thread starts: up() is false at once and stop() returns the initial
  // -1 result.
  if (!fixtures::writeServerTestGame(tree_.root(Root::Base))) return;
  const std::string args = "+set fs_basepath '" + tree_.root(Root::Base) + "' +set fs_homepath '" +
                           tree_.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
                           " +set dedicated 1 +set developer 1 +set vm_game 1 +set sv_pure 0 +set rconPassword road " +
                           extraArgs + " +map " + fixtures::kSampleMap;
  thread_ = std::thread([this, args] { result_ = fixtures::runVdlWithin(60, args, tree_.root(Root::Home)); });
}

DedicatedServer::~DedicatedServer() { stop(); }

bool DedicatedServer::up() {
  if (!peer_.ok() || !thread_.joinable()) return false;
  for (int i = 0; i < 100; i++) {
    // Sent anew each try, as a datagram that arrives before the server listens is lost.
    peer_.sendTo(port_, fixtures::OutOfBand("getinfo e2e"));
    if (!peer_.receive(200).empty()) return true;
  }
  return false;
}

fixtures::ProgramResult DedicatedServer::stop() {
  // False after the first stop(), so the destructor's call then does nothing.
  if (thread_.joinable()) {
    peer_.sendTo(port_, fixtures::OutOfBand("rcon road quit"));
    thread_.join();
  }
  return result_;
}

}  // namespace e2e
