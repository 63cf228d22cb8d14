/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a socket pair. The handler writes one byte for
 * each signal, and the read end is the descriptor an event loop polls.
 */
#include "platform/system/TerminationRequests.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kd::platform {
namespace {

int g_pipe[2] = {-1, -1};

void OnRequest(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

int Install() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return -1;
    struct sigaction action = {};
    action.sa_handler = OnRequest;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return g_pipe[0];
}

}  // namespace

int TerminationRequestFd() {
    // The static local runs Install only once, at the first call, even when several threads call
    // at the same time.
    static const int fd = Install();
    return fd;
}

void TakeTerminationRequest() {
    if (TerminationRequestFd() < 0) return;
    char c;
    [[maybe_unused]] ssize_t n = read(g_pipe[0], &c, 1);
}

}  // namespace kd::platform
