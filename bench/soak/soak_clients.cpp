// Soak driver: many fake clients on their own UDP sockets join a dedicated server on 127.0.0.1,
// move back and forth for a set time and check every snapshot: the player state must show the
// position that the client's own commands put it at. Reports snapshot pacing, the server
// process's CPU time per server frame and its memory, and every client that lost sync.
// Run by scripts/soak.sh; not a test (it takes minutes and measures time).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/udp_client.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Resident memory of a process in KB (VmRSS), -1 when unreadable.
long RssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  }
  return -1;
}

// User and system CPU time of a process in milliseconds, -1 when unreadable.
double CpuMs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; i++) {
    if (i == 14 || i == 15) ticks += atof(field.c_str());
    if (i == 15) return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return -1;
}

// One client of the soak and what it checks.
struct Soaker {
  std::unique_ptr<fixtures::UdpClient> udp;
  int sent = 0;                          // commands sent; the first enters the world
  std::map<int, float> expectedX, expectedY;  // position after the command of that server time
  float x = 0, y = 0;
  int lastSnapshots = 0;
  int64_t lastSnapshotAt = 0;
  std::vector<int> intervals;  // ms between snapshots
  int snapshotsBefore = 0;  // snapshots of the join
  int firstServerTime = 0, lastServerTime = 0;  // of the soak's snapshots
  int wrongPositions = 0;   // player states away from where the client's commands put it
  int wrongCounts = 0;      // snapshots without every other client in them
  std::string lost;  // why it lost sync; empty while in sync
};

int Percentile(std::vector<int> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char **argv) {
  int port = 0, clients = 64, seconds = 60, pid = 0, fps = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = atoi(argv[i + 1]);
    if (key == "--port") port = value;
    else if (key == "--clients") clients = value;
    else if (key == "--seconds") seconds = value;
    else if (key == "--pid") pid = value;
    else if (key == "--fps") fps = value;
  }
  if (port <= 0 || clients < 1 || clients > 64 || seconds < 1 || seconds > 24 * 3600) {
    fprintf(stderr, "usage: soak_clients --port P [--clients 1..64] [--seconds S] [--pid server] [--fps 20]\n");
    return 2;
  }
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 256) {
    files.rlim_cur = std::min<rlim_t>(256, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::vector<Soaker> soakers(clients);
  // Each client on its own loopback address, as players come from their own.
  for (int i = 0; i < clients; i++) soakers[i].udp = std::make_unique<fixtures::UdpClient>(port, 0x1000 + i, 2 + i);
  std::string info;
  for (int i = 0; i < 100 && info.empty(); i++) info = soakers[0].udp->ask("getinfo soak", 200, "infoResponse\n");
  if (info.rfind("infoResponse\n", 0) != 0) {
    fprintf(stderr, "soak: no server on 127.0.0.1:%d\n", port);
    return 1;
  }
  const std::string gameName = Info_ValueForKey(info.substr(info.find('\n') + 1).c_str(), "gamename");

  // A request the server's rate limits refused is asked again.
  const int64_t joinStart = NowMs();
  for (int i = 0; i < clients; i++) {
    bool joined = false;
    while (!joined && NowMs() - joinStart < 120000) {
      joined = soakers[i].udp->join(gameName, "\\name\\soak" + std::to_string(i) + "\\rate\\90000\\snaps\\" +
                                                  std::to_string(fps),
                                    300);
      if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!joined) {
      fprintf(stderr, "soak: client %d could not join: %s\n", i, soakers[i].udp->error().c_str());
      return 1;
    }
  }
  printf("soak: %d clients joined in %.1f s\n", clients, static_cast<double>(NowMs() - joinStart) / 1000.0);

  // Joined clients get snapshots before they enter the world; those of the join are not counted.
  for (Soaker &s : soakers) {
    s.udp->pump(0);
    s.snapshotsBefore = s.lastSnapshots = s.udp->client().snapshots();
  }
  const long rssBefore = pid ? RssKb(pid) : -1;
  const double cpuBefore = pid ? CpuMs(pid) : -1;
  const int64_t start = NowMs(), end = start + 1000LL * seconds;
  int64_t nextMove = start;
  int serverTime = 100;
  while (NowMs() < end) {
    const int64_t now = NowMs();
    if (now >= nextMove) {
      // Every client steps back and forth in its own phase: x over 40 commands, y over 24.
      serverTime += 1000 / fps;
      for (int i = 0; i < clients; i++) {
        Soaker &s = soakers[i];
        if (!s.lost.empty()) continue;
        usercmd_t cmd{};
        cmd.serverTime = serverTime;
        if (s.sent > 0) {
          cmd.forwardmove = static_cast<signed char>(((s.sent + i) / 20) % 2 ? -4 : 4);
          cmd.rightmove = static_cast<signed char>(((s.sent + 2 * i) / 12) % 2 ? -2 : 2);
          s.x += cmd.forwardmove;
          s.y += cmd.rightmove;
        }
        s.expectedX[serverTime] = s.x;
        s.expectedY[serverTime] = s.y;
        s.sent++;
        s.udp->move({cmd});
      }
      nextMove += 1000 / fps;
    }
    for (int i = 0; i < clients; i++) {
      Soaker &s = soakers[i];
      if (!s.lost.empty()) continue;
      s.udp->pump(0);
      const fixtures::FakeClient &c = s.udp->client();
      if (c.badSnapshots() > 0) s.lost = "bad snapshot: " + c.error();
      for (const auto &[sequence, text] : c.serverCommands()) {
        if (text.rfind("disconnect", 0) == 0) s.lost = "dropped: " + text;
      }
      if (c.snapshots() != s.lastSnapshots) {
        s.lastSnapshots = c.snapshots();
        if (s.lastSnapshotAt) s.intervals.push_back(static_cast<int>(now - s.lastSnapshotAt));
        s.lastSnapshotAt = now;
        const fixtures::FakeSnapshot &snap = c.lastSnapshot();
        if (!s.firstServerTime) s.firstServerTime = snap.serverTime;
        s.lastServerTime = snap.serverTime;
        auto ex = s.expectedX.find(snap.ps.commandTime), ey = s.expectedY.find(snap.ps.commandTime);
        if (ex != s.expectedX.end() && ey != s.expectedY.end()) {
          if (snap.ps.origin[0] != ex->second || snap.ps.origin[1] != ey->second) s.wrongPositions++;
          s.expectedX.erase(s.expectedX.begin(), ex);
          s.expectedY.erase(s.expectedY.begin(), ey);
        }
        // After the first second every client is in the world.
        if (s.sent > fps && static_cast<int>(snap.entities.size()) != clients - 1) s.wrongCounts++;
      } else if (s.lastSnapshotAt && now - s.lastSnapshotAt > 2000) {
        s.lost = "no snapshot for 2 s";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsed = static_cast<double>(NowMs() - start) / 1000.0;
  const long rssAfter = pid ? RssKb(pid) : -1;
  const double cpuAfter = pid ? CpuMs(pid) : -1;

  std::vector<int> intervals;
  long snapshots = 0, wrongPositions = 0, wrongCounts = 0;
  double serverMs = 0;
  int lost = 0;
  for (int i = 0; i < clients; i++) {
    const Soaker &s = soakers[i];
    intervals.insert(intervals.end(), s.intervals.begin(), s.intervals.end());
    snapshots += s.udp->client().snapshots() - s.snapshotsBefore;
    wrongPositions += s.wrongPositions;
    wrongCounts += s.wrongCounts;
    serverMs += s.lastServerTime - s.firstServerTime;
    if (!s.lost.empty()) {
      lost++;
      printf("soak: client %d lost sync: %s\n", i, s.lost.c_str());
    }
  }
  printf("soak: %.0f s, %d clients, %ld snapshots (%.1f per client per second)\n", elapsed, clients, snapshots,
         static_cast<double>(snapshots) / clients / elapsed);
  printf("soak: server time ran %.0f ms per second of wall time\n", serverMs / clients / elapsed);
  printf("soak: snapshot interval ms: p1 %d, median %d, p99 %d, max %d (goal %d)\n", Percentile(intervals, 0.01),
         Percentile(intervals, 0.5),
         Percentile(intervals, 0.99), intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end()),
         1000 / fps);
  if (pid) {
    printf("soak: server CPU %.2f ms per server frame (%.1f %% of one core)\n",
           (cpuAfter - cpuBefore) / (elapsed * fps), 100.0 * (cpuAfter - cpuBefore) / (elapsed * 1000.0));
    printf("soak: server memory %ld KB before, %ld KB after\n", rssBefore, rssAfter);
  }
  printf("soak: %ld player states away from their commands' position, %ld snapshots missing a client, %d clients "
         "lost sync\n",
         wrongPositions, wrongCounts, lost);
  return lost || wrongPositions || wrongCounts ? 1 : 0;
}
