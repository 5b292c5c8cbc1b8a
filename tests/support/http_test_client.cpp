/*
 * Speaks HTTP/1.1 to a local server over one blocking connection, plain or TLS. The constructor
 * connects, and Request then sends a message and reads its answer through Read. Impl holds
 * whichever stream is in use, and With hands it to the same generic code in both cases. Write and
 * Read can also be called on their own, for input that Request would not produce. The read buffer
 * lives as long as the connection, so calls to Read take successive answers off it.
 */
#include "support/http_test_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

#include "platform/text.h"

namespace trelvik::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Names are compared without regard to ASCII case. A missing header and one with an empty value
// both give an empty string.
std::string TTestAnswer::Header(const std::string& name) const {
  for (const auto& [n, v] : Headers)
    if (SameTextAscii(n, name)) return v;
  return {};
}

// The constructor fills exactly one of plain and secure, and the other methods choose by whether
// secure is set.
struct THttpTestClient::Impl {
  // Declared before the streams and so destroyed after them, as the streams depend on io and tls.
  net::io_context io;
  net::ssl::context tls{net::ssl::context::tls_client};
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  // A read may fetch more than one answer; the surplus waits here for the next Read.
  beast::flat_buffer buffer;

  tcp::socket& Socket() {
    return secure ? beast::get_lowest_layer(*secure).socket() : plain->socket();
  }
  void SetTimeout(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(Socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(Socket().native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  // The callable is compiled for both stream types, and both calls must return the same type
  // because the result is deduced.
  template <class F>
  auto With(F&& f) {
    if (secure) return f(*secure);
    return f(*plain);
  }
};

THttpTestClient::THttpTestClient(uint16_t port, bool secure, const std::string& trustedPem,
                                 const std::string& source)
    : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
  if (secure) {
    // Verification of the peer is on, so the handshake throws unless the server's certificate
    // chains to trustedPem.
    impl_->tls.add_certificate_authority(net::buffer(trustedPem));
    impl_->tls.set_verify_mode(net::ssl::verify_peer);
    impl_->secure.emplace(impl_->io, impl_->tls);
  } else {
    impl_->plain.emplace(impl_->io);
  }
  tcp::socket& socket = impl_->Socket();
  if (!source.empty()) {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(net::ip::make_address(source), 0));
  }
  socket.connect(endpoint);
  impl_->SetTimeout(kReadGiveUpSeconds);
  if (secure) impl_->secure->handshake(net::ssl::stream_base::client);
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
THttpTestClient::~THttpTestClient() = default;

TTestAnswer THttpTestClient::Request(
    const std::string& method, const std::string& target, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, "127.0.0.1");
  // insert adds a field without replacing one, so a name given twice is sent twice.
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.body() = body;
  if (!body.empty()) request.prepare_payload();
  impl_->With([&](auto& stream) { return http::write(stream, request); });
  return Read(SameTextAscii(method, "HEAD"));
}

void THttpTestClient::Write(const std::string& bytes) {
  impl_->With([&](auto& stream) { return net::write(stream, net::buffer(bytes)); });
}

TTestAnswer THttpTestClient::Read(bool head) {
  http::response_parser<http::string_body> parser;
  // Raised to 64 MiB, above Beast's default limit for responses.
  parser.body_limit(64 * 1024 * 1024);
  // The answer to HEAD may announce a length but carries no body; without this the parser would
  // wait for bytes that never come.
  parser.skip(head);
  impl_->With([&](auto& stream) { return http::read(stream, impl_->buffer, parser); });
  const auto& message = parser.get();
  TTestAnswer answer;
  answer.Status = static_cast<int>(message.result_int());
  answer.Reason = std::string(message.reason());
  for (const auto& field : message)
    answer.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  answer.Body = message.body();
  answer.KeepAlive = message.keep_alive();
  return answer;
}

bool THttpTestClient::WaitClosed(int seconds) {
  impl_->SetTimeout(seconds);
  char byte;
  beast::error_code ec;
  size_t n = impl_->With([&](auto& stream) { return stream.read_some(net::buffer(&byte, 1), ec); });
  impl_->SetTimeout(kReadGiveUpSeconds);
  // Any byte means the server is still sending. That byte is consumed and lost to a later Read.
  if (n > 0) return false;
  // A TLS peer that drops the connection without a closing message shows up as stream_truncated,
  // which counts as closed too.
  return ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::ssl::error::stream_truncated || ec == http::error::end_of_stream;
}

}  // namespace trelvik::testing
