// Start-up to the first frame on screen, whole process: the program (in its screenshot mode, which
// has no splash pause) beside a bare Qt window with one QOpenGLWidget (bare_gl_window), each timed
// from the moment it is started to the moment it reports its first frame swapped. The two are run
// in turn, the order swapped every round, and the ratio is taken round by round. Needs a desktop
// (tests/gui/with_desktop.sh); pin the cores from outside (taskset -c 0-1). KEROVAN_BENCH_PROGRAM
// names another build of the program to time instead (an older one, for a before and after).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path binFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Milliseconds from the start of `argv` to the first line of its standard error that holds
// `marker`; negative when the process ended without one. The process is waited for.
double timeToMarker(const std::vector<std::string>& argv, const char* marker) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  double ms = -1;
  if (spawned == 0) {
    std::string seen;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0) {
      seen.append(chunk, static_cast<size_t>(got));
      if (ms < 0 && seen.find(marker) != std::string::npos)
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(pipeFds[0]);
  return ms;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

std::vector<double> ours, peers, ratios;

void BM_StartUp_KerovanBesideBareWindow(benchmark::State& state) {
  setenv("KEROVAN_OPEN_TIMES", "1", 1);
  const std::filesystem::path here = binFolder();
  const std::string shot =
      (std::filesystem::temp_directory_path() / "kerovan-startup.png").string();
  // KEROVAN_BENCH_PROGRAM: another build of the program to time (an older one, say).
  const char* other = std::getenv("KEROVAN_BENCH_PROGRAM");
  const std::string program =
      other ? std::string(other) : (here / "../bin/kerovan").lexically_normal().string();
  const std::vector<std::string> kerovan = {program, "--screenshot", shot};
  const std::vector<std::string> bare = {(here / "bare_gl_window").string()};
  // One of each first, unmeasured: the files and libraries come from the page cache after it.
  timeToMarker(kerovan, "first frame swapped");
  timeToMarker(bare, "first frame swapped");
  int round = 0;
  for (auto _ : state) {
    double k = 0, b = 0;
    if (round++ % 2 == 0) {
      k = timeToMarker(kerovan, "first frame swapped");
      b = timeToMarker(bare, "first frame swapped");
    } else {
      b = timeToMarker(bare, "first frame swapped");
      k = timeToMarker(kerovan, "first frame swapped");
    }
    if (k < 0 || b < 0) {
      state.SkipWithError("a program ended without a first frame");
      break;
    }
    ours.push_back(k);
    peers.push_back(b);
    ratios.push_back(k / b);
    state.SetIterationTime(k / 1000);
  }
  std::filesystem::remove(shot);
}

} // namespace

BENCHMARK(BM_StartUp_KerovanBesideBareWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const Spread k = spread(ours), b = spread(peers), r = spread(ratios);
  std::printf("\n%-44s %7.0f ms (%.0f-%.0f)\n", "Kerovan, start to first frame swapped", k.median,
              k.low, k.high);
  std::printf("%-44s %7.0f ms (%.0f-%.0f)\n", "bare QOpenGLWidget window, the same", b.median,
              b.low, b.high);
  std::printf("%-44s %7.2fx (%.2f-%.2f; target <= 1.2)\n", "ratio Kerovan / bare window", r.median,
              r.low, r.high);
  return 0;
}
