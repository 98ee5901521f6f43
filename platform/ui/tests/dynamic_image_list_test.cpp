// The image list of names: one load per name, failed names kept at the
// default index, exact name matching, non-square pictures kept, and the
// start-over at the cap.  The subclass below loads from a table and counts
// every load.
#include "platform/ui/dynamic_image_list.h"

#include <gtest/gtest.h>

#include <map>

namespace Meterix::Platform {
namespace {

class TTableList : public TDynamicImageList {
 public:
  TTableList(int Default = -1) : TDynamicImageList(16, 16), FDefault(Default) {}
  std::map<std::string, int> Loads;
  std::map<std::string, QSize> Pictures = {{"/usr/bin/ssh", {16, 16}}, {"de", {16, 11}}, {"/usr/bin/curl", {24, 24}}};

 protected:
  int GetDefaultIndex() const override { return FDefault; }
  bool LoadImage(const std::string& Name, QImage& Picture) override {
    ++Loads[Name];
    // Names starting "gen" stand for any loadable picture.
    auto Found = Pictures.find(Name);
    const bool Generated = Name.rfind("gen", 0) == 0;
    if (Found == Pictures.end() && !Generated) return false;
    Picture = QImage(Generated ? QSize(16, 16) : Found->second, QImage::Format_ARGB32);
    Picture.fill(Generated ? Qt::red : Qt::blue);
    return true;
  }

 private:
  int FDefault;
};

TEST(DynamicImageList, EachNameLoadsOnceAndFailuresKeepTheDefault) {
  for (const int Default : {-1, 0}) {
    TTableList L(Default);
    const struct {
      const char* Name;
      int Index;
    } Steps[] = {{"/usr/bin/ssh", 0}, {"/usr/bin/missing", Default}, {"de", 1}, {"/usr/bin/ssh", 0},
                 {"/usr/bin/missing", Default}, {"/USR/BIN/SSH", Default}, {"/usr/bin/curl", 2}};
    for (const auto& S : Steps) EXPECT_EQ(L.GetImageIndex(S.Name), S.Index) << S.Name << " default " << Default;
    for (const auto& [Name, Count] : L.Loads) EXPECT_EQ(Count, 1) << Name;
    EXPECT_EQ(L.Count(), 3);
    EXPECT_EQ(L.NameCount(), 5u);
    // The flag is kept, centred on a square.
    const QImage Flag = L.Picture(1, 16);
    ASSERT_FALSE(Flag.isNull());
    EXPECT_EQ(qAlpha(Flag.pixel(8, 0)), 0);
    EXPECT_EQ(Flag.pixel(8, 8), QColor(Qt::blue).rgba());
  }
}

TEST(DynamicImageList, StartsOverAtTheCap) {
  TTableList L;
  for (size_t I = 0; I < TDynamicImageList::MaxNames; ++I)
    ASSERT_EQ(L.GetImageIndex("gen" + std::to_string(I)), int(I));
  EXPECT_EQ(L.GetImageIndex("gen0"), 0) << "a known name below the cap is a look-up";
  EXPECT_EQ(L.Loads["gen0"], 1);
  EXPECT_EQ(L.GetImageIndex("/usr/bin/ssh"), 0) << "the first new name past the cap starts over";
  EXPECT_EQ(L.Count(), 1);
  EXPECT_EQ(L.NameCount(), 1u);
  EXPECT_EQ(L.GetImageIndex("gen0"), 1);
  EXPECT_EQ(L.Loads["gen0"], 2) << "dropped names load again";
}

TEST(DynamicImageList, ScaleFactorIsTheOwnersOrOne) {
  TTableList L;
  EXPECT_DOUBLE_EQ(L.GetScaleFactor(), 1.0);
  QWidget Owner;
  struct TOwned : TDynamicImageList {
    using TDynamicImageList::TDynamicImageList;
    bool LoadImage(const std::string&, QImage&) override { return false; }
  } WithOwner(16, 16, &Owner);
  EXPECT_DOUBLE_EQ(WithOwner.GetScaleFactor(), Owner.devicePixelRatioF());
}

}  // namespace
}  // namespace Meterix::Platform
