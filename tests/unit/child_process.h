// Running part of a test in a forked child process: for checks under process-wide limits (address
// space, user identity) and for code that, when it fails, ends the process it runs in.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tbb/task_arena.h>

namespace kerovan::test {

// Runs `body` in a forked child and returns the text it returned, or how the child ended when it
// did not get that far ("killed by signal 6 (Aborted)", "exception: std::bad_alloc"). The child
// runs TBB work on its own thread only, in an arena of one slot: worker threads do not survive a
// fork, and none may be started under the child's limits.
inline std::string runInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (pid == 0) {
    close(fds[0]);
    alarm(300); // a child that hangs ends as a failure
    // An exception must not return into the test runner, which would go on in both processes.
    std::string report;
    try {
      tbb::task_arena oneThread(1, 1);
      oneThread.execute([&] { report = body(); });
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    } catch (...) {
      report = "exception of an unknown type";
    }
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ended with status " + std::to_string(status);
  return report;
}

// Bytes of address space this process uses now.
inline size_t addressSpaceBytes() {
  size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The free heap memory capMemoryGrowth took, kept for the life of the process.
inline void* volatile heldHeapBlocks = nullptr;

// Lets this process grow by at most `extraBytes` of address space from now on: any allocation
// that needs more fails. Memory the heap already holds free would stay usable beyond that (a
// parent process that ran other tests may leave tens of megabytes), so it is taken first and never
// given back; large blocks go to their own mappings, which the cap counts. For a child process of
// runInChild.
inline bool capMemoryGrowth(size_t extraBytes) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = addressSpaceBytes();
  if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  // With no growth allowed, every block that still comes is free heap memory. The blocks are
  // chained through their first word so that none of them is dropped as unused.
  void* chain = nullptr;
  for (size_t size = size_t(64) << 20; size >= 4096; size /= 2)
    for (void* p; (p = std::malloc(size)) != nullptr; chain = p) *static_cast<void**>(p) = chain;
  heldHeapBlocks = chain;
  limit.rlim_cur = addressSpaceBytes() + extraBytes;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace kerovan::test
