// TLoopbackClient: a keep-alive client of the terminal server on 127.0.0.1,
// bound to a loopback address of its own (127.0.0.x stands for one client
// each), and ApiRequest: a request of the server's API.
#pragma once

#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

namespace trelvik::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A keep-alive connection to the server from the loopback address `source`.
struct TLoopbackClient {
  asio::io_context Io;
  beast::tcp_stream Stream{Io};
  beast::flat_buffer Buffer;

  TLoopbackClient(uint16_t port, const std::string& source) {
    Stream.socket().open(asio::ip::tcp::v4());
    Stream.socket().bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0));
    Stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  // The answer's status; 0 when the connection failed.
  unsigned Send(http::request<http::string_body>& request) {
    beast::error_code error;
    request.prepare_payload();
    http::write(Stream, request, error);
    http::response<http::string_body> response;
    if (!error) http::read(Stream, Buffer, response, error);
    return error ? 0 : response.result_int();
  }
};

// A request of `verb` for `target`, with the session's token when given.
inline http::request<http::string_body> ApiRequest(http::verb verb, const std::string& target,
                                                   const std::string& token = "") {
  http::request<http::string_body> request(verb, target, 11);
  request.set(http::field::host, "127.0.0.1");
  if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
  if (verb == http::verb::post) request.set(http::field::content_type, "application/json");
  return request;
}

}  // namespace trelvik::bench
