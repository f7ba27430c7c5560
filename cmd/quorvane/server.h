// The listener and the connection tasks: listen on ":8080", accept on the calling thread with
// a growing pause after temporary failures, and serve each connection on a coroutine of its
// own. The connections are handed in turn to a set of event loops, one per CPU the process
// may run on (fewer when it may open few descriptors), each run by a thread of its own as
// event_loop.h says and made ready before the first accept, so that running out of descriptors
// fails only accept. A connection stays on the loop it is handed to.
// A connection reads one request head at a time, runs the routed handler, frames its reply
// and keeps or closes the connection; a handler failure closes that connection alone.
//
// The router must be complete before serve starts; afterwards it is only read, from every
// loop's thread at once.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "cmd/quorvane/router.h"

namespace quorvane {

// Listens on TCP port 8080 of every local address and serves with `router`. Returns only
// with the text of the failure that stopped serving (or that kept it from starting).
std::string listenAndServe(const Router& router);

// Serves one accepted connection until it closes. `remote` is the client's "host:port" for
// the log; `router` must outlive the task. The task's handlers must never run at once: run
// it on an executor with one thread, or on a strand.
boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket,
                                             std::string remote, const Router& router);

// How many event loops serve: one per CPU the process may run on (`cpus` in its affinity
// mask), no more than its cgroup's CPU limit rounded up (`cpuLimit` in CPUs, nothing for none),
// and at most one per 64 descriptors it may open (`files`, RLIM_INFINITY for no limit), since
// each loop holds three of its own, which must stay a small share of those left for
// connections. The overload without arguments reads all three from the process.
unsigned loopCount(unsigned cpus, std::optional<double> cpuLimit, rlim_t files);
unsigned loopCount();
// Whether `loops` event loops look for work before they sleep (event_loop.h) under the
// process's cgroup CPU limit `cpuLimit` (nothing for none): only where the limit leaves each a
// whole CPU.
bool loopsMayLook(std::optional<double> cpuLimit, unsigned loops);

enum class AcceptFailure { kSkip, kTemporary, kFatal };
// How the accept loop treats a failure of accept with this errno.
AcceptFailure classifyAcceptError(int err);

// The pause after a temporary accept failure: 5 ms, then doubling, at most 1 s.
std::chrono::milliseconds nextAcceptPause(std::chrono::milliseconds previous);
// A pause as the log writes it: "5ms", "640ms", "1s".
std::string formatPause(std::chrono::milliseconds pause);

// The system's message for an errno, as failure texts carry it ("address already in use").
std::string systemMessage(int err);

}  // namespace quorvane
