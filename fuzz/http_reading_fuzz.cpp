// libFuzzer target: the server's own reading of requests (THttpReading, as
// a connection drives it, with Beast's reads over the bytes in memory): the
// request line and headers within their limit, Content-Length and
// Transfer-Encoding, chunk sizes, extensions and trailers, requests
// pipelined one after another on the same bytes, the verdicts from the head
// and from the chunk lines, and the public routes' judge of a body's shape
// (TJsonObjectShape, also as it judges a route's members) on every body read.
//
// Properties: no more than the limit + 1 bytes of a body are ever gathered,
// a piece asked for is never empty nor over 16 KiB, a body read whole has
// its declared length and lies within the limit, a chunk's size is refused
// only in a chunked body, and a body
// the judge refuses (whole, or as far as it was read) never reads as a JSON
// object the way the API reads it, and one the judge of a route's members
// lets through whole holds no other member.
//
// Built with assertions on (Beast's among them): no input may reach one.
//
// Input: byte 0 picks the header block's limit (and, even or odd, whether
// the first body is judged; the next ones take turns), byte 1 the body's
// limit, byte 2 how many bytes each read of the connection gives (0: all
// there are); the rest is what the client sends.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/http/http_reading.h"
#include "platform/text.h"
#include "server/http_types.h"
#include "server/json_text.h"

namespace {

using namespace trelvik;
using trelvik::http_detail::THttpReading;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// A connection's bytes, at most `step` of them a read.
class TMemoryStream {
 public:
  TMemoryStream(std::string_view bytes, size_t step) : rest_(bytes), step_(step) {}

  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    if (rest_.empty()) {
      ec = net::error::eof;
      return 0;
    }
    const size_t n = net::buffer_copy(
        buffers, net::buffer(rest_.data(), std::min(step_ ? step_ : rest_.size(), rest_.size())));
    rest_.remove_prefix(n);
    return n;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  std::string_view rest_;
  size_t step_;
};

// The members of the judge that names them (as a public route's).
const std::vector<std::string> kMembers = {"urzadzenie", "nazwa"};

// Whether the API would read the body as a JSON object (`parsed` it).
bool ReadsAsObject(const std::string& body, TJson& parsed) {
  TWmsHttpRequest request;
  request.Body = body;
  const std::string text = Trim(RequestBodyText(request));
  if (text.empty()) parsed = TJson::object();
  return text.empty() || (TryParseJson(text, parsed) && parsed.is_object());
}

// Whether `shape`, fed the whole body in `step`s and once more at its end,
// refuses it.
bool Refuses(TJsonObjectShape shape, const std::string& body, size_t step) {
  bool refused = false;
  for (size_t at = 0; at < body.size() && !refused; at += step)
    refused = !shape.Take(std::string_view(body).substr(at, step));
  return refused || !shape.Take({});
}

// The judges, fed the whole body in the pieces the reading gave: a body
// either refuses never reads as an object, and one the judge naming members
// lets through holds none but those, none of them an object or an array.
void CheckShape(const std::string& body, size_t step) {
  TJson parsed;
  const bool object = ReadsAsObject(body, parsed);
  if (Refuses(TJsonObjectShape(), body, step)) FUZZ_CHECK(!object);
  if (Refuses(TJsonObjectShape(kMembers), body, step) || !object) return;
  for (const auto& [name, value] : parsed.items()) {
    FUZZ_CHECK(std::find(kMembers.begin(), kMembers.end(), name) != kMembers.end());
    FUZZ_CHECK(!value.is_object() && !value.is_array());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t headerLimit = 64 + size_t{data[0]} * 16;
  const size_t bodyLimit = data[1] < 128 ? data[1] : (size_t{data[1]} - 127) * 600;
  const size_t step = data[2];
  TMemoryStream stream(fuzz::Text(data + 3, size - 3), step);
  beast::flat_buffer buffer;
  THttpReading reading;
  // The requests pipelined on the connection, one after another.
  for (int request = 0; request < 64; ++request) {
    reading.Begin(headerLimit, bodyLimit);
    beast::error_code ec;
    http::read_header(stream, buffer, reading.Parser(), ec);
    if (ec) break;  // a 400, or the connection's end
    const THttpReading::THead head = reading.Head();
    if (head == THttpReading::THead::hdBadCoding) break;
    if (head == THttpReading::THead::hdComplete) {
      FUZZ_CHECK(reading.Body().empty());
      continue;
    }
    if (reading.DeclaredOverLimit()) break;  // 413 from the head
    // Every other body is judged (and read as it comes).
    TJsonObjectShape shape;
    if ((request + data[0]) % 2 == 0)
      reading.Judge([&shape](std::string_view piece) -> std::optional<THttpServerResponse> {
        if (shape.Take(piece)) return std::nullopt;
        return THttpServerResponse{400, "Bad Request", {}, {}};
      });
    const auto declared = reading.Parser().content_length();
    bool next = false;
    for (;;) {
      const size_t piece = reading.NextPiece();
      FUZZ_CHECK(piece >= 1 && piece <= http_detail::kHttpBodyPiece);
      reading.Expect(piece);
      beast::error_code read;
      // The buffer filled first to what the parser needs at least.
      for (size_t more;
           !read && (more = reading.Short(std::string_view(
                         static_cast<const char*>(buffer.data().data()), buffer.size()))) > 0;)
        buffer.commit(stream.read_some(buffer.prepare(more), read));
      if (!read && reading.Judged())
        http::read_some(stream, buffer, reading.Parser(), read);
      else if (!read)
        http::read(stream, buffer, reading.Parser(), read);
      std::optional<THttpServerResponse> refusal;
      const THttpReading::TBody verdict = reading.Took(read, refusal);
      const std::string& body = reading.Body();
      FUZZ_CHECK(body.size() <= bodyLimit + 1);
      FUZZ_CHECK((verdict == THttpReading::TBody::bdRefused) == refusal.has_value());
      if (verdict == THttpReading::TBody::bdMore) continue;
      if (verdict == THttpReading::TBody::bdComplete) {
        FUZZ_CHECK(body.size() <= bodyLimit);
        FUZZ_CHECK(!declared || body.size() == *declared);
        CheckShape(body, step ? step : body.size() + 1);
        next = true;
      } else if (verdict == THttpReading::TBody::bdRefused) {
        TJson parsed;
        FUZZ_CHECK(!ReadsAsObject(body, parsed));
      } else if (verdict == THttpReading::TBody::bdChunkOverLimit) {
        FUZZ_CHECK(reading.Parser().chunked());
      }
      break;
    }
    if (!next) break;
  }
  return 0;
}
