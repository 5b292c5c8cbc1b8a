// The TLS handshakes' turns on their pool (THttpServer's HandshakeThreads),
// by the rule of every scarce place (admission.h): each handshake runs its
// steps (reading the client's message, the cryptography of the answer,
// writing it) one at a time in a lane of its own, and a thread of the pool
// that comes free takes the ready step that gives way last. A client holds
// the handshakes it keeps going (its lanes) and weighs what its address
// weighed as its last handshake began (a terminal at work's more than a
// stranger's); a lane's step's progress is when it became ready. So the
// client keeping most handshakes going for its weight waits first, and of
// equals the step ready longest (under a flood, the handshakes that move
// go on, and one stalled behind it ends at its deadline): a crowd of a few
// addresses opening connections as fast as it can waits behind a
// newcomer's handshake, and a terminal at work's behind neither.
//
// The sockets of the handshakes are on the pool's reactor (an io_context),
// which the pool's threads run themselves (Run): a thread runs every
// handler ready (they only make their steps ready), then takes the step
// the rule chooses among all of them and runs it; with none ready it waits
// in the reactor. So every event come is among those the rule chooses
// from, and a step whose socket a thread saw ready runs on that thread,
// without passing to another, unless the rule chooses another's first. A
// step made ready elsewhere (a handshake begun or closed by the I/O
// thread), or one left ready while a thread waits, wakes a waiting thread.
// A lane's executor (TLaneExecutor) is what a handshake's handlers are
// bound to.
#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/admission.h"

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
  // When it last became ready, in the order of THandshakeTurns' readied_.
  uint64_t ReadySince = 0;
};

class THandshakeTurns {
 public:
  // The steps' sockets are on `reactor`, run by Run.
  explicit THandshakeTurns(net::io_context& reactor) : reactor_(reactor) {}
  ~THandshakeTurns() { Drop(); }

  // A handshake of the client begins (its lane is made) or ends: the
  // client keeps one more or one fewer going. `weight` is the client's
  // (admission.h) as its handshake begins. Any thread.
  void Opened(const std::string& client, size_t weight = 1);
  void Ended(const std::string& client);
  // The step goes to the back of its lane; a lane neither running nor
  // ready becomes ready. Any thread.
  void Push(const std::shared_ptr<TTurnLane>& lane, TTurnStep step);
  // The next step: of the ready lanes, the one whose step gives way last
  // (GivesWayBefore: its client keeps the fewest handshakes going for its
  // weight; of equals, it became ready last); false when there is none
  // (or stopping). The lane counts as running until Done.
  bool Take(std::shared_ptr<TTurnLane>& lane, TTurnStep& step);
  // The lane's step taken last is over: its next one, if any, makes it
  // ready again.
  void Done(const std::shared_ptr<TTurnLane>& lane);
  // A thread of the pool: runs the reactor's handlers and the steps until
  // Stop (or the reactor stops).
  void Run();
  // Run returns (after the step it runs), the reactor stopped; steps
  // pushed are kept.
  void Stop();
  // Every step not run, dropped (their handlers freed on this thread).
  void Drop();
  // Clients with a step ready, the one whose step is taken next first, and
  // the threads waiting in the reactor (for the tests).
  std::deque<std::string> Turns() const;
  size_t Waiting() const;

 private:
  // A client with a handshake going or a step ready: how many it keeps
  // going, its weight, and its lanes ready, in the order they became ready.
  struct TClient {
    std::string Key;
    size_t Open = 0;
    size_t Weight = 1;
    std::deque<std::shared_ptr<TTurnLane>> Ready;
  };
  // The lane joins its client's ready ones.
  void MakeReady(const std::shared_ptr<TTurnLane>& lane);
  // Forgets the client once it has neither.
  void Forget(TClient& client);
  // The claim of the client's step ready last (admission.h).
  static TAdmissionClaim ClaimOf(const TClient& client);
  // The client whose step is next, readyClients_.end() when none.
  std::vector<TClient*>::iterator Next();
  // Takes the step of the client `next` (Take).
  void TakeOf(std::vector<TClient*>::iterator next, std::shared_ptr<TTurnLane>& lane,
              TTurnStep& step);
  // Whether a thread waiting in the reactor is to be woken for the steps
  // ready (counted as woken when so): more wait than wakes are on their way.
  bool WakeOne();
  // Wakes a thread waiting in the reactor.
  void Wake();

  net::io_context& reactor_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, TClient> clients_;
  // The clients with a lane ready, each once, in no order.
  std::vector<TClient*> readyClients_;
  // Lanes made ready so far: the order of their steps' progress.
  uint64_t readied_ = 0;
  // The pool's threads waiting in the reactor, and the wakes posted to it
  // not yet run.
  size_t waiting_ = 0;
  size_t wakes_ = 0;
  bool stopping_ = false;
};

// The lane a step of the pool's thread runs now (null on any other thread).
const TTurnLane* RunningLane();

// An executor that runs its functions in a lane, by the turns: a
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
