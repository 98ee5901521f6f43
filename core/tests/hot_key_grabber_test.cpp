/*
 * Checks how a grabber splits a shortcut word into key and modifiers, decides whether the
 * combination may be held, and reports a refusal. SetShortCut does this work and calls the virtual
 * RegisterKey, which the recording grabber overrides to note the call instead of asking a window
 * system. Grabbers come from a factory installed globally, so the fixture installs its own before
 * a test and removes it afterwards.
 */
#include "core/system/hot_key_grabber.h"

#include <gtest/gtest.h>

#include <vector>

namespace Meterix {
namespace {

// A grabber that only records what it was asked to hold, and can play a
// window system on which every combination is taken.
class TRecordingGrabber : public THotKeyGrabber {
 public:
  struct TCall {
    uint16_t Key;
    TShiftState Shift;
    bool Wanted;
  };
  std::vector<TCall> Calls;
  bool Taken = false;
  uint16_t Held = 0;

 protected:
  // Held is cleared before anything is decided, so a new shortcut gives up the former key even
  // when the new one is refused. An unwanted key returns without raising the event here.
  void RegisterKey() override {
    Calls.push_back({Key(), Shift(), KeyWanted()});
    Held = 0;
    if (!KeyWanted()) return;
    if (Taken) DoAlreadyRegistered();
    else Held = Key();
  }
};

class TRecordingFactory : public THotKeyGrabberFactory {
 public:
  bool Answer = true;
  // Does not look at Answer, so a grabber can be made even while support is denied.
  std::unique_ptr<THotKeyGrabber> Create() override { return std::make_unique<TRecordingGrabber>(); }
  bool Supported() override { return Answer; }
};

class HotKeyGrabber : public ::testing::Test {
 protected:
  TRecordingFactory Factory;
  void SetUp() override { SetHotKeyGrabberFactory(&Factory); }
  // The factory is a member of the fixture, so the global pointer must be cleared before the
  // fixture is destroyed.
  void TearDown() override { SetHotKeyGrabberFactory(nullptr); }
  std::unique_ptr<TRecordingGrabber> Make() {
    // The cast holds because the installed factory makes nothing but TRecordingGrabber; release
    // passes ownership to the new pointer.
    return std::unique_ptr<TRecordingGrabber>(static_cast<TRecordingGrabber*>(THotKeyGrabber::CreateGrabber().release()));
  }
};

TEST(HotKeyGrabberFactory, NothingIsSupportedWithoutAnInstalledLayer) {
  SetHotKeyGrabberFactory(nullptr);
  EXPECT_FALSE(THotKeyGrabber::IsSupported());
  EXPECT_THROW(THotKeyGrabber::CreateGrabber(), std::logic_error);
}

TEST_F(HotKeyGrabber, FactoryAnswersSupportAndMakesGrabbers) {
  EXPECT_TRUE(THotKeyGrabber::IsSupported());
  Factory.Answer = false;
  EXPECT_FALSE(THotKeyGrabber::IsSupported());
  EXPECT_NE(dynamic_cast<TRecordingGrabber*>(THotKeyGrabber::CreateGrabber().get()), nullptr);
}

// A combination is wanted when it has a key and at least one of Shift, Ctrl or Alt. Meta may
// accompany these but does not count by itself.
TEST_F(HotKeyGrabber, SplitsTheShortCutWord) {
  using S = TShiftState;
  struct TCase {
    TShortCut ShortCut;
    uint16_t Key;
    uint8_t Shift;
    bool Wanted;
  } const Cases[] = {
      {scCtrl | scAlt | 'K', 'K', S::Ctrl | S::Alt, true},
      {scShift | 0x74, 0x74, S::Shift, true},  // Shift+F5
      {scAlt | scMeta | '1', '1', S::Alt | S::Meta, true},
      {scShift | scCtrl | scAlt | scMeta | 0xDE, 0xDE, S::Shift | S::Ctrl | S::Alt | S::Meta, true},
      {'A', 'A', 0, false},            // a bare letter
      {0x7B, 0x7B, 0, false},          // a bare F12
      {scMeta | 'A', 'A', S::Meta, false},  // Meta alone is not asked for
      {scCtrl, 0, S::Ctrl, false},     // a modifier without a key
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.ShortCut);
    auto Grabber = Make();
    Grabber->SetShortCut(C.ShortCut);
    EXPECT_EQ(Grabber->ShortCut(), C.ShortCut);
    EXPECT_EQ(Grabber->Key(), C.Key);
    EXPECT_EQ(Grabber->Shift(), TShiftState(C.Shift));
    // One call is expected for unwanted combinations too, since that call is what releases an
    // earlier key.
    ASSERT_EQ(Grabber->Calls.size(), 1u);
    EXPECT_EQ(Grabber->Calls[0].Key, C.Key);
    EXPECT_EQ(Grabber->Calls[0].Wanted, C.Wanted);
    EXPECT_EQ(Grabber->Held, C.Wanted ? C.Key : 0);
  }
}

TEST_F(HotKeyGrabber, ABareKeyIsRefusedThroughTheAlreadyRegisteredEvent) {
  auto Grabber = Make();
  int Refused = 0;
  Grabber->OnAlreadyRegistered = [&](THotKeyGrabber& Sender) {
    EXPECT_EQ(&Sender, Grabber.get());
    ++Refused;
  };
  Grabber->SetShortCut(scCtrl | 'G');
  EXPECT_EQ(Grabber->Held, 'G');
  // RegisterKey returns early for a bare key, so this event comes from the base class.
  Grabber->SetShortCut('G');
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Grabber->Held, 0);  // the earlier key went too
  Grabber->SetShortCut(scShift | 'G');
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Grabber->Held, 'G');
}

TEST_F(HotKeyGrabber, ATakenCombinationIsReportedOnceAndTheGrabberStaysUsable) {
  auto Grabber = Make();
  int Refused = 0;
  Grabber->OnAlreadyRegistered = [&](THotKeyGrabber&) { ++Refused; };
  Grabber->Taken = true;
  Grabber->SetShortCut(scCtrl | scAlt | 'U');
  // A count of one shows that the base class adds no second event when RegisterKey has reported
  // the refusal itself.
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Grabber->Held, 0);
  Grabber->Taken = false;
  Grabber->SetShortCut(scCtrl | scAlt | 'V');
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Grabber->Held, 'V');
}

TEST_F(HotKeyGrabber, ZeroReleasesWithoutAnEvent) {
  auto Grabber = Make();
  int Events = 0;
  Grabber->OnAlreadyRegistered = [&](THotKeyGrabber&) { ++Events; };
  Grabber->OnHotKey = [&](THotKeyGrabber&) { ++Events; };
  Grabber->SetShortCut(scCtrl | 'R');
  // Zero is unwanted like a bare key, but it means release, so the second RegisterKey call happens
  // and no refusal is raised.
  Grabber->SetShortCut(0);
  EXPECT_EQ(Grabber->Calls.size(), 2u);
  EXPECT_EQ(Grabber->Held, 0);
  EXPECT_EQ(Grabber->Key(), 0);
  EXPECT_TRUE(Grabber->Shift().Empty());
  EXPECT_EQ(Events, 0);
}

TEST_F(HotKeyGrabber, DoHotKeyRaisesOnHotKeyWhenAssigned) {
  auto Grabber = Make();
  Grabber->DoHotKey();  // nothing assigned: nothing happens
  THotKeyGrabber* Seen = nullptr;
  Grabber->OnHotKey = [&](THotKeyGrabber& Sender) { Seen = &Sender; };
  Grabber->DoHotKey();
  EXPECT_EQ(Seen, Grabber.get());
}

}  // namespace
}  // namespace Meterix
