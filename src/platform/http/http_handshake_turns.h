// The TLS handshakes' turns on their pool (THttpServer's HandshakeThreads):
// each handshake runs its steps (reading the client's message, the
// cryptography of the answer, writing it) one at a time in a lane of its
// own, and the pool's threads take the lanes by client: the client keeping
// the fewest handshakes going for its weight first (admission.h: a terminal
// at work's address weighs more than a stranger's), and among clients
// keeping as many,
// in turns, one step of each client with a step ready, in the order the
// clients became ready. So a client with one handshake waits for at most
// one step of each other client keeping one, and for none of those
// keeping more: a crowd of a few addresses opening connections as fast as
// it can (each keeping HandshakesPerClient going) no longer queues a
// newcomer's handshake behind all of its own, twice (a full handshake
// takes the pool two steps, and its start one more), and among clients
// keeping as many no client is passed over for more than one turn.
//
// The steps of a client keeping `crowded` handshakes or more going run
// only on the pool's threads that give way to the server's others for the
// cores (Run with `light` off, at a lower priority), those of clients
// keeping fewer only on the threads at the process's priority. So under a
// flood of handshakes from a few addresses the I/O thread still accepts
// connections at its pace, and a newcomer's handshake runs at the priority
// of the rest of the server.
//
// The sockets of the handshakes are on the pool's reactor (an io_context),
// and the threads at the process's priority run it (RunReactor): a thread
// that sees a handshake's socket ready makes that step ready in its lane
// and runs at once one step, the one whose turn it is. So a step of a
// client with no other client's step ready runs on the thread that saw its
// socket ready, with no hand-off to another thread; with others ready, the
// turns keep their order, each event of the reactor running one step of
// them. A step made ready elsewhere (a handshake begun or closed by the
// I/O thread, a crowded client's step become light) is handed to the
// reactor's threads by a post. A crowded client's step made ready is left
// to the threads that give way, woken for it. Without a reactor
// (the tests) the light steps are taken by Run with `light` on. A lane's
// executor (TLaneExecutor) is what a handshake's handlers are bound to.
#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace trelvik::http_detail {

namespace net = boost::asio;

// A step: a function called once, moved, never copied.
class TTurnStep {
 public:
  TTurnStep() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TTurnStep>>>
  explicit TTurnStep(F&& f) : body_(std::make_unique<TBody<std::decay_t<F>>>(std::forward<F>(f))) {}
  void operator()() { body_->Run(); }
  explicit operator bool() const { return body_ != nullptr; }

 private:
  struct TBase {
    virtual ~TBase() = default;
    virtual void Run() = 0;
  };
  template <class F>
  struct TBody : TBase {
    template <class G>
    explicit TBody(G&& g) : Function(std::forward<G>(g)) {}
    void Run() override { Function(); }
    F Function;
  };
  std::unique_ptr<TBase> body_;
};

// One handshake's lane, of the client with this key: its steps run one at
// a time, in the order they came.
struct TTurnLane {
  explicit TTurnLane(std::string client) : Client(std::move(client)) {}
  const std::string Client;
  // Under THandshakeTurns' mutex: the steps waiting, whether one is
  // running, and whether the lane is among its client's ready ones.
  std::deque<TTurnStep> Steps;
  bool Running = false;
  bool Ready = false;
};

class THandshakeTurns {
 public:
  // With a `reactor`, its threads (RunReactor) run the light steps.
  explicit THandshakeTurns(size_t crowded = std::numeric_limits<size_t>::max(),
                           net::io_context* reactor = nullptr)
      : crowded_(crowded), reactor_(reactor) {}
  ~THandshakeTurns() { Drop(); }

  // A handshake of the client begins (its lane is made) or ends: the
  // client keeps one more or one fewer going. `weight` is the client's
  // (admission.h) as its handshake begins. Any thread.
  void Opened(const std::string& client, size_t weight = 1);
  void Ended(const std::string& client);
  // The step goes to the back of its lane; a lane neither running nor
  // ready joins its client's ready lanes, and a client with none ready
  // joins the back of the turns. Any thread.
  void Push(const std::shared_ptr<TTurnLane>& lane, TTurnStep step);
  // Push, for a handler of the lane (its executor's execute) outside the
  // lane's step. On a thread of the reactor, not within a step and
  // unless `never` (the function may not run before this returns), runs
  // the step whose turn it is, at once: this one when no other client's
  // is ready.
  void Execute(const std::shared_ptr<TTurnLane>& lane, TTurnStep step, bool never);
  // The next step: of the client keeping the fewest handshakes going for
  // its weight (of those as few, the one first in the turns), its lane ready
  // longest. The client goes to the back of the turns when it has more
  // ready: with `light` of a client keeping fewer than `crowded` going,
  // without of one keeping as many or more. With `wait`, waits for one until Stop; false when there is none
  // (or stopping). The lane counts as running until Done.
  bool Take(std::shared_ptr<TTurnLane>& lane, TTurnStep& step, bool wait = true,
            bool light = true);
  // The lane's step taken last is over: its next one, if any, makes it
  // ready again (its client at the back of the turns, when not in them).
  void Done(const std::shared_ptr<TTurnLane>& lane);
  // Runs steps until Stop: a thread of the pool (with `light` the steps of
  // clients keeping fewer than `crowded` going, without the others'; with
  // a reactor, the light ones are left to RunReactor).
  void Run(bool light = true);
  // A thread of the reactor: runs it, and the light steps in turns as
  // its events and posts make them ready, until the reactor stops (or
  // runs out of work).
  void RunReactor();
  // Run returns (after the step it runs); steps pushed are kept.
  void Stop();
  // Every step not run, dropped (their handlers freed on this thread).
  void Drop();
  // Clients with a step ready, in turn order (for the tests).
  std::deque<std::string> Turns() const;

 private:
  // A client with a handshake going or a step ready: how many it keeps
  // going, and its lanes ready, longest first.
  struct TClient {
    std::string Key;
    size_t Open = 0;
    size_t Weight = 1;
    std::deque<std::shared_ptr<TTurnLane>> Ready;
  };
  // The lane joins its client's ready ones: the posts Wake asks for.
  size_t MakeReady(const std::shared_ptr<TTurnLane>& lane);
  // Forgets the client once it has neither.
  void Forget(TClient& client);
  // The client whose step is next (of those keeping fewer than `crowded`
  // going with `light`, of the others without), turns_.end() when none.
  std::deque<TClient*>::iterator Next(bool light);
  // Wakes a thread for `ready` steps of the client made ready: a crowded
  // client's, a thread that gives way; a light one's, this thread when it
  // runs the reactor's steps now (it owes them), else the reactor's
  // threads, by as many posts, returned (to be made outside the mutex).
  size_t Wake(const TClient& client, size_t ready = 1);
  // Posts to the reactor `tokens` runs of one light step each.
  void Post(size_t tokens);
  // On a thread of the reactor: runs the light steps it owes, one each,
  // whichever client's turn it is.
  void RunOwed();
  // Runs the step taken, in its lane, and gives the lane back.
  void RunStep(const std::shared_ptr<TTurnLane>& lane, TTurnStep& step);

  const size_t crowded_;
  net::io_context* const reactor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a step ready of a crowded client
  std::condition_variable light_;    // a step ready of another
  std::unordered_map<std::string, TClient> clients_;
  // The clients with a lane ready (each once), in the order of their turns,
  // and how many of them weigh more than 1.
  std::deque<TClient*> turns_;
  size_t heavy_ = 0;
  void Join(TClient* client);
  void Leave(std::deque<TClient*>::iterator client);
  bool stopping_ = false;
};

// The lane a step of the pool's thread runs now (null on any other thread).
const TTurnLane* RunningLane();

// An executor that runs its functions in a lane, by its client's turns: a
// handshake's handlers are bound to it. A function executed from within
// its own lane's step runs at once (unless blocking.never is required, as
// a post does); any other waits for the lane's turn, which on a thread
// of the reactor may come at once (THandshakeTurns::Execute).
class TLaneExecutor {
 public:
  TLaneExecutor(THandshakeTurns& turns, net::io_context& context,
                std::shared_ptr<TTurnLane> lane) noexcept
      : turns_(&turns), context_(&context), lane_(std::move(lane)) {}

  template <class F>
  void execute(F&& f) const {
    if (!never_ && RunningLane() == lane_.get()) {
      std::decay_t<F> function(std::forward<F>(f));
      function();
      return;
    }
    turns_->Execute(lane_, TTurnStep(std::forward<F>(f)), never_);
  }
  net::io_context& query(net::execution::context_t) const noexcept { return *context_; }
  net::execution::blocking_t query(net::execution::blocking_t) const noexcept {
    return never_ ? net::execution::blocking_t(net::execution::blocking.never)
                  : net::execution::blocking_t(net::execution::blocking.possibly);
  }
  TLaneExecutor require(net::execution::blocking_t::never_t) const noexcept {
    TLaneExecutor never = *this;
    never.never_ = true;
    return never;
  }
  TLaneExecutor require(net::execution::blocking_t::possibly_t) const noexcept {
    TLaneExecutor possibly = *this;
    possibly.never_ = false;
    return possibly;
  }
  bool operator==(const TLaneExecutor& other) const noexcept {
    return lane_ == other.lane_ && never_ == other.never_;
  }
  bool operator!=(const TLaneExecutor& other) const noexcept { return !(*this == other); }

  const std::shared_ptr<TTurnLane>& Lane() const { return lane_; }

 private:
  THandshakeTurns* turns_;
  net::io_context* context_;
  std::shared_ptr<TTurnLane> lane_;
  bool never_ = false;
};

}  // namespace trelvik::http_detail
