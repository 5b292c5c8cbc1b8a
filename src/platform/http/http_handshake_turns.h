// The TLS handshakes' turns on their pool (THttpServer's HandshakeThreads):
// each handshake runs its steps (reading the client's message, the
// cryptography of the answer, writing it) one at a time in a lane of its
// own, and the pool's threads take the lanes by client: the client keeping
// the fewest handshakes going first, and among clients keeping as many,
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
// keeping fewer only on the threads at the process's priority (`light`
// on). So under a flood of handshakes from a few addresses the I/O
// thread still accepts connections at its pace, and a newcomer's handshake
// runs at the priority of the rest of the server.
//
// The sockets of the handshakes stay on the pool's reactor (an io_context
// run by a thread of its own, which only notes what is ready and hands
// it to its lane): the steps, and with them the cryptography, run on the
// pool's threads in turns. A lane's executor (TLaneExecutor) is what a
// handshake's handlers are bound to.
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
  explicit THandshakeTurns(size_t crowded = std::numeric_limits<size_t>::max())
      : crowded_(crowded) {}
  ~THandshakeTurns() { Drop(); }

  // A handshake of the client begins (its lane is made) or ends: the
  // client keeps one more or one fewer going. Any thread.
  void Opened(const std::string& client);
  void Ended(const std::string& client);
  // The step goes to the back of its lane; a lane neither running nor
  // ready joins its client's ready lanes, and a client with none ready
  // joins the back of the turns. Any thread.
  void Push(const std::shared_ptr<TTurnLane>& lane, TTurnStep step);
  // The next step: of the client keeping the fewest handshakes going
  // (of those as few, the one first in the turns), its lane ready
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
  // clients keeping fewer than `crowded` going, without the others').
  void Run(bool light = true);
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
    std::deque<std::shared_ptr<TTurnLane>> Ready;
  };
  void MakeReady(const std::shared_ptr<TTurnLane>& lane);
  // Forgets the client once it has neither.
  void Forget(TClient& client);
  // The client whose step is next (of those keeping fewer than `crowded`
  // going with `light`, of the others without), turns_.end() when none.
  std::deque<TClient*>::iterator Next(bool light);
  // Wakes a thread for the client's ready step.
  void Wake(const TClient& client);

  const size_t crowded_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a step ready of a crowded client
  std::condition_variable light_;    // a step ready of another
  std::unordered_map<std::string, TClient> clients_;
  // The clients with a lane ready (each once), in the order of their turns.
  std::deque<TClient*> turns_;
  bool stopping_ = false;
};

// The lane a step of the pool's thread runs now (null on any other thread).
const TTurnLane* RunningLane();

// An executor that runs its functions in a lane, by its client's turns: a
// handshake's handlers are bound to it. A function executed from within
// its own lane's step runs at once (unless blocking.never is required, as
// a post does); any other waits for the lane's turn.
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
    turns_->Push(lane_, TTurnStep(std::forward<F>(f)));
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
