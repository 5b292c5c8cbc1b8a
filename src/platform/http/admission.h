// Admission: the one rule by which the terminal server hands out every
// scarce place a client can ask for (connection places, worker turns, body
// buffers, TLS handshake steps, PIN hash turns).
//
// A client is a terminal at work (a live session: its device, and the
// connections from its address whose heads are not read yet) or a stranger
// (an address, an IPv6 client by its /64 prefix: ClientShareKey). A terminal
// at work weighs kAdmissionWorkingWeight, a stranger 1. Where a place is
// held by connections (the connection places, the handshake steps), the
// client is the address with every connection from it, weighing
// kAdmissionWorkingWeight while one of them carries a live session. Of a place with
// `capacity` units, a client asking is due its fair share, capacity x its
// weight / the weight of every client asking (FairShare); while the place
// has room, anyone may take more than its share. The worker's turns go
// one to each client waiting in a round, and terminals at work as one
// weigh kAdmissionWorkingWeight against the strangers as one (so however
// many terminals' requests wait at once, as when a lock they waited
// behind lets go, a stranger's waits for that many turns of theirs, not
// for their round).
//
// When the place is full, the unit given up for the one asking is the one of
// the client holding most for its weight (held / weight); among its units,
// the one whose progress is oldest (GivesWayBefore); of the body buffers,
// only while that client holds more for its weight than the one asking
// would with what it asks (else the one asking is refused). Progress is what
// the place counts as moving: the last bytes received or taken at the
// minimum rate, the last answer; a unit within kAdmissionGrace of its start
// or its last progress counts as progressing now.
//
//   place              unit                  progress
//   connections        an open connection    its accept, bytes of a request
//                                            or handshake, an answer taken
//     beyond the cap   a new connection      as above; a stranger's head
//                      nothing gives way to  read there is served once
//                      in the cap, until     (places: a quarter of the
//                      its head is read      descriptors kept beyond the cap)
//   worker turns       a request waiting     when it was queued
//   body buffers       bytes of a body       its last piece
//   handshake steps    a handshake's step    when the step became ready
//   PIN hash turns     a login's hash work   when it was handed over
//
// A unit with the worker (being handled, or set aside by its handler) is
// never given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace trelvik {

// The connections open at once (fewer when the process may open too few
// descriptors for them).
inline constexpr size_t kAdmissionConnections = 1000;
// A terminal at work's weight; a stranger's is 1.
inline constexpr size_t kAdmissionWorkingWeight = 8;
// How long a unit counts as progressing after its start or its last progress.
inline constexpr std::chrono::milliseconds kAdmissionGrace{1000};

// A client's claim on a place, as the choice of a unit to give up sees it.
struct TAdmissionClaim {
  size_t Held = 0;     // units the client holds of the place
  size_t Weight = 1;   // kAdmissionWorkingWeight or 1
  std::chrono::steady_clock::time_point Progress;  // of the unit offered
  uint64_t Serial = 0;  // order of arrival of the unit offered (ties)
};

// The fair share of a client of `weight` in a place of `capacity` units,
// among clients weighing `totalWeight` in all (its own included); at least 1
// while the place has a unit.
inline size_t FairShare(size_t capacity, size_t weight, size_t totalWeight) {
  if (capacity == 0) return 0;
  if (totalWeight == 0) return capacity;
  const size_t share = capacity * weight / totalWeight;
  return share == 0 ? 1 : share;
}

// Whether the client of `a` holds more for its weight than that of `b`
// (compared without division).
inline bool HoldsMore(const TAdmissionClaim& a, const TAdmissionClaim& b) {
  return static_cast<unsigned long long>(a.Held) * b.Weight >
         static_cast<unsigned long long>(b.Held) * a.Weight;
}

// Whether the unit of `a` gives way before the unit of `b`: the client
// holding more for its weight first, then the unit whose progress is
// older, then the one that came first.
inline bool GivesWayBefore(const TAdmissionClaim& a, const TAdmissionClaim& b) {
  if (HoldsMore(a, b) || HoldsMore(b, a)) return HoldsMore(a, b);
  if (a.Progress != b.Progress) return a.Progress < b.Progress;
  return a.Serial < b.Serial;
}

}  // namespace trelvik
