// One connection of THttpServer: reading requests, handing them to the
// worker, writing answers, on the I/O thread.
//
// A session alternates between reading one request and writing its answer;
// it reads the next request only after the answer is out, so at most one of
// its requests is with the worker at a time and answers leave in order.
//
// From its head a request may go to the worker twice: once as a head alone
// (HeadCheck, before "100 Continue", for a declared body over the limit, or
// for a body CheckHeadOf wants checked first), and once whole. While the
// worker holds either, the session has no timer and may not be closed to
// make room for another; at every other moment a stranger's may, as its
// Progress says: idle between requests, a request coming in at the rate its
// socket's bytes show since it began, or an answer being written and when
// its client last took some of it (sampled by the server every
// kHttpSamplePeriod from the socket's send queue). Each head says whether
// its client is a terminal at work (THttpClientOf): such a connection never
// gives way, and its requests take the terminals' turns on the worker.
//
// A TLS session's handshake runs on the handshake pool (TServerState::
// Handshake): the socket's descriptor leaves the I/O thread's reactor for
// the pool's, and while the handshake lasts only the session's lane on the
// pool touches the socket and the TLS stream (the handshake's steps, its
// deadline, a close asked for meanwhile), so that neither its cryptography
// nor its reading and writing cost the I/O thread anything. The lanes take
// the pool's threads by the rule of admission.h (http_handshake_turns.h).
// At the end the descriptor goes back to the I/O thread's reactor, with
// the handshake's end posted to it.
//
// Deadlines (http_server.h): the header block is due HeadTimeout after the
// connection was accepted or its previous answer went out (a TLS handshake
// counts against it), and waiting for its first byte also ends after
// IdleTimeout; the body is read in pieces, each due by the larger of
// BodyDeadline and the time the body up to its end takes at MinBodyRate,
// counted from the head (or from "100 Continue"); an answer by the larger
// of AnswerDeadline and its size at MinAnswerRate.
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/asio/bind_executor.hpp>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <string_view>

#include "platform/http/http_reading.h"
#include "platform/http/http_server_impl.h"
#include "platform/http/http_stream.h"
#include "platform/text.h"

namespace trelvik::http_detail {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// What a connection reads while waiting for the first byte of a request.
constexpr size_t kFirstRead = 1024;
// After an answer to a request whose body was cut short, at most this much
// of the rest is read and thrown away so that the client sees the answer
// instead of a reset connection.
constexpr size_t kDrainLimit = 8 * 1024 * 1024;

// `from` plus the larger of `deadline` and the time `bytes` take at `rate`
// bytes a second.
Clock::time_point Due(Clock::time_point from, std::chrono::milliseconds deadline, uint64_t bytes,
                      size_t rate) {
  if (rate == 0) return from + deadline;
  const auto bought = std::chrono::milliseconds(bytes * 1000 / rate);
  return from + std::max(deadline, bought);
}

template <bool kSecure>
class TSession : public TSessionBase {
 public:
  using Stream = std::conditional_t<kSecure, beast::ssl_stream<TCountedStream>, TCountedStream>;

  TSession(TServerState& state, net::ip::tcp::socket socket)
      : state_(state), stream_(MakeStream(state, std::move(socket))) {}
  ~TSession() override {
    state_.GivePool(this);
    state_.Removed(this);
  }

  TProgress Progress() const override {
    TProgress progress;
    if (closed_ || withWorker_) return progress;
    if (writing_) {
      progress.Kind = TProgress::TKind::pkWriting;
      progress.Since = takenAt_;
      progress.GraceFrom = takenAt_;
      progress.Bytes = taken_ > answerBase_ ? taken_ - answerBase_ : 0;
      progress.Began = answerFrom_;
      return progress;
    }
    const uint64_t received = Lowest().rate_policy().Received();
    const Clock::time_point receivedAt = Lowest().rate_policy().ReceivedAt();
    if (handshaking_) {
      progress.Kind = TProgress::TKind::pkMoving;
      progress.Since = acceptedAt_;
      progress.GraceFrom = acceptedAt_;
      progress.Bytes = received;
    } else if (requestBegun_) {
      progress.Kind = TProgress::TKind::pkMoving;
      progress.Since = requestFrom_;
      progress.GraceFrom = idleSince_;
      progress.Bytes = received - requestBase_;
      progress.Head = !reading_.Parser().is_header_done();
      progress.Fresh = !answered_;
    } else {
      progress.Kind = TProgress::TKind::pkIdle;
      progress.Since = idleSince_;
      progress.GraceFrom = idleSince_;
      progress.Fresh = !answered_;
    }
    // A connection whose grace is its client's stalled one is not new.
    if (InheritedGrace != Clock::time_point::max()) progress.Fresh = false;
    progress.GraceFrom = std::min(progress.GraceFrom, InheritedGrace);
    progress.ReceivedAt = std::max(receivedAt, progress.Since);
    return progress;
  }

  // What the client has taken of the answer being written: the bytes sent
  // less those still in the socket's send queue.
  void SampleTaken(Clock::time_point now) override {
    if (!writing_ || closed_) return;
    uint64_t taken = 0;
    if (!Taken(taken) || taken == taken_) return;
    taken_ = taken;
    takenAt_ = now;
  }

  void Run() override {
    acceptedAt_ = Clock::now();
    headDue_ = acceptedAt_ + state_.Options.HeadTimeout;
    if constexpr (kSecure) {
      handshaking_ = true;
      state_.Handshake(shared_from_this());
    } else {
      ReadHeader();
    }
  }

  void StartHandshake() override {
    if constexpr (kSecure) {
      auto pool = std::make_shared<TPoolHandshake>(*state_.HandshakeTurns, *state_.Pool, ShareKey,
                                                   state_.WeightOf(ShareKey));
      handshake_ = pool;
      Lowest().expires_never();
      // The descriptor leaves the I/O thread's reactor (nothing of it is
      // pending), for the pool's.
      beast::error_code ec;
      protocol_ = Lowest().socket().local_endpoint(ec).protocol();
      const int fd = ec ? -1 : Lowest().socket().release(ec);
      // The hold of this step is not the last: the handshake started takes
      // its own before the step ends, in the same lane.
      state_.HandshakeTurns->Push(pool->Lane.Lane(),
                         TTurnStep([self = Self(), pool, due = HandshakeDue(),
                                    fd = ec ? -1 : fd]() mutable {
                           HandshakeOnPool(std::move(self), pool, due, fd);
                         }));
    }
  }

  void Answer(THttpServerResponse answer, bool close) override {
    withWorker_ = false;
    // Answered: its grace runs from its answers now.
    InheritedGrace = Clock::time_point::max();
    answered_ = true;
    // The request is answered: its body's share of the pool goes back.
    state_.GivePool(this);
    if (closed_) return;
    if (close) closeAfterWrite_ = true;
    auto response = std::make_shared<http::response<http::string_body>>();
    int status = answer.Status >= 100 && answer.Status <= 999 ? answer.Status : 500;
    response->version(11);
    response->result(static_cast<unsigned>(status));
    response->reason(answer.Reason);
    for (const auto& [name, value] : answer.Headers) {
      if (SameTextAscii(name, "Content-Length") || SameTextAscii(name, "Connection") ||
          SameTextAscii(name, "Transfer-Encoding"))
        continue;
      response->insert(name, value);
    }
    AddMissing(*response, state_.Options.AnswerHeaders);
    if constexpr (kSecure) AddMissing(*response, state_.Options.SecureAnswerHeaders);
    size_t length = answer.Body.size();
    if (!head_) response->body() = std::move(answer.Body);
    response->content_length(length);
    response->keep_alive(keepAlive_ && !closeAfterWrite_);
    writing_ = true;
    takenAt_ = Clock::now();
    // Earlier answers may still wait in the send queue (pipelined requests
    // of a client that does not read).
    if (!Taken(taken_)) taken_ = Lowest().rate_policy().Sent();
    answerFrom_ = takenAt_;
    answerBase_ = taken_;
    state_.Writing(this, true);
    slowOnTimeout_ = true;
    Lowest().expires_at(Due(Clock::now(), state_.Options.AnswerDeadline, length,
                            state_.Options.MinAnswerRate));
    http::async_write(stream_, *response,
                      [self = Self(), response](beast::error_code ec, size_t) {
                        self->writing_ = false;
                        self->state_.Writing(self.get(), false);
                        if (ec) return self->Fail(ec);
                        if (self->closeAfterWrite_ || !self->keepAlive_) {
                          if (self->unread_) return self->Drain();
                          return self->Close();
                        }
                        self->headDue_ = Clock::now() + self->state_.Options.HeadTimeout;
                        self->ReadHeader();
                      });
  }

  void HeadChecked(std::optional<THttpServerResponse> refusal) override {
    withWorker_ = false;
    if (closed_) return;
    // Refused, or over the limit whatever the check said: answered with the
    // body unread.
    if (refusal || overLimit_) {
      unread_ = true;
      keepAlive_ = false;
      return Answer(refusal ? std::move(*refusal) : PlainAnswer(413, "Payload Too Large"), true);
    }
    Continue();
  }

  void Shutdown() override {
    if (writing_) {
      closeAfterWrite_ = true;
      unread_ = false;
    } else {
      Close();
    }
  }

  void Evict() override { Close(); }

 private:
  // The bytes of the connection the client has taken: those sent less
  // those still in the socket's send queue; false when that cannot be read.
  bool Taken(uint64_t& taken) {
    const uint64_t sent = Lowest().rate_policy().Sent();
    int queued = 0;
    if (::ioctl(Lowest().socket().native_handle(), SIOCOUTQ, &queued) != 0) return false;
    taken = sent - std::min<uint64_t>(sent, static_cast<uint64_t>(std::max(queued, 0)));
    return true;
  }

  static void AddMissing(http::response<http::string_body>& response,
                         const THttpServerHeaders& headers) {
    for (const auto& [name, value] : headers)
      if (response.find(name) == response.end()) response.insert(name, value);
  }

  static Stream MakeStream(TServerState& state, net::ip::tcp::socket socket) {
    if constexpr (kSecure) {
      return Stream(TCountedStream(std::move(socket)), *state.Tls);
    } else {
      return Stream(std::move(socket));
    }
  }
  TCountedStream& Lowest() { return beast::get_lowest_layer(stream_); }
  const TCountedStream& Lowest() const {
    if constexpr (kSecure) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }
  std::shared_ptr<TSession> Self() {
    return std::static_pointer_cast<TSession>(shared_from_this());
  }

  // The handshake is due when the connection has been idle for IdleTimeout
  // or its header block is due, whichever comes first.
  Clock::time_point HandshakeDue() const {
    return std::min(acceptedAt_ + state_.Options.IdleTimeout, headDue_);
  }

  // In the handshake's lane: the handshake, closed at its deadline. Its end
  // goes back to the I/O thread with the handshake's hold on the session,
  // so that the session is never freed on the pool (its tables are the I/O
  // thread's).
  static void HandshakeOnPool(std::shared_ptr<TSession> self,
                              const std::shared_ptr<TPoolHandshake>& pool, Clock::time_point due,
                              int fd) {
    net::io_context& io = *self->state_.Io;
    net::ip::tcp::socket socket(*self->state_.Pool);
    beast::error_code ec;
    if (fd >= 0) socket.assign(self->protocol_, fd, ec);
    if (fd < 0 || ec) {
      if (fd >= 0) ::close(fd);
      pool->End();
      return net::post(io, [self = std::move(self)] {
        self->Handshaken(net::error::bad_descriptor, -1);
      });
    }
    self->Lowest().socket() = std::move(socket);
    pool->Timer.expires_at(due);
    pool->Timer.async_wait(net::bind_executor(
        pool->Lane, [pool, weak = std::weak_ptr<TSessionBase>(self)](beast::error_code ec) {
          if (!ec) CloseOnPool(*pool, weak);
        }));
    self->stream_.async_handshake(
        net::ssl::stream_base::server,
        net::bind_executor(pool->Lane, [self, pool](beast::error_code ec) mutable {
          pool->End();
          pool->Timer.cancel();
          // The descriptor back to the I/O thread, and the socket object the
          // I/O thread's from here (a closed one only to be freed).
          beast::error_code ignored;
          auto& socket = self->Lowest().socket();
          const int fd = socket.is_open() ? socket.release(ignored) : -1;
          net::io_context& io = *self->state_.Io;
          socket = net::ip::tcp::socket(io);
          net::post(io, [self = std::move(self), ec, fd] { self->Handshaken(ec, fd); });
        }));
  }

  // In the handshake's lane: ends the handshake when it is not over. While it
  // is not, the handshake holds the session, so the hold taken here is
  // never the last.
  static void CloseOnPool(const TPoolHandshake& pool, const std::weak_ptr<TSessionBase>& weak) {
    if (pool.Over) return;
    auto self = std::static_pointer_cast<TSession>(weak.lock());
    if (!self) return;
    beast::error_code ignored;
    self->Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    self->Lowest().socket().close(ignored);
  }

  // Back on the I/O thread from the pool, with the descriptor (-1 when it
  // was closed there).
  void Handshaken(beast::error_code ec, int fd) {
    handshaking_ = false;
    state_.HandshakeEnded(this);
    beast::error_code assigned;
    if (fd >= 0) Lowest().socket().assign(protocol_, fd, assigned);
    if (fd >= 0 && assigned) ::close(fd);
    if (closed_) {
      // Closed while on the pool, after the handshake had ended there.
      beast::error_code ignored;
      Lowest().socket().close(ignored);
      return;
    }
    if (ec || fd < 0 || assigned) return Close();
    ReadHeader();
  }

  // From here on the request counts as begun, with the `already` bytes
  // received before.
  void BeginRequest(size_t already) {
    requestBegun_ = true;
    requestFrom_ = Clock::now();
    requestBase_ = Lowest().rate_policy().Received() - already;
  }

  // Waits (up to the idle time, and no later than the header block is due)
  // for the first byte of the next request, unless the buffer holds some
  // already.
  void ReadHeader() {
    reading_.Begin(state_.Options.HeaderLimit, state_.Options.BodyLimit);
    target_.clear();
    unread_ = false;
    overLimit_ = false;
    expectContinue_ = false;
    head_ = false;
    slowOnTimeout_ = false;
    requestBegun_ = false;
    idleSince_ = Clock::now();
    if (buffer_.size() > 0) {
      BeginRequest(buffer_.size());
      return ReadRequest();
    }
    buffer_.shrink_to_fit();
    Lowest().expires_at(std::min(Clock::now() + state_.Options.IdleTimeout, headDue_));
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = Self()](beast::error_code ec, size_t n) {
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->BeginRequest(n);
                              self->ReadRequest();
                            });
  }

  // The rest of the header block, within its due time.
  void ReadRequest() {
    slowOnTimeout_ = true;
    Lowest().expires_at(headDue_);
    http::async_read_header(stream_, buffer_, reading_.Parser(),
                            [self = Self()](beast::error_code ec, size_t) {
                              self->OnHeader(ec);
                            });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Fail(ec);
    const auto& request = reading_.Parser().get();
    keepAlive_ = false;
    const THttpReading::THead verdict = reading_.Head();
    if (verdict == THttpReading::THead::hdBadCoding)
      return Answer(PlainAnswer(400, "Bad Request"), true);
    if (!state_.MapTarget(std::string(request.target()), target_)) {
      unread_ = reading_.Unread();
      return Answer(PlainAnswer(404, "Not Found"), true);
    }
    keepAlive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    // Beyond the cap, a stranger's: this request is served, then the
    // connection closed.
    if (Classify()) keepAlive_ = false;
    if (verdict == THttpReading::THead::hdComplete) return Complete();
    const THttpServerHead head = Head();
    if (state_.Options.BodyLimitOf) {
      try {
        reading_.Limit(state_.Options.BodyLimitOf(head));
      } catch (...) {
      }
    }
    if (state_.Options.JudgeOf) {
      try {
        reading_.Judge(state_.Options.JudgeOf(head));
      } catch (...) {
      }
    }
    const auto declared = reading_.Parser().content_length();
    overLimit_ = reading_.DeclaredOverLimit();
    expectContinue_ = SameTextAscii(std::string(request[http::field::expect]), "100-continue");
    // A body that came whole with its head costs nothing more to read.
    bool checkFirst = false;
    if (state_.Options.CheckHeadOf && !(declared && buffer_.size() >= *declared)) {
      try {
        checkFirst = state_.Options.CheckHeadOf(head);
      } catch (...) {
      }
    }
    if ((overLimit_ || expectContinue_ || checkFirst) && state_.Options.HeadCheck) {
      // The worker decides from the head; meanwhile no timer runs.
      withWorker_ = true;
      Lowest().expires_never();
      return state_.Enqueue(shared_from_this(), head, true);
    }
    HeadChecked(std::nullopt);
  }

  // Who the head's client is (THttpClientOf): a terminal at work takes its
  // turns on the worker by its device, ahead of strangers, and never gives
  // way at the cap. For a connection let in beyond the cap, whether it is
  // served once (TServerState::EndTrial).
  bool Classify() {
    THttpClientClass client;
    if (state_.Options.ClientOf) {
      try {
        client = state_.Options.ClientOf(Head());
      } catch (...) {
        client = {};
      }
    }
    state_.Classified(this, client.Working);
    TurnKey = Working ? WorkingTurnKey(ShareKey, client.Device) : std::string();
    return state_.EndTrial(this, Clock::now());
  }

  // The body may come: "100 Continue" first when the client waits for it.
  void Continue() {
    if (!expectContinue_) return StartBody();
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    Lowest().expires_at(Clock::now() + state_.Options.AnswerDeadline);
    http::async_write(stream_, *interim, [self = Self(), interim](beast::error_code ec, size_t) {
      if (ec) return self->Fail(ec);
      self->StartBody();
    });
  }

  void StartBody() {
    bodyFrom_ = Clock::now();
    ReadBody();
  }

  void ReadBody() {
    if (reading_.Parser().is_done()) return Complete();
    // A declared length bounds the piece, so the pool is asked for no more.
    const size_t piece = reading_.NextPiece();
    const size_t gathered = reading_.Body().size();
    // Beyond the connection's own part, the body grows from the pool.
    const size_t wanted = gathered + piece;
    if (wanted > kHttpOwnBody + Pooled) {
      const size_t more = wanted - kHttpOwnBody - Pooled;
      if (!state_.TakePool(this, more)) {
        unread_ = true;
        keepAlive_ = false;
        return Answer(PlainAnswer(503, "Service Unavailable"), true);
      }
    }
    reading_.Expect(piece);
    // The piece is due when the body up to its end would have come at the
    // minimum rate.
    Lowest().expires_at(Due(bodyFrom_, state_.Options.BodyDeadline, gathered + piece,
                            state_.Options.MinBodyRate));
    ReadPiece();
  }

  // The piece, with Beast's read once the buffer holds what the parser needs
  // at least (THttpReading::Short).
  void ReadPiece() {
    const std::string_view buffered(static_cast<const char*>(buffer_.data().data()),
                                    buffer_.size());
    if (const size_t more = reading_.Short(buffered); more > 0) {
      return stream_.async_read_some(buffer_.prepare(std::max(more, kFirstRead)),
                                     [self = Self()](beast::error_code ec, size_t n) {
                                       if (ec) return self->OnBody(ec);
                                       self->buffer_.commit(n);
                                       self->ReadPiece();
                                     });
    }
    // A judged body is judged as it comes, not once a piece is full.
    auto read = [self = Self()](beast::error_code ec, size_t) { self->OnBody(ec); };
    if (reading_.Judged())
      http::async_read_some(stream_, buffer_, reading_.Parser(), std::move(read));
    else
      http::async_read(stream_, buffer_, reading_.Parser(), std::move(read));
  }

  void OnBody(beast::error_code ec) {
    std::optional<THttpServerResponse> refusal;
    switch (reading_.Took(ec, refusal)) {
      case THttpReading::TBody::bdMore:
        return ReadBody();
      case THttpReading::TBody::bdComplete:
        return Complete();
      case THttpReading::TBody::bdOverLimit:
        unread_ = reading_.Unread();
        return Complete();
      case THttpReading::TBody::bdChunkOverLimit:
        // Refused from the chunk's line, as a declared length over the limit.
        unread_ = true;
        keepAlive_ = false;
        return Answer(PlainAnswer(413, "Payload Too Large"), true);
      case THttpReading::TBody::bdRefused:
        // Refused as it came: the worker never sees it. A body refused
        // whole leaves the connection as an answer of the handler would.
        unread_ = reading_.Unread();
        if (unread_) keepAlive_ = false;
        return Answer(std::move(*refusal), unread_);
      case THttpReading::TBody::bdFailed:
        return Fail(ec);
    }
  }

  // The request as the handler sees it, without its body.
  THttpServerRequest Head() const {
    const auto& message = reading_.Parser().get();
    THttpServerRequest request;
    request.Method = std::string(message.method_string());
    request.Target = target_;
    for (const auto& field : message)
      request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.RemoteAddress = Address;
    request.Secure = kSecure;
    return request;
  }

  void Complete() {
    THttpServerRequest request = Head();
    request.Body = std::move(reading_.Body());
    reading_.Body().clear();
    request.BodyTruncated = request.Body.size() > reading_.Limit();
    if (unread_) keepAlive_ = false;
    withWorker_ = true;
    Lowest().expires_never();  // the worker may take its time
    state_.Progressed(ShareKey);
    state_.Enqueue(shared_from_this(), std::move(request));
  }

  void Fail(beast::error_code ec) {
    if (IsParseError(ec)) {
      return Answer(PlainAnswer(400, "Bad Request"), true);
    }
    // A header block begun, a body or an answer behind its time: the client
    // is too slow. (Silence before a request is only idleness.)
    if (ec == beast::error::timeout && !closed_ && slowOnTimeout_) {
      ++state_.ClosedAsSlow;
      state_.Tell(THttpRefusalKind::hrkTooSlow, Address);
      state_.GraceSpent(this, Clock::now());
    }
    Close();
  }

  net::steady_timer& Timer() {
    if (!timer_) timer_.emplace(*state_.Io);
    return *timer_;
  }

  // Throws away what is left of a body the answer did not wait for, up to
  // kDrainLimit and for BodyDeadline at most, then closes. The bytes are
  // dropped by the system as they come, never copied (over TLS too: the
  // answer is out, nothing more of the stream is read), so a refused
  // body costs the I/O thread a few calls, not its bytes.
  void Drain() {
    slowOnTimeout_ = false;
    requestBegun_ = false;
    idleSince_ = Clock::now();
    if constexpr (!kSecure) {
      beast::error_code ignored;
      Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
    Lowest().expires_never();
    Timer().expires_after(state_.Options.BodyDeadline);
    Timer().async_wait([self = Self()](beast::error_code ec) {
      if (!ec) self->Close();
    });
    DrainSome();
  }
  void DrainSome() {
    Lowest().socket().async_wait(net::socket_base::wait_read, [self = Self()](beast::error_code ec) {
      if (ec || self->closed_) return self->Close();
      const ssize_t n = ::recv(self->Lowest().socket().native_handle(), nullptr, kDrainLimit,
                               MSG_TRUNC | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return self->Close();
      if (n > 0) self->drained_ += static_cast<size_t>(n);
      if (self->drained_ > kDrainLimit) return self->Close();
      self->DrainSome();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    state_.Closed(this);
    if (timer_) timer_->cancel();
    if (OnPool) {
      // The pool holds the stream until its handshake ends.
      if (auto pool = handshake_.lock())
        state_.HandshakeTurns->Push(pool->Lane.Lane(),
                           TTurnStep([pool, weak = std::weak_ptr<TSessionBase>(shared_from_this())] {
                             CloseOnPool(*pool, weak);
                           }));
      return;
    }
    beast::error_code ignored;
    Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  TServerState& state_;
  Stream stream_;
  Clock::time_point acceptedAt_;
  Clock::time_point headDue_;   // the header block of the next request
  Clock::time_point bodyFrom_;  // the body's time counts from here
  // Since when the connection is idle (no byte of a request yet), or its
  // request began and the bytes received before it (Progress).
  Clock::time_point idleSince_;
  Clock::time_point requestFrom_;
  uint64_t requestBase_ = 0;
  bool requestBegun_ = false;
  bool answered_ = false;  // an answer was written on the connection
  // Of the answer being written: the bytes the client had taken when last
  // looked at, and when that changed (or the answer began); when it began
  // and the bytes sent before it.
  uint64_t taken_ = 0;
  Clock::time_point takenAt_;
  Clock::time_point answerFrom_;
  uint64_t answerBase_ = 0;
  bool handshaking_ = false;  // TLS: its handshake on the pool
  std::weak_ptr<TPoolHandshake> handshake_;  // while on the pool
  net::ip::tcp protocol_ = net::ip::tcp::v6();  // of the socket, for its descriptor's moves
  // The deadline of a drain.
  std::optional<net::steady_timer> timer_;
  beast::flat_buffer buffer_;
  THttpReading reading_;        // the request being read
  std::string target_;          // the request's target, the base path cut off
  size_t drained_ = 0;
  bool keepAlive_ = false;
  bool head_ = false;
  bool expectContinue_ = false;
  bool overLimit_ = false;   // the declared body is over the limit
  bool withWorker_ = false;  // the worker holds the request or its head
  bool unread_ = false;      // some of the body is left unread
  bool writing_ = false;
  bool closeAfterWrite_ = false;
  bool closed_ = false;
  // A timeout now means a header block, body or answer behind its time, not
  // a connection idle between requests.
  bool slowOnTimeout_ = false;
};

}  // namespace

void StartSession(TServerState& state, net::ip::tcp::socket socket, bool secure,
                  const std::string& address, const std::string& shareKey, bool trial) {
  if (state.Options.SendBuffer > 0) {
    boost::system::error_code ignored;
    socket.set_option(net::socket_base::send_buffer_size(static_cast<int>(state.Options.SendBuffer)),
                      ignored);
  }
  std::shared_ptr<TSessionBase> session;
  if (secure) {
    session = std::make_shared<TSession<true>>(state, std::move(socket));
  } else {
    session = std::make_shared<TSession<false>>(state, std::move(socket));
  }
  session->Address = address;
  session->ShareKey = shareKey;
  session->OnTrial = trial;
  state.Added(session);
  session->Run();
}

}  // namespace trelvik::http_detail
