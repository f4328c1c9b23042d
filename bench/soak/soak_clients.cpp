// Soak driver: many fake clients on their own UDP sockets join a dedicated server on 127.0.0.1
// running the sample level, walk its rooms at full speed into the walls for a set time and check
// every snapshot: each player begins at its spawn point, stays inside the rooms and out of the
// walls, moves no faster than its commands, stops at the wall it walks into; every other player
// stands where that player's own state says in the same server frame; the door rises and sinks
// no faster than it moves. Reports snapshot pacing, the server process's CPU time per server
// frame and its memory, and every client that lost sync; fails when pacing, sync or memory do.
// Run by scripts/soak.sh; not a test (it takes minutes and measures time).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
#include "tests/fixtures/bspmaps.h"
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

// The sample level (tests/fixtures/bspmaps.cpp): three rooms in a row inside x -768..768,
// y -256..256, parted by walls 32 thick at x -256 and 256 with a doorway of |y| < 64 each; the
// door in the western one rises 116 units, 6 a frame. A player's box is 15 wide each way.
constexpr float kRoomX = 768 - 15, kRoomY = 256 - 15, kWallX = 256, kWallHalf = 16 + 15, kDoorwayY = 64 - 15;
constexpr float kDoorRise = 116, kDoorStep = 6, kFullStep = 16;  // 320 units a second, 50 ms commands
constexpr float kCurveX = 640 - 15;  // the sample level's curved wall begins here
constexpr float kSlack = 0.05f;  // traces stop just short of a surface
constexpr int kLeg = 40;         // commands walked in one direction: longer than any room
constexpr int kStill = 10;       // commands standing on the spawn point first
constexpr int kEtMover = 4;

// The info_player_start points of the level's entities, as a player stands on them: the point
// is the eyes' height, 15 over the box's origin.
std::vector<std::array<float, 3>> SpawnPoints() {
  std::vector<std::array<float, 3>> points;
  const std::string text = fixtures::maps::Level().entities;
  for (size_t at = text.find("info_player_start"); at != std::string::npos;
       at = text.find("info_player_start", at + 1)) {
    const size_t origin = text.find("\"origin\" \"", at);
    std::array<float, 3> p{};
    if (origin == std::string::npos ||
        sscanf(text.c_str() + origin + 10, "%f %f %f", &p[0], &p[1], &p[2]) != 3) {
      continue;
    }
    p[2] -= 15;
    points.push_back(p);
  }
  return points;
}

// Where a player may stand: inside the rooms, and inside a dividing wall only in its doorway.
bool InsideRooms(const vec3_t o) {
  if (std::fabs(o[0]) > kRoomX + kSlack || std::fabs(o[1]) > kRoomY + kSlack) return false;
  return std::fabs(std::fabs(o[0]) - kWallX) >= kWallHalf - kSlack || std::fabs(o[1]) <= kDoorwayY + kSlack;
}

// A walk of kLeg commands: +x, +y, -x, -y at full speed (right is -y).
void LegMove(int leg, usercmd_t *cmd) {
  cmd->forwardmove = static_cast<signed char>(leg == 0 ? 127 : leg == 2 ? -127 : 0);
  cmd->rightmove = static_cast<signed char>(leg == 1 ? -127 : leg == 3 ? 127 : 0);
}

// One client of the soak and what it checks.
struct Soaker {
  std::unique_ptr<fixtures::UdpClient> udp;
  int sent = 0;                 // commands sent; the first enters the world, kStill stand still
  int firstCommandTime = 0, firstMoveTime = 0;  // server times of the first and the first moving
  std::map<int, int> legEnds;   // server time of a walk's last command -> the walk (1, 3: along y)
  int lastSnapshots = 0;
  int64_t lastSnapshotAt = 0;
  std::vector<int> intervals;  // ms between snapshots
  int snapshotsBefore = 0;  // snapshots of the join
  int firstServerTime = 0, lastServerTime = 0;  // of the soak's snapshots
  bool spawned = false;      // its first state in the world was checked
  int lastCommandTime = 0;   // of the last player state checked
  vec3_t lastOrigin = {};
  float doorZ = -1;          // the door's height in the last snapshot that held it
  int doorTime = 0;
  std::string lost;  // why it lost sync; empty while in sync
};

// Every fault a check found, by kind, with the first of each kind for the report.
struct Faults {
  std::map<std::string, long> counts;
  std::map<std::string, std::string> first;
  void add(const std::string &kind, const std::string &detail) {
    if (!counts[kind]++) first[kind] = detail;
  }
  long total() const {
    long n = 0;
    for (const auto &[kind, count] : counts) n += count;
    return n;
  }
};

std::string Where(const vec3_t o) {
  char text[96];
  snprintf(text, sizeof(text), "(%.3f %.3f %.3f)", o[0], o[1], o[2]);
  return text;
}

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
  const std::vector<std::array<float, 3>> spawns = SpawnPoints();
  if (spawns.empty()) {
    fprintf(stderr, "soak: the level has no spawn points\n");
    return 1;
  }
  const int msec = 1000 / fps;
  const float fullStep = 320.0f * static_cast<float>(msec) / 1000.0f;
  Faults faults;
  // Each player's own origin by server time and client number, to check what the others see.
  std::map<int, std::vector<std::array<float, 3>>> ownOrigins;
  long crossChecked = 0;
  float doorHighest = -1, doorLowestAfterOpen = kDoorRise + 1;

  const long rssBefore = pid ? RssKb(pid) : -1;
  const double cpuBefore = pid ? CpuMs(pid) : -1;
  const int64_t start = NowMs(), end = start + 1000LL * seconds;
  // Memory is compared from when every client has walked every way once.
  const int64_t warm = start + std::min<int64_t>(1000LL * seconds / 10, 4LL * kLeg * msec);
  long rssWarm = -1;
  int64_t nextMove = start;
  int serverTime = 100;
  while (NowMs() < end) {
    const int64_t now = NowMs();
    if (rssWarm < 0 && now >= warm && pid) rssWarm = RssKb(pid);
    if (now >= nextMove) {
      // Every client walks the four ways in turn, each in its own phase.
      serverTime += msec;
      for (int i = 0; i < clients; i++) {
        Soaker &s = soakers[i];
        if (!s.lost.empty()) continue;
        usercmd_t cmd{};
        cmd.serverTime = serverTime;
        if (s.sent == 0) s.firstCommandTime = serverTime;
        if (s.sent == kStill) s.firstMoveTime = serverTime;
        if (s.sent >= kStill) {
          const int step = s.sent - kStill + 7 * i;
          LegMove((step / kLeg) % 4, &cmd);
          // Only a walk made whole is sure to reach the wall.
          if (step % kLeg == kLeg - 1 && s.sent - kStill >= kLeg - 1) s.legEnds[serverTime] = (step / kLeg) % 4;
        }
        s.sent++;
        s.udp->move({cmd});
      }
      nextMove += msec;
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
      if (c.snapshots() == s.lastSnapshots) {
        if (s.lastSnapshotAt && now - s.lastSnapshotAt > 2000) s.lost = "no snapshot for 2 s";
        continue;
      }
      s.lastSnapshots = c.snapshots();
      if (s.lastSnapshotAt) s.intervals.push_back(static_cast<int>(now - s.lastSnapshotAt));
      s.lastSnapshotAt = now;
      const fixtures::FakeSnapshot &snap = c.lastSnapshot();
      if (!s.firstServerTime) s.firstServerTime = snap.serverTime;
      s.lastServerTime = snap.serverTime;
      const playerState_t &ps = snap.ps;
      const int ct = ps.commandTime;
      if (!s.firstCommandTime || ct < s.firstCommandTime) continue;  // not in the world yet
      const std::string who = "client " + std::to_string(c.clientNum()) + " at " + std::to_string(ct) + " ";

      // Its own state: the spawn point first, then only where walking can take it.
      if (!s.spawned) {
        s.spawned = true;
        const std::array<float, 3> &p = spawns[static_cast<size_t>(std::max(0, c.clientNum())) % spawns.size()];
        if ((s.firstMoveTime && ct >= s.firstMoveTime) || ps.origin[0] != p[0] || ps.origin[1] != p[1] ||
            ps.origin[2] != p[2]) {
          faults.add("not begun at its spawn point", who + Where(ps.origin));
        }
      } else if (ct > s.lastCommandTime) {
        const float moved = std::fabs(ps.origin[0] - s.lastOrigin[0]) + std::fabs(ps.origin[1] - s.lastOrigin[1]);
        const int commands = (ct - s.lastCommandTime) / msec;
        if (moved > fullStep * static_cast<float>(commands) + kSlack) {
          faults.add("moved faster than its commands", who + Where(s.lastOrigin) + " to " + Where(ps.origin));
        }
      }
      if (!InsideRooms(ps.origin) || ps.origin[2] != spawns[0][2]) {
        faults.add("outside the rooms or in a wall", who + Where(ps.origin));
      }
      // A walk along y ends at the outer wall, or in a doorway at its side (the curved wall at
      // the east end of the sample level stops it anywhere).
      for (auto it = s.legEnds.begin(); it != s.legEnds.end() && it->first <= ct;) {
        if (it->first == ct && (it->second == 1 || it->second == 3) && ps.origin[0] < kCurveX) {
          const bool doorway = std::fabs(std::fabs(ps.origin[0]) - kWallX) < kWallHalf;
          const float wall = doorway ? kDoorwayY : kRoomY, y = it->second == 1 ? ps.origin[1] : -ps.origin[1];
          if (y < wall - 1 || y > wall + kSlack) faults.add("did not stop at the wall", who + Where(ps.origin));
        }
        it = s.legEnds.erase(it);
      }
      s.lastCommandTime = ct;
      for (int k = 0; k < 3; k++) s.lastOrigin[k] = ps.origin[k];

      // What it sees: the other players where their own states put them, the door in its range.
      std::vector<std::array<float, 3>> &own = ownOrigins[snap.serverTime];
      own.resize(64, {NAN, NAN, NAN});
      if (c.clientNum() >= 0 && c.clientNum() < 64) own[c.clientNum()] = {ps.origin[0], ps.origin[1], ps.origin[2]};
      for (const auto &[number, es] : snap.entities) {
        if (es.eType == kEtMover) {
          const float z = es.pos.trBase[2];
          if (z < 0 || z > kDoorRise) faults.add("door out of its range", who + std::to_string(z));
          if (s.doorZ >= 0 && std::fabs(z - s.doorZ) > kDoorStep * static_cast<float>((snap.serverTime - s.doorTime) / msec) + kSlack) {
            faults.add("door moved too fast", who + std::to_string(s.doorZ) + " to " + std::to_string(z));
          }
          s.doorZ = z;
          s.doorTime = snap.serverTime;
          doorHighest = std::max(doorHighest, z);
          if (doorHighest >= kDoorRise) doorLowestAfterOpen = std::min(doorLowestAfterOpen, z);
        } else if (number >= 64 || number == c.clientNum()) {
          faults.add("an entity that is no other player", who + "entity " + std::to_string(number));
        } else if (!std::isnan(own[number][0])) {
          crossChecked++;
          if (es.pos.trBase[0] != own[number][0] || es.pos.trBase[1] != own[number][1] ||
              es.pos.trBase[2] != own[number][2]) {
            faults.add("another player away from its own state",
                       who + "sees " + std::to_string(number) + " at " + Where(es.pos.trBase));
          }
        }
      }
    }
    while (!ownOrigins.empty() && ownOrigins.begin()->first < serverTime - 5000) ownOrigins.erase(ownOrigins.begin());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsed = static_cast<double>(NowMs() - start) / 1000.0;
  const long rssAfter = pid ? RssKb(pid) : -1;
  const double cpuAfter = pid ? CpuMs(pid) : -1;

  std::vector<int> intervals;
  long snapshots = 0;
  double serverMs = 0;
  int lost = 0;
  for (int i = 0; i < clients; i++) {
    const Soaker &s = soakers[i];
    intervals.insert(intervals.end(), s.intervals.begin(), s.intervals.end());
    snapshots += s.udp->client().snapshots() - s.snapshotsBefore;
    serverMs += s.lastServerTime - s.firstServerTime;
    if (!s.spawned) faults.add("never in the world", "client " + std::to_string(i));
    if (!s.lost.empty()) {
      lost++;
      printf("soak: client %d lost sync: %s\n", i, s.lost.c_str());
    }
  }
  const double perSecond = static_cast<double>(snapshots) / clients / elapsed;
  const int p99 = Percentile(intervals, 0.99);
  printf("soak: %.0f s, %d clients, %ld snapshots (%.1f per client per second)\n", elapsed, clients, snapshots,
         perSecond);
  printf("soak: server time ran %.0f ms per second of wall time\n", serverMs / clients / elapsed);
  printf("soak: snapshot interval ms: p1 %d, median %d, p99 %d, max %d (goal %d)\n", Percentile(intervals, 0.01),
         Percentile(intervals, 0.5), p99, intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end()),
         msec);
  // Pacing holds when nearly every snapshot came and the slow ones stay under two frames.
  if (perSecond < 0.95 * fps || p99 > 2 * msec) faults.add("pacing", "");
  if (pid) {
    printf("soak: server CPU %.2f ms per server frame (%.1f %% of one core)\n",
           (cpuAfter - cpuBefore) / (elapsed * fps), 100.0 * (cpuAfter - cpuBefore) / (elapsed * 1000.0));
    printf("soak: server memory %ld KB before, %ld KB once every client walked every way, %ld KB after\n", rssBefore,
           rssWarm, rssAfter);
    // Flat: no more than 2 MB grown over the run once warm.
    if (rssWarm > 0 && rssAfter - rssWarm > 2048) faults.add("memory grew", std::to_string(rssAfter - rssWarm) + " KB");
  }
  printf("soak: door rose to %.0f, sank back to %.0f; %ld sightings of other players checked against their own state\n",
         doorHighest, doorLowestAfterOpen > kDoorRise ? -1.0 : doorLowestAfterOpen, crossChecked);
  if (doorHighest < kDoorRise) faults.add("the door never opened", "");
  if (!crossChecked && clients > 1) faults.add("no other player seen", "");
  for (const auto &[kind, count] : faults.counts) {
    printf("soak: %ld x %s%s%s\n", count, kind.c_str(), faults.first[kind].empty() ? "" : ", first: ",
           faults.first[kind].c_str());
  }
  printf("soak: %ld faults, %d clients lost sync\n", faults.total(), lost);
  return lost || faults.total() ? 1 : 0;
}
