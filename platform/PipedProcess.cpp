/*
 * Runs a child through posix_spawn and, when asked, connects its standard input and output to two
 * pipes that the PipedProcess holds. Write feeds input_, CloseInput ends it, and ReadLine splits
 * output_ into lines through pending_. Wait and Kill reap the child and reset pid_ to -1, so later
 * calls and the destructor do nothing more to it. Deadlines are measured with MonotonicMs.
 */
#include "platform/PipedProcess.h"

#include "platform/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace platform {

PipedProcess::~PipedProcess() {
  // Input is closed first so that a child reading it sees end of file; a child still running is
  // then killed and reaped.
  CloseInput();
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0) Kill();
}

bool PipedProcess::Start(const std::vector<std::string> &argv, bool pipes, std::string &error) {
  if (argv.empty()) {
    error = "no program";
    return false;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Both pipes are close-on-exec. The dup2 copies made in the child do not keep that flag, so of
  // these pipe ends only the copies on 0 and 1 survive into the program.
  if (pipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) {
    error = std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    // Without pipes only standard input is redirected, and output stays shared with ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling, not with the reporter's handlers' mask.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp is used to search PATH only when argv[0] has no slash.
  const int result = argv[0].find('/') == std::string::npos
                         ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                         : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copies of the child's pipe ends are closed, so that reading output_ ends once the child
  // and its descendants close standard output.
  if (pipes) {
    ::close(in[0]);
    ::close(out[1]);
  }
  if (result != 0) {
    // posix_spawn returns the error number rather than setting errno.
    error = std::strerror(result);
    if (pipes) {
      ::close(in[1]);
      ::close(out[0]);
    }
    return false;
  }
  pid_ = pid;
  if (pipes) {
    input_ = in[1];
    output_ = out[0];
  }
  return true;
}

bool PipedProcess::Write(const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A child that ended must not end us through SIGPIPE.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // SIGPIPE is blocked around each write. When the write fails with EPIPE, a zero-timeout
    // sigtimedwait takes the pending signal before the old mask returns, so the signal is never
    // delivered.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    // errno is saved because the mask calls that follow may change it.
    const int saved = errno;
    timespec zero{};
    if (n < 0 && saved == EPIPE) sigtimedwait(&pipeSignal, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n < 0) {
      // An interrupted write is retried, and short writes loop until every byte is out. After
      // CloseInput the write fails and false is returned.
      if (saved == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void PipedProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool PipedProcess::ReadLine(std::string &line, int timeoutMs) {
  const long long end = MonotonicMs() + timeoutMs;
  for (;;) {
    // Lines already buffered are returned before any new read. After reading "a\nb", this call
    // gives "a" and "b" waits in pending_.
    if (const auto eol = pending_.find('\n'); eol != std::string::npos) {
      line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      return true;
    }
    if (output_ < 0) return false;
    // One deadline covers every retry, so timeoutMs bounds the whole call.
    const long long left = end - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{output_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // At end of output the descriptor is closed; the loop then still hands out complete buffered
    // lines before it returns false.
    if (n <= 0) {
      ::close(output_);
      output_ = -1;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

int PipedProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const long long end = MonotonicMs() + timeoutMs;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A child ended by a signal gives 128 plus the signal number, so SIGKILL gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Any waitpid error other than EINTR makes this object forget the child.
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (MonotonicMs() >= end) {
      Kill();
      return -1;
    }
    // The child is polled every 5 ms because waitpid has no timeout.
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void PipedProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  // Blocks until the killed child is reaped, so no zombie stays behind; EINTR retries the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}
}  // namespace platform
