#include "platform/http/http_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/argument_error.h"
#include "platform/http/client_address.h"
#include "platform/http/http_server_impl.h"
#include "platform/http/tls_certificate.h"
#include "platform/text.h"

namespace trelvik {

namespace net = boost::asio;

namespace {

constexpr auto kFirstAcceptPause = std::chrono::milliseconds(10);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(1000);

// The 503 written to a connection over a limit, with the headers every
// answer carries.
std::string BusyAnswer(const THttpServerHeaders& answerHeaders) {
  std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n";
  for (const auto& [name, value] : answerHeaders) answer += name + ": " + value + "\r\n";
  return answer + "Content-Length: 19\r\nConnection: close\r\n\r\nService Unavailable";
}

// The connections the process's descriptors allow for: the soft limit is
// raised towards kHttpFileLimit (as far as the hard limit lets it) when
// lower, and the cap leaves kHttpReservedFiles of it to the rest.
size_t ConnectionCapFor(size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kHttpFileLimit) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kHttpFileLimit
                                                      : std::min<rlim_t>(kHttpFileLimit, limit.rlim_max);
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const size_t usable = limit.rlim_cur > kHttpReservedFiles * 2
                            ? static_cast<size_t>(limit.rlim_cur) - kHttpReservedFiles
                            : static_cast<size_t>(limit.rlim_cur) / 2;
  return std::max<size_t>(1, std::min(wanted, usable));
}

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

using tcp = net::ip::tcp;
using http_detail::Clock;
using http_detail::TServerState;

namespace http_detail {

void TServerState::Enqueue(std::shared_ptr<TSessionBase> session, THttpServerRequest request,
                           bool headOnly) {
  {
    std::lock_guard lock(QueueMutex);
    if (Stopping) return;
    request.Id = headOnly ? 0 : ++RequestIds;
    TJob job;
    job.Session = std::move(session);
    job.Request = std::move(request);
    job.HeadOnly = headOnly;
    KeyOf(job);
    auto& queue = Queues[job.Key];
    if (queue.empty()) TurnsOf(job).push_back(job.Key);
    queue.push_back(std::move(job));
    ++Queued;
  }
  QueueChanged.notify_one();
}

void TServerState::KeyOf(TJob& job) {
  if (!job.Key.empty()) return;
  job.Working = job.Session->Working;
  job.Key = job.Session->TurnKey.empty() ? job.Session->ShareKey : job.Session->TurnKey;
}

void TServerState::PushFront(TJob job) {
  KeyOf(job);
  auto& queue = Queues[job.Key];
  if (queue.empty()) TurnsOf(job).push_back(job.Key);
  queue.push_front(std::move(job));
  ++Queued;
}

void TServerState::PutBack(TJob job) {
  {
    std::lock_guard lock(QueueMutex);
    if (Stopping) return;
    PushFront(std::move(job));
  }
  QueueChanged.notify_one();
}

bool TServerState::SetAside(TJob& job, Clock::time_point retryAt) {
  if (Stopping) return false;
  // A Wake that came while the handler had the request was meant for it too.
  if (job.Wakes != Wakes) retryAt = Clock::time_point::min();
  const uint64_t id = job.Request.Id;
  Aside.insert_or_assign(id, TAside{std::move(job), retryAt});
  return true;
}

void TServerState::ClassifyAgain(TJob& job) const {
  if (!Options.ClientOf || job.HeadOnly || !job.Session) return;
  THttpClientClass client;
  try {
    client = Options.ClientOf(job.Request);
  } catch (...) {
    client = {};
  }
  job.Working = client.Working;
  job.Key = client.Working ? WorkingTurnKey(job.Session->ShareKey, client.Device)
                           : job.Session->ShareKey;
}

void TServerState::WakeAside() {
  ++Wakes;
  for (auto& [id, aside] : Aside) aside.RetryAt = Clock::time_point::min();
}

Clock::time_point TServerState::PromoteDue(Clock::time_point now) {
  // Newest first to the front, so that a client's oldest ends up first.
  auto next = Clock::time_point::max();
  for (auto it = Aside.end(); it != Aside.begin();) {
    --it;
    if (it->second.RetryAt > now) {
      next = std::min(next, it->second.RetryAt);
      continue;
    }
    it->second.Job.Returning = true;
    PushFront(std::move(it->second.Job));
    it = Aside.erase(it);
  }
  return next;
}

bool TServerState::TakeJob(TJob& job, Clock::time_point until) {
  std::unique_lock lock(QueueMutex);
  for (;;) {
    if (Stopping) return false;
    const auto now = Clock::now();
    const auto next = std::min(PromoteDue(now), until);
    if (!Turns.empty() || !WorkingTurns.empty() || !ReturningTurns.empty()) break;
    if (now >= until) return false;
    if (next == Clock::time_point::max())
      QueueChanged.wait(lock);
    else
      QueueChanged.wait_until(lock, next);
  }
  // Terminals at work as one weigh kAdmissionWorkingWeight against the
  // strangers' 1: while both wait, a stranger after every that many turns
  // of theirs.
  const bool anyWorking = !WorkingTurns.empty() || !ReturningTurns.empty();
  const bool working = anyWorking && (Turns.empty() || WorkingRun < kAdmissionWorkingWeight);
  WorkingRun = working ? WorkingRun + 1 : 0;
  // Among terminals, requests coming back and new ones in turn.
  const bool returning =
      working && !ReturningTurns.empty() && (WorkingTurns.empty() || !ReturnedLast);
  if (working) ReturnedLast = returning;
  std::deque<std::string>& turns = !working ? Turns : returning ? ReturningTurns : WorkingTurns;
  // The client whose turn it is gives one job and, with more, waits for
  // its next turn behind the others.
  const std::string client = std::move(turns.front());
  turns.pop_front();
  auto queue = Queues.find(client);
  job = std::move(queue->second.front());
  queue->second.pop_front();
  --Queued;
  if (queue->second.empty()) {
    Queues.erase(queue);
  } else {
    TurnsOf(queue->second.front()).push_back(client);
  }
  job.Returning = false;
  job.Wakes = Wakes;
  return true;
}

std::vector<TServerState::TJob> TServerState::DropJobs() {
  std::vector<TJob> dropped;
  std::lock_guard lock(QueueMutex);
  Stopping = true;
  for (auto& [client, queue] : Queues)
    for (TJob& job : queue) dropped.push_back(std::move(job));
  for (auto& [id, aside] : Aside) dropped.push_back(std::move(aside.Job));
  Queues.clear();
  Turns.clear();
  WorkingTurns.clear();
  ReturningTurns.clear();
  WorkingRun = 0;
  ReturnedLast = false;
  Aside.clear();
  Queued = 0;
  return dropped;
}

size_t TServerState::QueuedJobs() const {
  std::lock_guard lock(QueueMutex);
  return Queued;
}

bool TServerState::MapTarget(const std::string& target, std::string& mapped) const {
  std::string rest = target;
  // An absolute-form target ("http://host:port/x") is read from its path.
  if (rest.empty() || rest.front() != '/') {
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
      size_t slash = rest.find('/', scheme + 3);
      rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
  }
  size_t query = rest.find('?');
  std::string path = rest.substr(0, query);
  std::string tail = query == std::string::npos ? "" : rest.substr(query);
  bool anyRoot = false;
  for (const std::string& base : BasePaths) {
    if (base.empty() || base == "/") {
      anyRoot = true;
      continue;
    }
    std::string stripped;
    if (StripBasePath(path, base, stripped)) {
      mapped = stripped + tail;
      return true;
    }
  }
  if (!anyRoot) return false;
  mapped = (path.empty() ? "/" : path) + tail;
  return true;
}

void TServerState::Tell(THttpRefusalKind kind, const std::string& address) const {
  if (!Options.OnRefusal) return;
  try {
    Options.OnRefusal(THttpRefusal{kind, address});
  } catch (...) {
  }
}

bool TServerState::TakePool(TSessionBase* session, size_t bytes) {
  if (bytes > Options.BodyPool) return false;
  if (session->Pooled == 0)
    session->PoolClient = session->Working && !session->TurnKey.empty() ? session->TurnKey
                                                                        : session->ShareKey;
  // A terminal at work's body is counted under its device.
  auto weightOf = [](const TSessionBase* s) {
    return s->PoolClient == s->ShareKey ? 1 : kAdmissionWorkingWeight;
  };
  auto heldBy = [&](const std::string& client) {
    auto held = PoolHeld.find(client);
    return held == PoolHeld.end() ? size_t{0} : held->second;
  };
  const TAdmissionClaim asking{heldBy(session->PoolClient) + bytes, weightOf(session)};
  while (PoolUsed.load() > Options.BodyPool - bytes) {
    TSessionBase* victim = nullptr;
    TAdmissionClaim most;
    for (TSessionBase* holder : PoolHolders) {
      // A body read whole is the worker's.
      const TProgress progress = holder->Progress();
      if (holder == session || progress.Kind != TProgress::TKind::pkMoving) continue;
      const TAdmissionClaim claim{heldBy(holder->PoolClient), weightOf(holder),
                                  progress.ReceivedAt, holder->Serial};
      if (!victim || GivesWayBefore(claim, most)) {
        victim = holder;
        most = claim;
      }
    }
    if (!victim || !HoldsMore(most, asking)) return false;
    ++ClosedForShares;
    Tell(THttpRefusalKind::hrkClosedForShare, victim->Address);
    victim->Evict();
    GivePool(victim);
  }
  PoolUsed.store(PoolUsed.load() + bytes);
  session->Pooled += bytes;
  PoolHeld[session->PoolClient] += bytes;
  PoolHolders.insert(session);
  return true;
}

void TServerState::GivePool(TSessionBase* session) {
  if (session->Pooled == 0) return;
  PoolUsed.fetch_sub(session->Pooled);
  auto held = PoolHeld.find(session->PoolClient);
  if (held != PoolHeld.end() && (held->second -= session->Pooled) == 0) PoolHeld.erase(held);
  session->Pooled = 0;
  PoolHolders.erase(session);
}

THttpServerResponse PlainAnswer(int status, const char* reason) {
  THttpServerResponse answer;
  answer.Status = status;
  answer.Reason = reason;
  answer.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.Body = reason;
  return answer;
}

}  // namespace http_detail

std::string RemoteAddressText(const std::string& text) {
  boost::system::error_code ec;
  net::ip::address address = net::ip::make_address(text, ec);
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    return Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  auto bytes = address.to_v6().to_bytes();
  std::string result;
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) result += ':';
    result += Format("%x", (bytes[i] << 8) | bytes[i + 1]);
  }
  return result;
}

bool StripBasePath(const std::string& path, const std::string& basePath, std::string& rest) {
  if (basePath.empty() || basePath == "/") {
    rest = path.empty() ? "/" : path;
    return true;
  }
  if (!StartsWithAscii(path, basePath)) return false;
  std::string after = path.substr(basePath.size());
  if (!after.empty() && after.front() != '/') return false;
  rest = after.empty() ? "/" : after;
  return true;
}

class THttpServer::Impl {
 public:
  Impl(const THttpServerOptions& options, const THttpServerHandler& handler,
       const std::vector<THttpUrlPrefix>& prefixes)
      : state_(options, handler), prefixes_(prefixes) {
    for (const auto& prefix : prefixes) state_.BasePaths.push_back(prefix.BasePath);
  }
  ~Impl() { Stop(); }

  void Start();
  void Stop();
  bool Active() const { return ioThread_.joinable(); }
  uint16_t BoundPort(size_t index) const {
    return index < ports_.size() ? ports_[index] : 0;
  }
  size_t Pending() const { return state_.QueuedJobs(); }
  void Wake() {
    {
      std::lock_guard lock(state_.QueueMutex);
      state_.WakeAside();
    }
    state_.QueueChanged.notify_all();
  }
  THttpServerLoad Load() const {
    THttpServerLoad load;
    {
      std::lock_guard lock(state_.CountMutex);
      load.Connections = state_.SessionCount;
      load.Handshakes = state_.PoolHandshakes;
    }
    load.ConnectionCap = Active() ? state_.ConnectionCap : 0;
    load.PooledBodyBytes = state_.PoolUsed.load();
    load.RefusedConnections = state_.Refused.load();
    load.ClosedForShares = state_.ClosedForShares.load();
    load.ClosedAsSlow = state_.ClosedAsSlow.load();
    load.AcceptErrors = state_.AcceptErrors.load();
    {
      std::lock_guard lock(state_.QueueMutex);
      load.SetAside = state_.Aside.size();
    }
    return load;
  }

 private:
  void Listen(const THttpUrlPrefix& prefix);
  void Accept(size_t index);
  // Takes a new connection in, makes room for it, or refuses it.
  void Admit(tcp::socket socket, bool secure);
  // Answers a connection beyond a limit and closes it.
  void Refuse(tcp::socket socket, bool secure, THttpRefusalKind kind, const std::string& address);
  void WorkerLoop();
  // Looks at the answers being written every kHttpSamplePeriod.
  void Sample();
  // Stops the handshake pool's threads once no handshake is on it.
  void StopPool();
  void Release();

  TServerState state_;
  const std::vector<THttpUrlPrefix>& prefixes_;
  std::unique_ptr<net::io_context> io_;
  std::unique_ptr<net::io_context> pool_;  // the TLS handshakes' reactor
  std::unique_ptr<http_detail::THandshakeTurns> turns_;  // and their steps' turns
  std::unique_ptr<net::ssl::context> tls_;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
  // Per acceptor: the pause after a failed accept and its timer.
  std::vector<std::unique_ptr<net::steady_timer>> pauseTimers_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::unique_ptr<net::steady_timer> sampleTimer_;
  std::vector<uint16_t> ports_;
  std::string busyAnswer_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> poolWork_;
  std::thread ioThread_;
  std::vector<std::thread> poolThreads_;
  std::thread worker_;
};

void THttpServer::Impl::Start() {
  if (Active()) return;
  try {
    io_ = std::make_unique<net::io_context>(1);
    state_.Io = io_.get();
    bool secure = false;
    for (const auto& prefix : prefixes_) secure = secure || prefix.Secure;
    if (secure) {
      tls_ = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
      tls_->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                        net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
      // TLS 1.2 only with forward-secret key exchange and AEAD ciphers; the
      // TLS 1.3 suites are OpenSSL's own.
      SSL_CTX_set_options(tls_->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
      if (SSL_CTX_set_cipher_list(tls_->native_handle(), kTls12Ciphers) != 1)
        throw EHttpServerError("Nie można ustawić szyfrów TLS serwera HTTPS.");
      LoadServerCertificate(tls_->native_handle(), state_.Options.CertificateFolder,
                            state_.Options.CertificateThumbprint);
      state_.Tls = tls_.get();
    }
    for (const auto& prefix : prefixes_) Listen(prefix);
  } catch (...) {
    Release();
    throw;
  }
  state_.ConnectionCap = ConnectionCapFor(std::max<size_t>(1, state_.Options.MaxConnections));
  state_.TrialPlaces = std::min(kHttpReservedFiles / 4, state_.ConnectionCap / 8);
  state_.Trials = 0;
  state_.TrialSessions.clear();
  busyAnswer_ = BusyAnswer(state_.Options.AnswerHeaders);
  state_.PoolUsed = 0;
  state_.PoolHeld.clear();
  state_.PoolHolders.clear();
  state_.Refused = 0;
  state_.ClosedForShares = 0;
  state_.ClosedAsSlow = 0;
  state_.AcceptErrors = 0;
  state_.Admitted = 0;
  for (size_t i = 0; i < acceptors_.size(); ++i) {
    pauseTimers_.push_back(std::make_unique<net::steady_timer>(*io_));
    pauses_.push_back(kFirstAcceptPause);
  }
  for (size_t i = 0; i < acceptors_.size(); ++i) Accept(i);
  sampleTimer_ = std::make_unique<net::steady_timer>(*io_);
  Sample();
  {
    std::lock_guard lock(state_.QueueMutex);
    state_.Stopping = false;
    state_.RequestIds = 0;
    state_.Wakes = 0;
  }
  if (state_.Tls != nullptr) {
    // The reactor of the handshakes' sockets, run by the pool's threads,
    // which take the steps its handlers make ready by the turns' rule.
    const size_t threads = std::max<size_t>(1, state_.Options.HandshakeThreads);
    pool_ = std::make_unique<net::io_context>(static_cast<int>(threads));
    turns_ = std::make_unique<http_detail::THandshakeTurns>(*pool_);
    state_.Pool = pool_.get();
    state_.HandshakeTurns = turns_.get();
    poolWork_.emplace(pool_->get_executor());
    for (size_t i = 0; i < threads; ++i) poolThreads_.emplace_back([this] { turns_->Run(); });
  }
  work_.emplace(io_->get_executor());
  ioThread_ = std::thread([this] { io_->run(); });
  worker_ = std::thread([this] { WorkerLoop(); });
}

void THttpServer::Impl::Listen(const THttpUrlPrefix& prefix) {
  auto fail = [&](int code) {
    throw EHttpServerError(Format("Nie można nasłuchiwać na adresie %s: %s", prefix.Text,
                                  HttpServerErrorText(code)),
                           code);
  };
  tcp::endpoint endpoint;
  if (prefix.AnyAddress) {
    endpoint = tcp::endpoint(tcp::v6(), prefix.Port);
  } else if (SameTextAscii(prefix.Host, "localhost")) {
    endpoint = tcp::endpoint(net::ip::address_v4::loopback(), prefix.Port);
  } else {
    boost::system::error_code ec;
    net::ip::address address = net::ip::make_address(prefix.Host, ec);
    // A host name is what clients write; the server listens everywhere.
    endpoint = ec ? tcp::endpoint(tcp::v6(), prefix.Port) : tcp::endpoint(address, prefix.Port);
  }
  auto acceptor = std::make_unique<tcp::acceptor>(*io_);
  boost::system::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (ec && endpoint.protocol() == tcp::v6() && endpoint.address().is_unspecified()) {
    // No IPv6 on this machine: every IPv4 address.
    endpoint = tcp::endpoint(tcp::v4(), prefix.Port);
    acceptor->open(endpoint.protocol(), ec);
  }
  if (ec) fail(ec.value());
  if (endpoint.protocol() == tcp::v6() && endpoint.address().is_unspecified())
    acceptor->set_option(net::ip::v6_only(false), ec);
  acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor->bind(endpoint, ec);
  if (ec) fail(ec.value());
  acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) fail(ec.value());
  ports_.push_back(acceptor->local_endpoint(ec).port());
  acceptors_.push_back(std::move(acceptor));
}

void THttpServer::Impl::Accept(size_t index) {
  acceptors_[index]->async_accept([this, index](boost::system::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptors_[index]->is_open()) return;
    if (ec) {
      // Out of descriptors, or the like: trying again at once would spin.
      ++state_.AcceptErrors;
      pauseTimers_[index]->expires_after(pauses_[index]);
      pauses_[index] = std::min(pauses_[index] * 2, kLongestAcceptPause);
      pauseTimers_[index]->async_wait([this, index](boost::system::error_code waited) {
        if (!waited && acceptors_[index]->is_open()) Accept(index);
      });
      return;
    }
    pauses_[index] = kFirstAcceptPause;
    Admit(std::move(socket), prefixes_[index].Secure);
    Accept(index);
  });
}

void THttpServer::Impl::Sample() {
  sampleTimer_->expires_after(http_detail::kHttpSamplePeriod);
  sampleTimer_->async_wait([this](boost::system::error_code ec) {
    if (ec || !sampleTimer_) return;
    state_.SampleWriters(Clock::now());
    Sample();
  });
}

void THttpServer::Impl::Admit(tcp::socket socket, bool secure) {
  boost::system::error_code peerError;
  const tcp::endpoint peer = socket.remote_endpoint(peerError);
  const std::string address = peerError ? "" : RemoteAddressText(peer.address().to_string());
  const std::string shareKey = ClientShareKey(address);
  const size_t perClient = state_.Options.MaxConnectionsPerAddress;
  if (perClient != 0 && state_.HeldBy(shareKey) >= perClient)
    return Refuse(std::move(socket), secure, THttpRefusalKind::hrkAddressLimit, address);
  if (state_.Open >= state_.ConnectionCap) {
    // A new connection is a stranger until its head is read.
    http_detail::TSessionBase* victim = state_.GiveWay(shareKey, false, Clock::now());
    const bool trial = victim == nullptr;
    if (trial && state_.Trials >= state_.TrialPlaces) {
      // Nothing gives way to a stranger: let in beyond the cap until its
      // head shows whether it is a terminal at work, which always has a
      // place; with every place beyond the cap taken, one of those gives way.
      victim = state_.TrialGivingWay();
      if (victim == nullptr)
        return Refuse(std::move(socket), secure, THttpRefusalKind::hrkCap, address);
    }
    if (victim != nullptr) state_.GiveUp(victim, Clock::now());
    return http_detail::StartSession(state_, std::move(socket), secure, address, shareKey, trial);
  }
  http_detail::StartSession(state_, std::move(socket), secure, address, shareKey, false);
}

void THttpServer::Impl::Refuse(tcp::socket socket, bool secure, THttpRefusalKind kind,
                               const std::string& address) {
  ++state_.Refused;
  state_.Tell(kind, address);
  boost::system::error_code ignored;
  if (!secure) {
    // One try without waiting; a client that cannot take it just sees the close.
    ::send(socket.native_handle(), busyAnswer_.data(), busyAnswer_.size(),
           MSG_DONTWAIT | MSG_NOSIGNAL);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
  socket.close(ignored);
}

void THttpServer::Impl::WorkerLoop() {
  for (;;) {
    TServerState::TJob job;
    if (!state_.TakeJob(job)) return;
    std::optional<THttpServerResponse> answer;
    bool close = false;
    try {
      answer = job.HeadOnly ? state_.Options.HeadCheck(job.Request) : state_.Handler(job.Request);
    } catch (...) {
      answer = http_detail::PlainAnswer(500, "Internal Server Error");
      close = true;
    }
    if (!job.HeadOnly && answer->Later) {
      // Nothing is written: the request comes back to the handler later,
      // in the turns of its client as it stands now.
      state_.ClassifyAgain(job);
      {
        std::lock_guard lock(state_.QueueMutex);
        if (state_.SetAside(job, answer->RetryAt)) continue;
      }
      // Stopping: dropped on the I/O thread, as the queued ones are.
      net::post(*io_, [session = std::move(job.Session)] {});
      continue;
    }
    net::post(*io_, [session = std::move(job.Session), answer = std::move(answer), close,
                     head = job.HeadOnly]() mutable {
      if (head) return session->HeadChecked(std::move(answer));
      session->Answer(std::move(*answer), close);
    });
  }
}

void THttpServer::Impl::Stop() {
  if (!Active()) return;
  net::post(*io_, [this] {
    boost::system::error_code ignored;
    for (auto& acceptor : acceptors_) acceptor->close(ignored);
    for (auto& timer : pauseTimers_) timer->cancel();
    if (sampleTimer_) sampleTimer_->cancel();
  });
  // The requests still queued are dropped on the I/O thread, where their
  // connections' objects may go (they share its tables).
  auto dropped = std::make_shared<std::vector<TServerState::TJob>>(state_.DropJobs());
  net::post(*io_, [dropped = std::move(dropped)] { dropped->clear(); });
  state_.QueueChanged.notify_all();
  worker_.join();
  // The worker's last answer was posted before this, so it is written first.
  net::post(*io_, [this] {
    for (auto& [raw, weak] : state_.Sessions) {
      if (auto session = weak.lock()) session->Shutdown();
    }
  });
  {
    std::unique_lock lock(state_.CountMutex);
    state_.CountChanged.wait_for(lock, std::chrono::seconds(2),
                                 [&] { return state_.SessionCount == 0; });
  }
  StopPool();
  work_.reset();
  io_->stop();
  ioThread_.join();
  Release();
}

void THttpServer::Impl::StopPool() {
  if (!pool_) return;
  // Every handshake on the pool was closed by the shutdown above and ends at
  // once; until it has, its operations hold both the pool's objects and the
  // I/O thread's, which could not be freed one after the other.
  {
    std::unique_lock lock(state_.CountMutex);
    state_.CountChanged.wait(lock, [&] { return state_.PoolHandshakes == 0; });
  }
  turns_->Stop();
  poolWork_.reset();
  pool_->stop();
  for (std::thread& thread : poolThreads_) thread.join();
  poolThreads_.clear();
}

void THttpServer::Impl::Release() {
  pauseTimers_.clear();
  sampleTimer_.reset();
  pauses_.clear();
  acceptors_.clear();
  ports_.clear();
  // Frees the handlers still pending, and the sessions with them: the
  // pool's first, whose sessions' sockets and timers belong to the I/O
  // context (the steps not run first).
  turns_.reset();
  pool_.reset();
  io_.reset();
  state_.Sessions.clear();
  state_.Shares.clear();
  state_.WorkingClients = 0;
  state_.Open = 0;
  state_.Trials = 0;
  state_.TrialSessions.clear();
  state_.Spent.clear();
  state_.SpentOf.clear();
  state_.Writers.clear();
  state_.PoolHandshakes = 0;
  state_.Io = nullptr;
  state_.Pool = nullptr;
  state_.HandshakeTurns = nullptr;
  state_.Tls = nullptr;
  tls_.reset();
}

THttpServer::THttpServer(THttpServerOptions options, THttpServerHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  if (options_.Prefixes.empty())
    throw EArgumentException("Serwer HTTP WMS wymaga co najmniej jednego adresu.");
  if (!handler_) throw EArgumentNilException("Serwer HTTP WMS wymaga obsługi żądań.");
  for (const auto& prefix : options_.Prefixes) prefixes_.push_back(ParseUrlPrefix(prefix));
  impl_ = std::make_unique<Impl>(options_, handler_, prefixes_);
}

THttpServer::~THttpServer() { Stop(); }

void THttpServer::Start() { impl_->Start(); }
void THttpServer::Stop() {
  if (impl_) impl_->Stop();
}
bool THttpServer::Active() const { return impl_->Active(); }
uint16_t THttpServer::BoundPort(size_t index) const { return impl_->BoundPort(index); }
size_t THttpServer::PendingRequests() const { return impl_->Pending(); }
THttpServerLoad THttpServer::Load() const { return impl_->Load(); }
void THttpServer::Wake() { impl_->Wake(); }

}  // namespace trelvik
