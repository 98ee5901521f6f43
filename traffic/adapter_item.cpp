#include "traffic/adapter_item.h"

#include <stdexcept>
#include <utility>

#include "core/settings/language.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"

namespace Meterix {

TAdapterItem::TAdapterItem(std::string AName, std::string ADescription, uint8_t AKind)
    : Name(std::move(AName)), Description(std::move(ADescription)), Kind(AKind) {}

TAdapterItem::~TAdapterItem() = default;

std::string TAdapterItem::GetDisplayName() const {
  if (Kind != akApplications) return Description;
  // Asked for every second by the snapshot: the lookup under the
  // translator's lock is made again only when the language changed.
  thread_local uint64_t Seen = ~uint64_t(0);
  thread_local std::string Translated;
  if (const uint64_t Changes = LanguageChanges(); Changes != Seen) {
    Translated = Language().Translate("Applications");
    Seen = LanguageChanges() == Changes ? Changes : ~uint64_t(0);
  }
  return Translated;
}

void TAdapterItem::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (Kind != akAdapter) {
    if (!Value) {
      FDevice.reset();  // stops and joins its thread
    } else {
      FDevice = CreateRemoteDevice(Kind);
      FDeviceChecked = false;
      FDevice->LoadConfig(Name);
      FDevice->Start();
      // A new device starts from a first reading.
      ForgetReadings();
    }
  }
  // An adapter that is no longer monitored shows no graph.
  if (!Value) CloseGraph();
}

uint32_t TAdapterItem::CounterDelta(uint32_t Old, uint32_t New) {
  if (New > Old) return New - Old;
  if (New < Old && New < 0x7FFFFFFFu && Old > 0x7FFFFFFFu) return New - Old;  // modulo 2^32
  return 0;
}

bool TAdapterItem::CounterStep(uint32_t Old, uint32_t New, uint32_t& Delta) {
  Delta = CounterDelta(Old, New);
  return Delta != 0 || New == Old;
}

void TAdapterItem::AddSample(uint64_t InOctets, uint64_t OutOctets, uint64_t InPackets, uint64_t OutPackets) {
  const bool Quiet = std::exchange(FQuietCatchUp, false);
  auto Direction = [Quiet](bool& HasLast, uint64_t& LastOctets, uint64_t& LastPackets, uint64_t Octets,
                           uint64_t Packets, uint64_t& Unsaved, uint64_t& Session, TRateHistory& History) {
    // A packet counter that went back means the counters were reset: that
    // second records nothing and counting goes on from the new reading.
    if (HasLast && Packets >= LastPackets) {
      const uint64_t D = Octets >= LastOctets ? Octets - LastOctets : 0;
      Unsaved += D;
      Session += D;
      History.Push(Quiet ? 0 : D);
    } else {
      History.Push(0);
    }
    HasLast = true;
    LastOctets = Octets;
    LastPackets = Packets;
  };
  Direction(HasInReading, LastInOctets, LastInPackets, InOctets, InPackets, UnsavedIn, SessionIn, InHistory);
  Direction(HasOutReading, LastOutOctets, LastOutPackets, OutOctets, OutPackets, UnsavedOut, SessionOut, OutHistory);
}

void TAdapterItem::AddSample(const TDeviceReading& R) {
  const bool Continues = R.Valid && R.Discontinuities == LastDiscontinuities;
  const bool Quiet = std::exchange(FQuietCatchUp, false);
  auto Direction = [&R, Continues, Quiet](bool& HasLast, uint64_t& LastOctets, uint64_t& LastPackets, uint64_t Octets,
                                   uint64_t Packets, uint64_t& Unsaved, uint64_t& Session, TRateHistory& History) {
    uint64_t D = 0;
    if (HasLast && Continues) {
      if (R.Width == 64) {
        if (Octets >= LastOctets && Packets >= LastPackets) D = Octets - LastOctets;
      } else {
        uint32_t Bytes = 0, Count = 0;
        if (CounterStep(uint32_t(LastOctets), uint32_t(Octets), Bytes) &&
            CounterStep(uint32_t(LastPackets), uint32_t(Packets), Count))
          D = Bytes;
      }
    }
    Unsaved += D;
    Session += D;
    History.Push(Quiet ? 0 : D);
    HasLast = R.Valid;
    LastOctets = Octets;
    LastPackets = Packets;
  };
  Direction(HasInReading, LastInOctets, LastInPackets, R.InOctets, R.InPackets, UnsavedIn, SessionIn, InHistory);
  Direction(HasOutReading, LastOutOctets, LastOutPackets, R.OutOctets, R.OutPackets, UnsavedOut, SessionOut,
            OutHistory);
  if (R.Valid) LastDiscontinuities = R.Discontinuities;
}

void TAdapterItem::ForgetReadings() {
  LastInOctets = LastOutOctets = LastInPackets = LastOutPackets = 0;
  HasInReading = HasOutReading = false;
}

void TAdapterItem::PollDevice(TMeterixDB& Db) {
  if (!FDevice) return;
  FDevice->Tick();
  AddSample(FDevice->Reading());
  CheckDeviceName(Db);
  const std::string Notice = FDevice->TakeNotice();
  if (!Notice.empty()) throw std::runtime_error(Notice);
}

void TAdapterItem::CheckDeviceName(TMeterixDB& Db) {
  // Name changes only here and the device's text only with its count: a
  // count already checked needs no copy of the text.
  const uint32_t Changes = FDevice->ConfigChanges();
  if (FDeviceChecked && Changes == FCheckedChanges) return;
  FDeviceChecked = true;
  FCheckedChanges = Changes;
  const std::string New = FDevice->SaveConfig();
  if (New == Name || New.empty() || New == FFailedRename) return;
  try {
    RenameAdapter(Db, Name, New);
  } catch (...) {
    // Typically the new identity names a row that exists already: report
    // it once and keep counting under the old name.
    FFailedRename = New;
    throw;
  }
  Name = New;
  FFailedRename.clear();
}

bool TAdapterItem::IsDeviceFailed() const { return Kind != akAdapter && FDevice && FDevice->Failed; }

void TAdapterItem::GetHistories(TRateHistory& In, TRateHistory& Out) const {
  In = InHistory;
  Out = OutHistory;
}

void TAdapterItem::SetUnsaved(uint64_t In, uint64_t Out) {
  UnsavedIn = In;
  UnsavedOut = Out;
}

void TAdapterItem::ClearUnsaved() {
  SetUnsaved(0, 0);
  EarlierHours.clear();
}

void TAdapterItem::CloseHour(TDateTime Day, int Hour) {
  if (UnsavedIn == 0 && UnsavedOut == 0) return;
  // The clock may come back to an hour (set back, or the autumn's double
  // hour): its counts go on adding up in one entry.
  auto Same = [&](const THourCount& C) { return C.Day == Day && C.Hour == Hour; };
  if (!EarlierHours.empty() && Same(EarlierHours.back())) {
    EarlierHours.back().In += UnsavedIn;
    EarlierHours.back().Out += UnsavedOut;
  } else {
    EarlierHours.push_back({Day, Hour, UnsavedIn, UnsavedOut});
  }
  SetUnsaved(0, 0);
}

uint64_t TAdapterItem::AllUnsavedIn() const {
  uint64_t Sum = UnsavedIn;
  for (const THourCount& C : EarlierHours) Sum += C.In;
  return Sum;
}

uint64_t TAdapterItem::AllUnsavedOut() const {
  uint64_t Sum = UnsavedOut;
  for (const THourCount& C : EarlierHours) Sum += C.Out;
  return Sum;
}

void TAdapterItem::Reset() {
  ClearUnsaved();
  SessionIn = SessionOut = 0;
  ForgetReadings();
  InHistory.Clear();
  OutHistory.Clear();
  if (FActive && FDevice) FDevice->ResetCounters();
}

}  // namespace Meterix
