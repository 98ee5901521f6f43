#include "traffic/adapter_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

TEST(AdapterItem, CounterDeltaAllowsOneWrap) {
  struct Case {
    uint32_t Old, New, Delta;
  } Cases[] = {
      {1000, 1500, 500},
      {0xFFFFFF00u, 0x100, 0x200},           // one wrap
      {0x90000000u, 0x80000000u, 0},         // new not below 0x7FFFFFFF: a drop, no wrap
      {0x80000000u, 0x7FFFFFFEu, 0xFFFFFFFEu},  // strictly above / below the middle: wrap
      {0x7FFFFFFFu, 0x10, 0},                // old not above 0x7FFFFFFF
      {0x80000000u, 0x7FFFFFFFu, 0},         // new not below 0x7FFFFFFF
      {500, 500, 0},
      {500, 100, 0},                         // a counter reset
  };
  for (const auto& C : Cases) EXPECT_EQ(TAdapterItem::CounterDelta(C.Old, C.New), C.Delta) << std::hex << C.Old << " " << C.New;
}

TEST(AdapterItem, SamplesFirstAndResetReadings) {
  TAdapterItem A("eth0", "Wired", akAdapter);
  A.SetActive(true);
  A.AddSample(1000, 2000, 10, 20);  // first reading
  A.AddSample(1500, 2100, 11, 21);
  EXPECT_EQ(A.InHistory.Count, 2);
  EXPECT_EQ(A.InHistory.GetSample(0), 500u);
  EXPECT_EQ(A.InHistory.GetSample(1), 0u);
  EXPECT_EQ(A.OutHistory.GetSample(0), 100u);
  A.AddSample(400, 2200, 2, 22);  // received packets went back: counters reset
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  EXPECT_EQ(A.OutHistory.GetSample(0), 100u);
  A.AddSample(700, 2300, 5, 23);  // ...and counting goes on from the new reading
  EXPECT_EQ(A.InHistory.GetSample(0), 300u);
  EXPECT_EQ(A.UnsavedIn, 800u);
  EXPECT_EQ(A.SessionOut, 300u);
  A.Reset();
  EXPECT_EQ(A.SessionIn, 0u);
  EXPECT_EQ(A.UnsavedIn, 0u);
  EXPECT_EQ(A.InHistory.Count, 0);
  A.AddSample(900, 2400, 6, 24);  // after a reset the next reading is a first one
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  EXPECT_EQ(A.SessionIn, 0u);
  A.AddSample(950, 2400, 7, 24);
  EXPECT_EQ(A.SessionIn, 50u);
}

// A wait the program did not draw (the first-run welcome) is booked whole
// at the next reading, from the last one before it, but drawn as a quiet
// second; the seconds after it are drawn as ever.  The same for a device.
TEST(AdapterItem, ACatchUpBooksTheWaitWithoutASpike) {
  TAdapterItem A("eth0", "Wired", akAdapter);
  A.SetActive(true);
  A.AddSample(1000, 2000, 10, 20);
  A.CatchUpQuietly();
  A.AddSample(31001000, 2500, 30010, 25);  // 30 MB in while nothing was read
  EXPECT_EQ(A.UnsavedIn, 31000000u);
  EXPECT_EQ(A.SessionOut, 500u);
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  EXPECT_EQ(A.OutHistory.GetSample(0), 0u);
  A.AddSample(31002000, 2600, 30011, 26);
  EXPECT_EQ(A.InHistory.GetSample(0), 1000u);
  EXPECT_EQ(A.UnsavedIn, 31001000u);

  TAdapterItem R("{}", "Router", akSNMPRouter);
  TDeviceReading Reading;
  Reading.Valid = true;
  Reading.Width = 64;
  Reading.InOctets = 100, Reading.OutOctets = 100, Reading.InPackets = 1, Reading.OutPackets = 1;
  R.AddSample(Reading);
  R.CatchUpQuietly();
  Reading.InOctets = 9100, Reading.InPackets = 9;
  R.AddSample(Reading);
  EXPECT_EQ(R.UnsavedIn, 9000u);
  EXPECT_EQ(R.InHistory.GetSample(0), 0u);
}

// A link of this computer is created with its counters at zero (veth, tun,
// a bridge, a freshly loaded driver): zero is a reading like any other, and
// the traffic of the first second must count.
TEST(AdapterItem, ALinkOfThisComputerCountsFromAReadingOfZero) {
  struct TReading {
    uint64_t In, Out, InPk, OutPk;
  };
  struct Case {
    const char* What;
    std::vector<TReading> Readings;
    std::vector<uint64_t> In, Out;  // the history, oldest first
  } Cases[] = {
      {"fresh link", {{0, 0, 0, 0}, {1200, 600, 1, 1}}, {0, 1200}, {0, 600}},
      {"idle seconds before the first byte",
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 84, 0, 1}, {1200, 84, 1, 1}},
       {0, 0, 0, 0, 1200},
       {0, 0, 0, 84, 0}},
      {"counters reset to zero, then traffic",
       {{5000, 7000, 50, 70}, {0, 0, 0, 0}, {300, 40, 3, 1}},
       {0, 0, 300},
       {0, 0, 40}},
      {"counters of 64 bits: no wrap at 2^32",
       {{0xFFFFFFF0u, 0xFFFFFFF0u, 9, 9}, {0x100000010u, 0x1FFFFFFF0u, 10, 10}},
       {0, 0x20},
       {0, 0x100000000u}},
      {"a reset that lands on zero before a wrap is no wrap",
       {{0x90000000u, 0x90000000u, 9, 9}, {0, 0, 0, 0}, {10, 10, 1, 1}},
       {0, 0, 10},
       {0, 0, 10}},
  };
  for (const auto& C : Cases) {
    TAdapterItem A("veth0", "veth0", akAdapter);
    A.SetActive(true);
    for (const auto& R : C.Readings) A.AddSample(R.In, R.Out, R.InPk, R.OutPk);
    std::vector<uint64_t> In, Out;
    for (int32_t I = A.InHistory.Count - 1; I >= 0; --I) In.push_back(A.InHistory.GetSample(I));
    for (int32_t I = A.OutHistory.Count - 1; I >= 0; --I) Out.push_back(A.OutHistory.GetSample(I));
    EXPECT_EQ(In, C.In) << C.What;
    EXPECT_EQ(Out, C.Out) << C.What;
    uint64_t SumIn = 0, SumOut = 0;
    for (auto V : C.In) SumIn += V;
    for (auto V : C.Out) SumOut += V;
    EXPECT_EQ(A.UnsavedIn, SumIn) << C.What;
    EXPECT_EQ(A.SessionOut, SumOut) << C.What;
  }
}

TEST(AdapterItem, ApplicationsAlwaysShowTheTranslatedWord) {
  TAdapterItem A(ApplicationsAdapterName, "whatever", akApplications);
  Language().SetLanguage("English");
  EXPECT_EQ(A.GetDisplayName(), "Applications");
  Language().SetLanguage("German");
  EXPECT_NE(A.GetDisplayName(), "Applications");
  EXPECT_EQ(A.GetDisplayName(), Language().Translate("Applications"));
  Language().SetLanguage("English");
  EXPECT_EQ(A.GetDisplayName(), "Applications") << "a translation kept past the change of language";
  TAdapterItem B("eth0", "Wired", akAdapter);
  EXPECT_EQ(B.GetDisplayName(), "Wired");
}

// A device whose counters and identity the test sets.
class TFakeDevice : public TRemoteDevice {
 public:
  TFakeDevice() { FCycleMs = 10; }
  ~TFakeDevice() override { Stop(); }
  void SetIdentity(const std::string& Text) { LoadConfig(Text); }
  // How often the adapter asked for the identity text.
  mutable std::atomic<int> TextsRead{0};
  std::string SaveConfig() const override {
    ++TextsRead;
    return TRemoteDevice::SaveConfig();
  }
  void Set(uint64_t In, uint64_t InPackets, bool Valid = true) {
    TDeviceReading R;
    R.InOctets = In;
    R.InPackets = InPackets;
    R.Valid = Valid;
    Publish(R);
  }

 protected:
  void Poll() override {}
};

TFakeDevice* LastFake = nullptr;

TEST(AdapterItem, RemoteAdaptersOwnTheirDeviceWhileActive) {
  // Kinds without a device in this program fail every poll.
  TAdapterItem Snmp("{\"host\":\"192.0.2.1\"}", "Router", akSNMPRouter);
  EXPECT_EQ(Snmp.Device(), nullptr);
  Snmp.SetActive(true);
  ASSERT_NE(Snmp.Device(), nullptr);
  // The device starts with the adapter, before a test could ask for its
  // passes: its state is polled.
  EXPECT_TRUE(Testing::WaitFor([&] { return Snmp.IsDeviceFailed(); }));
  EXPECT_NE(Snmp.Device()->LastError().find("not available yet"), std::string::npos);
  Snmp.SetActive(false);
  EXPECT_EQ(Snmp.Device(), nullptr);
  EXPECT_FALSE(Snmp.IsDeviceFailed());

  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Upnp("gw-1", "Gateway", akUPnPRouter);
  Upnp.SetActive(true);
  ASSERT_EQ(Upnp.Device(), LastFake);
  EXPECT_EQ(LastFake->SaveConfig(), "gw-1");
  Upnp.SetActive(false);
  Upnp.SetActive(true);
  EXPECT_EQ(Upnp.LastInOctets, 0u) << "a new device starts from a first reading";
}

TEST(AdapterItem, SwitchingMonitoringOffClosesTheGraphWindow) {
  // The desktop layer's item owns the window; the hook tells it to close.
  struct TWithGraph : TAdapterItem {
    using TAdapterItem::TAdapterItem;
    int Closed = 0;
    void CloseGraph() override { ++Closed; }
  };
  for (uint8_t Kind : {akAdapter, akUPnPRouter}) {
    TWithGraph A("gw-2", "Gateway", Kind);
    A.SetActive(true);
    EXPECT_EQ(A.Closed, 0);
    A.SetActive(false);
    EXPECT_EQ(A.Closed, 1) << int(Kind);
    A.SetActive(false);
    EXPECT_EQ(A.Closed, 1) << "no change, nothing to do";
  }
}

class AdapterItemDb : public Testing::TempDataFolderTest {};

TEST_F(AdapterItemDb, ANewDeviceIdentityRenamesTheRowOnceAndFailuresAreReportedOnce) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('gw-1', 2, 'G', 1), ('gw-taken', 2, 'T', 0)");
  }
  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Item("gw-1", "Gateway", akUPnPRouter);
  Item.SetActive(true);
  LastFake->Set(100, 1);
  Item.PollDevice(*Db);
  LastFake->Set(350, 2);
  LastFake->SetIdentity("gw-2");
  Item.PollDevice(*Db);
  EXPECT_EQ(Item.InHistory.GetSample(0), 250u);
  EXPECT_EQ(Item.Name, "gw-2");
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->GetTable("SELECT group_concat(NAME) FROM ADAPTER ORDER BY ID");
    EXPECT_EQ(Db->GetTableValue(1), "gw-2,gw-taken");
    Db->FreeTable();
  }
  LastFake->SetIdentity("gw-taken");  // a name whose row exists already
  EXPECT_THROW(Item.PollDevice(*Db), ESQLiteException);
  EXPECT_NO_THROW(Item.PollDevice(*Db)) << "the same failed rename must not raise every second";
  EXPECT_EQ(Item.Name, "gw-2");
  EXPECT_EQ(Db->LockCount(), 0);
  Item.SetActive(false);
}

// The identity text is copied under the device's lock: it is asked for
// only when the device says it changed, not at every poll, and a change is
// never missed.
TEST_F(AdapterItemDb, TheDeviceIdentityIsReadOnlyAfterItChanged) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('gw-1', 2, 'G', 1)");
  }
  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Item("gw-1", "Gateway", akUPnPRouter);
  Item.SetActive(true);
  struct TStep {
    const char* Identity;  // set before the polls; null: unchanged
    int Polls;
    int TextsRead;  // in all, after the polls
    const char* Name;
  };
  const TStep Steps[] = {
      {nullptr, 50, 1, "gw-1"},  // the first poll checks the new device
      {"gw-1", 20, 2, "gw-1"},   // told of a change that is none
      {"gw-2", 20, 3, "gw-2"},
      {"gw-3", 1, 4, "gw-3"},
  };
  for (const TStep& S : Steps) {
    if (S.Identity) LastFake->SetIdentity(S.Identity);
    for (int I = 0; I < S.Polls; ++I) Item.PollDevice(*Db);
    EXPECT_EQ(LastFake->TextsRead.load(), S.TextsRead) << (S.Identity ? S.Identity : "unchanged");
    EXPECT_EQ(Item.Name, S.Name);
  }
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->GetTable("SELECT group_concat(NAME) FROM ADAPTER");
    EXPECT_EQ(Db->GetTableValue(1), "gw-3");
    Db->FreeTable();
  }
  // A device made anew is checked anew, though its count starts again:
  // here it reaches the count the old one was checked at (its load is the
  // first change, then three).
  Item.SetActive(false);
  Item.SetActive(true);
  for (int I = 0; I < 3; ++I) LastFake->SetIdentity("gw-4");
  Item.PollDevice(*Db);
  EXPECT_EQ(Item.Name, "gw-4");
  Item.SetActive(false);
}

// A remote device publishes an invalid reading when its poll failed: that
// second is no reading, and the next one starts afresh.
TEST_F(AdapterItemDb, AFailedRemotePollIsNoReading) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Item("gw-1", "Gateway", akUPnPRouter);
  Item.SetActive(true);
  struct TPoll {
    uint32_t In, InPk;
    bool Valid;
    uint32_t Recorded;
  } Polls[] = {
      {0, 0, false, 0},    // the device has not polled yet
      {100, 1, true, 0},   // its first reading
      {250, 2, true, 150},
      {250, 2, false, 0},  // a failed poll
      {400, 3, true, 0},   // a first reading again
      {460, 4, true, 60},
      {0, 5, true, 0},     // a counter that went back to zero: a reset...
      {0, 5, true, 0},     // ...and zero is a reading like any other
      {70, 6, true, 70},
  };
  for (const auto& P : Polls) {
    LastFake->Set(P.In, P.InPk, P.Valid);
    Item.PollDevice(*Db);
    EXPECT_EQ(Item.InHistory.GetSample(0), P.Recorded) << P.In;
  }
  EXPECT_EQ(Item.UnsavedIn, 280u);
  Item.SetActive(false);
  Item.SetActive(true);  // a new device: a first reading again
  LastFake->Set(900, 9);
  Item.PollDevice(*Db);
  EXPECT_EQ(Item.InHistory.GetSample(0), 0u);
  LastFake->Set(1000, 10);
  Item.PollDevice(*Db);
  EXPECT_EQ(Item.InHistory.GetSample(0), 100u);
  Item.SetActive(false);
}

// A device that reads only when the adapter ticks it, a second's traffic
// of 1000 bytes each time.
class TTickedDevice : public TRemoteDevice {
 public:
  ~TTickedDevice() override { Stop(); }
  void Tick() override {
    TDeviceReading R;
    R.InOctets = 1000 * ++FTicks;
    R.Width = 64;
    R.Valid = true;
    Publish(R);
  }

 protected:
  void Poll() override {}

 private:
  uint64_t FTicks = 0;
};

TEST_F(AdapterItemDb, EachSampleTicksTheDeviceBeforeItTakesTheReading) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  RegisterRemoteDevice(akUPnPRouter, [] { return std::make_unique<TTickedDevice>(); });
  TAdapterItem Item("gw-1", "Gateway", akUPnPRouter);
  Item.SetActive(true);
  for (int I = 0; I < 4; ++I) Item.PollDevice(*Db);
  EXPECT_EQ(Item.InHistory.GetSample(0), 1000u);
  EXPECT_EQ(Item.UnsavedIn, 3000u) << "the first tick's reading is the baseline";
  Item.SetActive(false);
  RegisterRemoteDevice(akUPnPRouter, nullptr);
}

TEST(AdapterItem, RemoteReadingsBookByWidthAndDiscontinuity) {
  constexpr uint64_t Top = 0x100000000ull;
  struct TR {
    uint64_t Octets, Packets;
    uint8_t Width;
    uint32_t Disc;
    bool Valid;
  };
  struct Case {
    const char* What;
    std::vector<TR> Readings;
    std::vector<uint64_t> Booked;  // per reading, both directions alike
  } Cases[] = {
      {"first reading is a baseline", {{500, 5, 32, 0, true}, {800, 6, 32, 0, true}}, {0, 300}},
      {"an invalid reading books nothing and the next is a baseline",
       {{500, 5, 32, 0, true}, {900, 6, 32, 0, false}, {1000, 7, 32, 0, true}, {1100, 8, 32, 0, true}},
       {0, 0, 0, 100}},
      {"a changed discontinuity count is a new baseline",
       {{500, 5, 64, 0, true}, {9000, 90, 64, 1, true}, {9100, 91, 64, 1, true}},
       {0, 0, 100}},
      {"width 64 counts the whole difference",
       {{Top - 16, 5, 64, 0, true}, {3 * Top + 16, 6, 64, 0, true}},
       {0, 2 * Top + 32}},
      {"width 64 after a width-32 reading: a counter that just passed 2^32",
       {{Top - 16, 5, 32, 0, true}, {Top + 16, 6, 64, 0, true}},
       {0, 32}},
      {"width 64: a drop is a reset", {{9000, 9, 64, 0, true}, {100, 10, 64, 0, true}, {150, 11, 64, 0, true}},
       {0, 0, 50}},
      {"width 64: packets that drop are a reset", {{9000, 9, 64, 0, true}, {9500, 2, 64, 0, true}}, {0, 0}},
      {"width 32: bytes wrap once", {{0xFFFFFF00u, 5, 32, 0, true}, {0x100, 6, 32, 0, true}}, {0, 0x200}},
      {"width 32: a wrapping packet counter is a wrap, not a reset",
       {{0x1000, 0xFFFFFFF0u, 32, 0, true}, {0x3000, 0x10, 32, 0, true}},
       {0, 0x2000}},
      {"width 32: a byte drop that is no wrap is a reset",
       {{0x90000000u, 5, 32, 0, true}, {0x80000000u, 6, 32, 0, true}, {0x80000100u, 7, 32, 0, true}},
       {0, 0, 0x100}},
      {"width 32: a packet drop that is no wrap is a reset",
       {{1000, 500, 32, 0, true}, {2000, 100, 32, 0, true}, {2500, 101, 32, 0, true}},
       {0, 0, 500}},
      {"width 32: still counters book nothing", {{1000, 5, 32, 0, true}, {1000, 5, 32, 0, true}}, {0, 0}},
  };
  for (const auto& C : Cases) {
    TAdapterItem A("{}", "Router", akSNMPRouter);
    std::vector<uint64_t> In, Out;
    for (const auto& R : C.Readings) {
      TDeviceReading D;
      D.InOctets = D.OutOctets = R.Octets;
      D.InPackets = D.OutPackets = R.Packets;
      D.Width = R.Width;
      D.Discontinuities = R.Disc;
      D.Valid = R.Valid;
      A.AddSample(D);
      In.push_back(A.InHistory.GetSample(0));
      Out.push_back(A.OutHistory.GetSample(0));
    }
    EXPECT_EQ(In, C.Booked) << C.What;
    EXPECT_EQ(Out, C.Booked) << C.What;
    uint64_t Sum = 0;
    for (auto V : C.Booked) Sum += V;
    EXPECT_EQ(A.UnsavedIn, Sum) << C.What;
    EXPECT_EQ(A.SessionOut, Sum) << C.What;
  }
}

// A router whose query stops answering raises nothing; past the silence
// limit its device is failed with the reason, keeps its counters, and the
// next reading clears the failure.
class TSilentDevice : public TRemoteDevice {
 public:
  explicit TSilentDevice(int64_t SilenceMs) {
    FCycleMs = 5;
    FSilenceMs = SilenceMs;
  }
  ~TSilentDevice() override { Stop(); }
  std::atomic<bool> Answer{false};
  std::atomic<int> Polls{0};

 protected:
  void Poll() override {
    if (Answer) {
      TDeviceReading R;
      R.InOctets = 4242;
      R.InPackets = 42;
      R.Valid = true;
      Publish(R);
    }
    ++Polls;
  }
  std::string SilenceReason() const override { return "no answer from 192.0.2.1"; }
};

TEST(AdapterItem, ASilentRouterFailsAfterItsLimitAndAReadingClearsIt) {
  Testing::TChangeSignal Passes;  // outlives the devices that notify it
  TSilentDevice D(150);
  D.OnPass = [&Passes] { Passes.Notify(); };
  D.Answer = true;
  D.Start();
  ASSERT_TRUE(Passes.WaitFor([&] { return D.Polls > 2; }));
  EXPECT_FALSE(D.Failed);
  D.Answer = false;
  ASSERT_TRUE(Passes.WaitFor([&] { return D.Failed.load(); }));
  EXPECT_EQ(D.LastError(), "no answer from 192.0.2.1");
  const TDeviceReading Kept = D.Reading();
  EXPECT_TRUE(Kept.Valid) << "silence keeps the counters";
  EXPECT_EQ(Kept.InOctets, 4242u);
  D.Answer = true;
  ASSERT_TRUE(Passes.WaitFor([&] { return !D.Failed.load(); }));

  // Without a limit (the "Applications" device idling on another instance)
  // a poll that returns is a good one.
  TSilentDevice Idle(0);
  Idle.OnPass = [&Passes] { Passes.Notify(); };
  Idle.Start();
  ASSERT_TRUE(Passes.WaitFor([&] { return Idle.Polls > 50; }));
  EXPECT_FALSE(Idle.Failed);
}

}  // namespace
}  // namespace Meterix
