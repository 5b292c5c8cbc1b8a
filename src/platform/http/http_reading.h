// How a connection of THttpServer reads one request out of the bytes it
// receives, and the verdicts it gives on the way, apart from its socket and
// its timers: the session drives it with Beast's reads, and the fuzz target
// of the server's reading drives it with the same reads from memory.
//
// One request at a time (Begin starts the next; bytes of the next one read
// with this one stay in the caller's buffer, as pipelined requests do):
//   Begin         Beast's request parser, its header block at most
//                 `headerLimit` bytes, the body's limit kept here (the
//                 parser's own is lifted: of the body at most limit + 1
//                 bytes are gathered, so the handler sees that it was
//                 longer)
//   Head          the verdict on a header block read whole: a
//                 Transfer-Encoding whose last coding is not "chunked"
//                 leaves the body without a known end (400); else whether
//                 a body follows
//   Limit, Judge  the request's own limit (lower only) and the judge of its
//                 body (THttpBodyJudge)
//   NextPiece, Expect, Took
//                 the body in pieces: the size of the next piece (at most
//                 16 KiB, no more than the limit + 1 and a declared length
//                 still allow), the parser's buffer made ready for it, and
//                 after Beast's read the verdict: more to read, the body
//                 whole, over the limit (limit + 1 gathered), a chunk whose
//                 size takes the body past the limit (stopped at that
//                 chunk's line, before its data), refused by the judge (its
//                 answer), or failed (a malformed message, or the
//                 connection's error); a judged body is read with Beast's
//                 read_some, which gives a piece what has come, so that it
//                 is judged as it comes, any other with read, piece by
//                 whole piece
//   Short         how many more bytes the buffer must hold before Beast's
//                 read of a chunked body (see kHttpChunkedEnd)
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_server.h"

namespace trelvik::http_detail {

// The most of a body read at a time.
inline constexpr size_t kHttpBodyPiece = 16384;

// The shortest end of a chunked body ("0\r\n\r\n"). Beast's parser, once
// it has seen a last chunk's line and nothing after it, takes for granted
// that it is handed at least this much the next time (an assertion, which
// a body of only a last chunk coming as "0\r\n", "\r", "\n" broke). So
// before Beast's read of a chunked body the buffer is filled up to this
// while what it holds is shorter and empty or begins with "0" (a last
// chunk's line, or the beginning of one): a chunked body not yet whole has
// at least this much to come, so a client sending a sound one never waits
// for it, and any other chunk line (one over the limit, say) is read as it
// comes.
inline constexpr size_t kHttpChunkedEnd = 5;

class THttpReading {
 public:
  using TParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  enum class THead {
    hdBadCoding,  // Transfer-Encoding not ending in "chunked": 400
    hdComplete,   // no body: the request is whole
    hdBody        // a body follows
  };
  enum class TBody {
    bdMore,          // read the next piece
    bdComplete,      // the body is whole
    bdOverLimit,     // limit + 1 bytes gathered: the rest is not read
    bdChunkOverLimit,  // a chunk's size takes the body past the limit: 413
    bdRefused,       // the judge refused it: its answer
    bdFailed         // the read failed: a malformed message (IsParseError:
                     // 400), or the connection's error
  };

  THttpReading() = default;
  THttpReading(const THttpReading&) = delete;
  THttpReading& operator=(const THttpReading&) = delete;

  // The next request: a fresh parser, nothing gathered.
  void Begin(size_t headerLimit, size_t bodyLimit);
  TParser& Parser() { return *parser_; }
  const TParser& Parser() const { return *parser_; }

  THead Head() const;
  // Lowers the body's limit of this request.
  void Limit(size_t limit);
  size_t Limit() const { return limit_; }
  // The head declares a Content-Length over the limit.
  bool DeclaredOverLimit() const;
  void Judge(THttpBodyJudge judge) { judge_ = std::move(judge); }
  bool Judged() const { return static_cast<bool>(judge_); }

  // The size of the next piece of the body.
  size_t NextPiece() const;
  // The parser's buffer made ready for a piece of `size` bytes.
  void Expect(size_t size);
  // The verdict after Beast's read_some into the piece ended with `ec`
  // (need_buffer, the piece full, is no failure); the judge's answer in
  // `refusal`.
  TBody Took(boost::beast::error_code ec, std::optional<THttpServerResponse>& refusal);
  // The body gathered so far, which the caller may take.
  std::string& Body() { return body_; }
  // Some of the body is left unread.
  bool Unread() const { return parser_ && !parser_->is_done(); }
  // How many bytes more than the `buffered` ones must be read before
  // Beast's read of the body's next piece (kHttpChunkedEnd).
  size_t Short(std::string_view buffered) const;

 private:
  void OnChunkHeader(std::uint64_t size, boost::beast::error_code& ec);

  std::optional<TParser> parser_;
  // Registered with the parser, which keeps a reference to it.
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)>
      chunkHeader_;
  THttpBodyJudge judge_;
  std::vector<char> piece_;
  std::string body_;
  size_t limit_ = 0;
  std::uint64_t announced_ = 0;  // the chunks' sizes so far
  bool chunkOverLimit_ = false;
};

// True for an error of the message itself (malformed, too large a header
// block), not of the connection (its end, a timeout).
bool IsParseError(const boost::beast::error_code& ec);

}  // namespace trelvik::http_detail
