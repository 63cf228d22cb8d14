#pragma once
// Termination requests (SIGTERM, SIGINT, SIGHUP) as a readable descriptor, so that an event loop
// can end the program through its own shutdown path instead of in a signal handler.
namespace kd::platform {

// Installs the handlers at the first call; the descriptor becomes readable at each request. -1
// when it cannot be made (the signals then keep their default action).
int TerminationRequestFd();
// Takes one request off the descriptor.
void TakeTerminationRequest();

}  // namespace kd::platform
