// TEnumSet: a small set of values of an enum class whose values are 0..31,
// the counterpart of a Pascal set type (TProductKinds, TStockDocumentKinds).
// Values outside 0..31 are never members.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace trelvik {

template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }

  constexpr bool Contains(E value) const {
    const unsigned bit = Bit(value);
    return bit < 32 && (bits_ & (uint32_t{1} << bit)) != 0;
  }
  constexpr void Include(E value) {
    const unsigned bit = Bit(value);
    if (bit < 32) bits_ |= uint32_t{1} << bit;
  }
  constexpr void Exclude(E value) {
    const unsigned bit = Bit(value);
    if (bit < 32) bits_ &= ~(uint32_t{1} << bit);
  }
  constexpr bool IsEmpty() const { return bits_ == 0; }

  friend constexpr bool operator==(TEnumSet a, TEnumSet b) = default;

 private:
  static constexpr unsigned Bit(E value) { return static_cast<unsigned>(value); }
  uint32_t bits_ = 0;
};

}  // namespace trelvik
