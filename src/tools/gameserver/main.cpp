// gameserver: the sample game server on a loopback port, until SIGINT/SIGTERM.
// Prints "listening <port>" once ready.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/gameserver/sample_server.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "usage: gameserver [PORT]\n");
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  sample::SampleServer server(static_cast<uint16_t>(port));
  std::printf("listening %u\n", server.Port());
  std::fflush(stdout);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  return 0;
}
