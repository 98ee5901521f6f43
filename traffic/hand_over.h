// Readings handed from a collecting instance that ends to the one that
// takes over.
//
// Each instance starts counting from a first reading of every adapter, so
// without this the traffic between the old holder's last reading and the
// new holder's first one (a second or two) would belong to nobody.  The
// instance that ends stores its last readings beside its final save; the
// waiting instance that becomes the collecting one moments later, on the
// same boot of the machine, takes them as its previous readings and counts
// from there.  A reading of a link that was made again meanwhile (another
// interface index) is dropped.  Readings older than FreshSeconds are not
// taken: traffic while no instance ran is not booked on the present hour.
// After kill -9 there is nothing stored and the old rule holds: the loss
// is bounded by the unsaved minute.
//
// The readings live in one CONFIG row, so the schema stays as it is.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix {

class TAdapterList;
class TMeterixDB;

inline constexpr const char* HandOverParam = "HandOverReadings";
inline constexpr int64_t HandOverFreshSeconds = 10;

// Stores the last readings of the active links of this computer.
void StoreHandOverReadings(TMeterixDB& Db, const TAdapterList& List);
// Takes stored readings of this boot and removes the row either way.
// Readings stored after WaitingSinceMs (when this instance started, on the
// boot clock) were handed to it while it waited, and are taken whatever
// their age: the old holder's exit can take many seconds on a loaded
// machine, and every byte of them was traffic while an instance ran.
// Readings stored before it started are taken only when fresh.  Called
// once, before this instance counts anything; the handed readings replace
// any first reading it took.  Returns how many adapters got a previous
// reading.
int TakeOverReadings(TMeterixDB& Db, TAdapterList& List, int64_t WaitingSinceMs);

// This boot of the machine and the time since it, in milliseconds.
std::string BootId();
int64_t BootTimeMs();

}  // namespace Meterix
