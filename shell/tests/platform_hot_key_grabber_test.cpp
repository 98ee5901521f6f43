// The hot-key layer off X11: on the offscreen platform (as on Wayland) no
// client can grab keys for the whole desktop, so nothing claims support.
// The X11 behaviour is tested against a real server in x11_hot_keys_xtest.cpp.
#include "shell/platform_hot_key_grabber.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace Meterix {
namespace {

TEST(PlatformHotKeyGrabber, IsNotSupportedOffX11) {
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
  SetHotKeyGrabberFactory(nullptr);
  EXPECT_FALSE(THotKeyGrabber::IsSupported());
  InstallHotKeyGrabberFactory();
  EXPECT_FALSE(THotKeyGrabber::IsSupported());

  // A grabber can still be made and emptied; asking it for a key is an
  // error the caller would see, never a silent success.
  auto Grabber = THotKeyGrabber::CreateGrabber();
  ASSERT_TRUE(dynamic_cast<TPlatformHotKeyGrabber*>(Grabber.get()));
  int Refused = 0;
  Grabber->OnAlreadyRegistered = [&](THotKeyGrabber&) { ++Refused; };
  Grabber->SetShortCut(0);
  EXPECT_THROW(Grabber->SetShortCut(scCtrl | scAlt | 'G'), EHotKeyError);
  Grabber->SetShortCut('G');  // a bare key is refused on every desktop
  EXPECT_EQ(Refused, 1);
  SetHotKeyGrabberFactory(nullptr);
}

}  // namespace
}  // namespace Meterix
