/*
 * Polls a child's two output pipes together with a pipe of its own, through which another thread
 * can interrupt the wait. Each wait reads at most one buffer per stream, so a caller repeats it
 * while a stream is still open.
 */
#include "platform/output_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv::shell_platform {

OutputWatcher::OutputWatcher(const ChildProcess& child) : fds_{child.stdout_fd(), child.stderr_fd()} {
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
}

OutputWatcher::~OutputWatcher() {
  for (int fd : wake_pipe_) {
    if (fd >= 0) close(fd);
  }
}

void OutputWatcher::Wake() {
  // The byte stays in the pipe, so a wake-up sent before the wait begins is not lost.
  if (wake_pipe_[1] >= 0) (void)!write(wake_pipe_[1], "x", 1);
}

OutputBatch OutputWatcher::Wait(std::chrono::milliseconds timeout) {
  OutputBatch batch;
  // poll() skips negative descriptors, so ended streams and a wake pipe that could not be created
  // need no special case.
  pollfd fds[3] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  int ready = poll(fds, 3, static_cast<int>(timeout.count()));
  if (ready < 0) {
    // An interrupted wait returns a batch with nothing set, and the caller can simply wait again.
    if (errno != EINTR) batch.error = std::strerror(errno);
    return batch;
  }
  if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
    batch.woken = true;
    return batch;
  }
  batch.timed_out = ready == 0;
  char buffer[8192];
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(fds_[i], buffer, sizeof buffer);
    if (n > 0) {
      batch.data[i].assign(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      batch.ended[i] = true;
      // This drops the stream from later polls, where its hang-up would otherwise be reported at
      // once each time; the descriptor is not closed here.
      fds_[i] = -1;
    } else if (errno != EINTR && errno != EAGAIN) {
      batch.error = std::strerror(errno);
    }
  }
  return batch;
}

}  // namespace zorv::shell_platform
