// One connection of THttpServer: reading requests, handing them to the
// worker, writing answers, on the I/O thread.
//
// A session alternates between reading one request and writing its answer;
// it reads the next request only after the answer is out, so at most one of
// its requests is with the worker at a time and answers leave in order.
//
// A session has a request in progress from the moment its header block is
// complete (or the server answers a block it cannot parse) until the answer
// is written; before that, and while it throws away the rest of a body after
// the answer, the server may close it to make room for another client's
// share (Evictable).
//
// Deadlines of one request: its header block is due HeadTimeout after the
// connection was accepted or its previous answer went out (a TLS handshake
// counts against it); waiting for its first byte also ends after IdleTimeout;
// from the first byte the whole request, body included, is due after
// RequestTimeout.
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/http/http_server_impl.h"
#include "platform/text.h"

namespace trelvik::http_detail {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr size_t kBodyPiece = 16384;
// What a connection reads while waiting for the first byte of a request.
constexpr size_t kFirstRead = 1024;
// After an answer to a request whose body was cut short, at most this much
// of the rest is read and thrown away so that the client sees the answer
// instead of a reset connection.
constexpr size_t kDrainLimit = 8 * 1024 * 1024;

bool IsParseError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

template <bool kSecure>
class TSession : public TSessionBase {
 public:
  using Stream =
      std::conditional_t<kSecure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  TSession(TServerState& state, net::ip::tcp::socket socket)
      : state_(state), stream_(MakeStream(state, std::move(socket))) {}
  ~TSession() override {
    state_.GivePool(pooled_);
    state_.Removed(this);
  }

  bool Evictable() const override { return !closed_ && !inRequest_; }

  void Run() override {
    headDue_ = Clock::now() + state_.Options.HeadTimeout;
    if constexpr (kSecure) {
      Lowest().expires_at(std::min(Clock::now() + state_.Options.IdleTimeout, headDue_));
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = Self()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->ReadHeader();
                              });
    } else {
      ReadHeader();
    }
  }

  void Answer(THttpServerResponse answer, bool close) override {
    // The request is answered: its body's share of the pool goes back.
    state_.GivePool(pooled_);
    pooled_ = 0;
    if (closed_) return;
    inRequest_ = true;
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
    Lowest().expires_after(state_.Options.IdleTimeout);
    http::async_write(stream_, *response,
                      [self = Self(), response](beast::error_code ec, size_t) {
                        self->writing_ = false;
                        if (ec) return self->Close();
                        if (self->closeAfterWrite_ || !self->keepAlive_) {
                          if (self->truncated_) return self->Drain();
                          return self->Close();
                        }
                        self->headDue_ = Clock::now() + self->state_.Options.HeadTimeout;
                        self->ReadHeader();
                      });
  }

  void Shutdown() override {
    if (writing_) {
      closeAfterWrite_ = true;
      truncated_ = false;
    } else {
      Close();
    }
  }

 private:
  static void AddMissing(http::response<http::string_body>& response,
                         const THttpServerHeaders& headers) {
    for (const auto& [name, value] : headers)
      if (response.find(name) == response.end()) response.insert(name, value);
  }

  static Stream MakeStream(TServerState& state, net::ip::tcp::socket socket) {
    if constexpr (kSecure) {
      return Stream(beast::tcp_stream(std::move(socket)), *state.Tls);
    } else {
      return Stream(std::move(socket));
    }
  }
  using Clock = std::chrono::steady_clock;
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  std::shared_ptr<TSession> Self() {
    return std::static_pointer_cast<TSession>(shared_from_this());
  }

  // Waits (up to the idle time, and no later than the header block is due)
  // for the first byte of the next request, unless the buffer holds some
  // already.
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.Options.HeaderLimit));
    // The gathering below enforces the limit. (Not boost::none: this Beast
    // compares a length against an empty limit as "too long".)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_.clear();
    std::vector<char>().swap(piece_);
    truncated_ = false;
    head_ = false;
    inRequest_ = false;
    if (buffer_.size() > 0) return ReadRequest();
    buffer_.shrink_to_fit();
    Lowest().expires_at(std::min(Clock::now() + state_.Options.IdleTimeout, headDue_));
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = Self()](beast::error_code ec, size_t n) {
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->ReadRequest();
                            });
  }

  // The rest of the request, headers and body, within one deadline; the
  // header block within its own as well.
  void ReadRequest() {
    requestDue_ = Clock::now() + state_.Options.RequestTimeout;
    Lowest().expires_at(std::min(requestDue_, headDue_));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = Self()](beast::error_code ec, size_t) {
                              self->OnHeader(ec);
                            });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Fail(ec);
    inRequest_ = true;
    Lowest().expires_at(requestDue_);
    const auto& request = parser_->get();
    // Only a body whose last coding is "chunked" has a known end; any other
    // Transfer-Encoding would leave its body to be read as the next request.
    if (request.find(http::field::transfer_encoding) != request.end() && !parser_->chunked()) {
      keepAlive_ = false;
      return Answer(PlainAnswer(400, "Bad Request"), true);
    }
    keepAlive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    auto expect = request[http::field::expect];
    bool fits = !parser_->content_length() || *parser_->content_length() <= state_.Options.BodyLimit;
    if (!parser_->is_done() && fits && SameTextAscii(std::string(expect), "100-continue")) {
      auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *interim,
                        [self = Self(), interim](beast::error_code ec2, size_t) {
                          if (ec2) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return Complete();
    size_t room = state_.Options.BodyLimit + 1 - body_.size();
    size_t piece = std::min(kBodyPiece, room);
    // A declared length bounds the piece, so the pool is asked for no more.
    if (auto left = parser_->content_length_remaining(); left && *left > 0 && *left < piece)
      piece = static_cast<size_t>(*left);
    // Beyond the connection's own part, the body grows from the pool.
    const size_t wanted = body_.size() + piece;
    if (wanted > kHttpOwnBody + pooled_) {
      const size_t more = wanted - kHttpOwnBody - pooled_;
      if (!state_.TakePool(more)) {
        truncated_ = true;
        keepAlive_ = false;
        return Answer(PlainAnswer(503, "Service Unavailable"), true);
      }
      pooled_ += more;
    }
    piece_.resize(piece);
    auto& body = parser_->get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    body.more = true;
    // The request's deadline set in ReadRequest holds for every piece.
    http::async_read(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      self->OnBody(ec);
    });
  }

  void OnBody(beast::error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return Fail(ec);
    body_.append(piece_.data(), piece_.size() - parser_->get().body().size);
    if (body_.size() > state_.Options.BodyLimit) {
      truncated_ = !parser_->is_done();
      return Complete();
    }
    ReadBody();
  }

  void Complete() {
    const auto& message = parser_->get();
    THttpServerRequest request;
    request.Method = std::string(message.method_string());
    if (!state_.MapTarget(std::string(message.target()), request.Target)) {
      return Answer(PlainAnswer(404, "Not Found"), true);
    }
    for (const auto& field : message)
      request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.Body = std::move(body_);
    body_.clear();
    request.BodyTruncated = request.Body.size() > state_.Options.BodyLimit;
    request.RemoteAddress = Address;
    request.Secure = kSecure;
    if (truncated_) keepAlive_ = false;
    Lowest().expires_never();  // the worker may take its time
    state_.Enqueue(shared_from_this(), std::move(request));
  }

  void Fail(beast::error_code ec) {
    if (IsParseError(ec)) {
      return Answer(PlainAnswer(400, "Bad Request"), true);
    }
    Close();
  }

  // Reads what is left of an over-long body, up to kDrainLimit, then closes.
  void Drain() {
    inRequest_ = false;  // answered: only the rest of its body is thrown away
    if constexpr (!kSecure) {
      beast::error_code ignored;
      Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
    Lowest().expires_after(state_.Options.IdleTimeout);
    DrainSome();
  }
  void DrainSome() {
    piece_.resize(kBodyPiece);
    stream_.async_read_some(net::buffer(piece_), [self = Self()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainLimit) return self->Close();
      self->DrainSome();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    state_.Closed(this);
    beast::error_code ignored;
    Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  TServerState& state_;
  Stream stream_;
  Clock::time_point headDue_;     // the header block of the next request
  Clock::time_point requestDue_;  // the whole request read now
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::vector<char> piece_;
  std::string body_;
  size_t pooled_ = 0;  // bytes of the shared body pool this request holds
  size_t drained_ = 0;
  bool keepAlive_ = false;
  bool head_ = false;
  bool inRequest_ = false;  // from a complete header block to its answer written
  bool truncated_ = false;
  bool writing_ = false;
  bool closeAfterWrite_ = false;
  bool closed_ = false;
};

}  // namespace

void StartSession(TServerState& state, net::ip::tcp::socket socket, bool secure,
                  const std::string& address, const std::string& shareKey) {
  std::shared_ptr<TSessionBase> session;
  if (secure) {
    session = std::make_shared<TSession<true>>(state, std::move(socket));
  } else {
    session = std::make_shared<TSession<false>>(state, std::move(socket));
  }
  session->Address = address;
  session->ShareKey = shareKey;
  state.Added(session);
  session->Run();
}

}  // namespace trelvik::http_detail
