/*
 * Drives a server over a plain loopback socket, so a test controls the exact bytes sent and sees
 * the exact bytes returned. The constructor connects, Send writes, and the reading methods all run
 * through Receive, differing only in the callback that decides when to stop. Receive also records
 * a close by the peer, which Closed reports. TRefusals collects refusals under a mutex, so the
 * handler and the test may run on different threads. SizeAnswer and Exchange form a pair: one
 * builds the body the other looks for.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelvik::testing {

TRawClient::TRawClient(uint16_t port, const char* source, int window)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (window > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    // The port stays 0, so the system picks a free one; a failed bind leaves the client
    // unconnected.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ =
      fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TRawClient::~TRawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TRawClient::Send(const std::string& bytes) {
  // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the test
  // process.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::string TRawClient::ReadAll(std::chrono::milliseconds wait) {
  std::string all;
  Receive(wait, [&](std::string_view piece) {
    all.append(piece);
    return true;
  });
  return all;
}

std::string TRawClient::ReadUntil(const std::string& text, std::chrono::milliseconds wait) {
  std::string all;
  Receive(wait, [&](std::string_view piece) {
    all.append(piece);
    // Searches everything gathered so far, since the text may be split between two pieces; bytes
    // after it can be returned too.
    return all.find(text) == std::string::npos;
  });
  return all;
}

size_t TRawClient::Take(size_t bytes, std::chrono::milliseconds wait) {
  size_t taken = 0;
  Receive(wait, [&](std::string_view piece) {
    // Whole pieces are counted, so the result can exceed `bytes`: asked for 1, it may return
    // 65536.
    taken += piece.size();
    return taken < bytes;
  });
  return taken;
}

bool TRawClient::Closed(std::chrono::milliseconds wait) {
  // A close shows only after the data queued before it has been read, so that data is dropped
  // here.
  ReadAll(wait);
  return closed_;
}

void TRawClient::Receive(std::chrono::milliseconds wait,
                         const std::function<bool(std::string_view)>& take) {
  for (;;) {
    pollfd entry{fd_, POLLIN, 0};
    // The wait starts anew for each piece: with 100 ms, pieces 90 ms apart keep the loop going
    // indefinitely.
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // 0 is an orderly close; an error such as a reset counts as closed too.
    if (n <= 0) {
      closed_ = true;
      return;
    }
    if (!take(std::string_view(buffer, static_cast<size_t>(n)))) return;
  }
}

THttpRefusalHandler TRefusals::Handler() {
  // The handler holds `this`, so the object must outlive every call to it.
  return [this](const THttpRefusal& refusal) {
    std::lock_guard lock(mutex_);
    // Indexed by the numeric value of Kind, so the order must follow its enumerators.
    static const char* kinds[] = {"limit", "adres", "zamknięte", "wolne"};
    seen_.push_back(std::string(kinds[static_cast<int>(refusal.Kind)]) + " " + refusal.Address);
  };
}

std::vector<std::string> TRefusals::Seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

THttpServerResponse SizeAnswer(const THttpServerRequest& request) {
  THttpServerResponse answer;
  answer.Status = 200;
  answer.Reason = "OK";
  answer.Body = request.Target + " " + std::to_string(request.Body.size());
  return answer;
}

std::string PostHeader(const std::string& target, size_t length) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

bool Exchange(TRawClient& client, const std::string& target) {
  if (!client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n")) return false;
  // A GET has no body, hence size 0: for "/a" the awaited text is "/a 0".
  return client.ReadUntil(target + " 0").find(target + " 0") != std::string::npos;
}

}  // namespace trelvik::testing
