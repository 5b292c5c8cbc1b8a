#include "platform/http/http_reading.h"

#include <boost/beast/http/error.hpp>
#include <algorithm>
#include <limits>

namespace trelvik::http_detail {

namespace beast = boost::beast;
namespace http = beast::http;

bool IsParseError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

void THttpReading::Begin(size_t headerLimit, size_t bodyLimit) {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(
      std::min<size_t>(headerLimit, std::numeric_limits<std::uint32_t>::max())));
  // The gathering below enforces the limit. (Not boost::none: this Beast
  // compares a length against an empty limit as "too long".)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  chunkHeader_ = [this](std::uint64_t size, beast::string_view, beast::error_code& ec) {
    OnChunkHeader(size, ec);
  };
  parser_->on_chunk_header(chunkHeader_);
  judge_ = nullptr;
  std::vector<char>().swap(piece_);
  body_.clear();
  limit_ = bodyLimit;
  announced_ = 0;
  chunkOverLimit_ = false;
}

THttpReading::THead THttpReading::Head() const {
  const auto& request = parser_->get();
  // Only a body whose last coding is "chunked" has a known end; any other
  // Transfer-Encoding would leave its body to be read as the next request.
  if (request.find(http::field::transfer_encoding) != request.end() && !parser_->chunked())
    return THead::hdBadCoding;
  return parser_->is_done() ? THead::hdComplete : THead::hdBody;
}

void THttpReading::Limit(size_t limit) { limit_ = std::min(limit_, limit); }

bool THttpReading::DeclaredOverLimit() const {
  const auto declared = parser_->content_length();
  return declared && *declared > limit_;
}

// A chunk whose size takes the body past its limit stops the reading at its
// line: nothing of it would be kept, and a client announcing more than it
// sends would otherwise hold the connection until the body's deadline.
void THttpReading::OnChunkHeader(std::uint64_t size, beast::error_code& ec) {
  if (size > limit_ - std::min<std::uint64_t>(announced_, limit_)) {
    chunkOverLimit_ = true;
    ec = http::error::body_limit;
    return;
  }
  announced_ += size;
}

size_t THttpReading::NextPiece() const {
  const size_t room = limit_ + 1 - body_.size();
  size_t piece = std::min(kHttpBodyPiece, room);
  // A declared length bounds the piece, so no more is asked for.
  if (auto left = parser_->content_length_remaining(); left && *left > 0 && *left < piece)
    piece = static_cast<size_t>(*left);
  return piece;
}

size_t THttpReading::Short(std::string_view buffered) const {
  if (!parser_->chunked() || parser_->is_done() || buffered.size() >= kHttpChunkedEnd) return 0;
  if (!buffered.empty() && buffered.front() != '0') return 0;
  return kHttpChunkedEnd - buffered.size();
}

void THttpReading::Expect(size_t size) {
  piece_.resize(size);
  auto& body = parser_->get().body();
  body.data = piece_.data();
  body.size = piece_.size();
  body.more = true;
}

THttpReading::TBody THttpReading::Took(beast::error_code ec,
                                        std::optional<THttpServerResponse>& refusal) {
  if (chunkOverLimit_) return TBody::bdChunkOverLimit;
  if (ec && ec != http::error::need_buffer) return TBody::bdFailed;
  const size_t got = piece_.size() - parser_->get().body().size;
  const std::string_view piece(piece_.data(), got);
  body_.append(piece);
  if (judge_) {
    if (got > 0) refusal = judge_(piece);
    if (!refusal && parser_->is_done()) refusal = judge_({});
    if (refusal) return TBody::bdRefused;
  }
  if (body_.size() > limit_) return TBody::bdOverLimit;
  return parser_->is_done() ? TBody::bdComplete : TBody::bdMore;
}

}  // namespace trelvik::http_detail
