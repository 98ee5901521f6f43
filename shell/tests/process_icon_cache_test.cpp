// Application icons from fixture desktop entries and icon files in a
// temporary XDG_DATA_DIRS (a hicolor theme with a 16-pixel, a 48-pixel and
// a scalable icon, a pixmaps/ icon, an icon named by its path): each comes
// back with its own pixels at the list's size, and everything without an
// icon shows the SERVICE picture.  Runs at scale 1 and 2.
#include "shell/process_icon_cache.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace Meterix {
namespace {

namespace fs = std::filesystem;

const QColor Quadrants[4] = {QColor(220, 40, 30), QColor(30, 160, 60), QColor(40, 70, 210), QColor(250, 200, 20)};

// Four coloured quadrants: any resampling that keeps the picture keeps the
// colour at each quadrant's centre.
QImage QuadrantPicture(int Side) {
  QImage Picture(Side, Side, QImage::Format_ARGB32);
  const int H = Side / 2;
  for (int Y = 0; Y < Side; ++Y)
    for (int X = 0; X < Side; ++X) Picture.setPixelColor(X, Y, Quadrants[(Y >= H ? 2 : 0) + (X >= H ? 1 : 0)]);
  return Picture;
}

class TCountingCache : public TProcessIconCache {
 public:
  using TProcessIconCache::TProcessIconCache;
  std::map<std::string, int> Loads;

 protected:
  bool LoadImage(const std::string& Name, QImage& Picture) override {
    ++Loads[Name];
    return TProcessIconCache::LoadImage(Name, Picture);
  }
};

class ProcessIconCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char Template[] = "/tmp/meterix-icons-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Root = Template;
    const fs::path Data = Root / "data", Hicolor = Data / "icons" / "hicolor";
    for (const fs::path& F : {Data / "applications", Hicolor / "16x16" / "apps", Hicolor / "48x48" / "apps",
                              Hicolor / "scalable" / "apps", Data / "pixmaps", Root / "bin", Root / "own", Root / "home"})
      fs::create_directories(F);
    std::ofstream(Hicolor / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,scalable/apps\n\n"
                                              "[16x16/apps]\nSize=16\nType=Threshold\n\n"
                                              "[48x48/apps]\nSize=48\nType=Threshold\n\n"
                                              "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    ASSERT_TRUE(QuadrantPicture(16).save(QString::fromStdString((Hicolor / "16x16/apps/fixture-small.png").string())));
    ASSERT_TRUE(QuadrantPicture(48).save(QString::fromStdString((Hicolor / "48x48/apps/fixture-big.png").string())));
    std::ofstream(Hicolor / "scalable/apps/fixture-vector.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2 2\">"
           "<rect width=\"1\" height=\"1\" fill=\"#dc281e\"/><rect x=\"1\" width=\"1\" height=\"1\" fill=\"#1ea03c\"/>"
           "<rect y=\"1\" width=\"1\" height=\"1\" fill=\"#2846d2\"/><rect x=\"1\" y=\"1\" width=\"1\" height=\"1\" "
           "fill=\"#fac814\"/></svg>";
    ASSERT_TRUE(QuadrantPicture(16).save(QString::fromStdString((Data / "pixmaps/fixture-legacy.png").string())));
    ASSERT_TRUE(QuadrantPicture(32).save(QString::fromStdString((Root / "own/by-path.png").string())));
    // Too big to be an icon: refused, not decoded.
    QImage Huge(2048, 2048, QImage::Format_RGB32);
    Huge.fill(Qt::red);
    ASSERT_TRUE(Huge.save(QString::fromStdString((Root / "own/huge.png").string())));

    const std::pair<const char*, std::string> Programs[] = {
        {"small", "fixture-small"},       {"big", "fixture-big"},
        {"vector", "fixture-vector"},     {"legacy", "fixture-legacy.png"},
        {"by-path", (Root / "own/by-path.png").string()},
        {"no-icon", ""},                  {"missing-icon", "fixture-missing"},
        {"huge", (Root / "own/huge.png").string()},
        {"icon-is-folder", (Root / "own").string()},
    };
    for (const auto& [Program, Icon] : Programs) {
      const fs::path Exe = Root / "bin" / Program;
      std::ofstream(Exe) << "#!/bin/sh\n";
      fs::permissions(Exe, fs::perms::owner_all);
      std::ofstream(Data / "applications" / (std::string(Program) + ".desktop"))
          << "[Desktop Entry]\nType=Application\nName=" << Program << "\nExec=" << Exe.string() << " %U\n"
          << (Icon.empty() ? "" : "Icon=" + Icon + "\n");
    }
    std::ofstream(Root / "bin" / "unknown") << "#!/bin/sh\n";
    // Read by the program's index and by the icon theme on their first use.
    ::setenv("XDG_DATA_DIRS", Data.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (Root / "home").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(Root); }

  static std::string Bin(const char* Name) { return (Root / "bin" / Name).string(); }

  static fs::path Root;
};

fs::path ProcessIconCacheTest::Root;

bool SamePixels(const QImage& A, const QImage& B) {
  return A.size() == B.size() &&
         A.convertToFormat(QImage::Format_ARGB32_Premultiplied) == B.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(ProcessIconCacheTest, IconsFromDesktopEntriesKeepTheirPixelsAtTheListsSize) {
  QWidget Owner;
  TCountingCache Cache(&Owner);
  const int Size = int(std::lround(Cache.BaseWidth() * Owner.devicePixelRatioF()));
  ASSERT_GT(Size, 0);
  struct TCase {
    const char* Program;
    bool Exact;  // the fixture has a picture of exactly the list's size
  };
  const TCase Cases[] = {{"small", Size == 16}, {"big", false}, {"vector", false}, {"legacy", Size == 16},
                         {"by-path", Size == 32}};
  int Expected = 1;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Program);
    const int Index = Cache.GetImageIndex(Bin(C.Program));
    ASSERT_EQ(Index, Expected++) << "a loaded icon gets the next index";
    const QImage Picture = Cache.Picture(Index, Size);
    ASSERT_EQ(Picture.size(), QSize(Size, Size));
    EXPECT_EQ(Cache.Resolutions().back(), Size) << "loaded at the device size, not scaled when drawn";
    if (C.Exact) {
      EXPECT_TRUE(SamePixels(Picture, QuadrantPicture(Size)));
    }
    for (int Q = 0; Q < 4; ++Q) {
      const int X = (Q % 2) * Size / 2 + Size / 4, Y = (Q / 2) * Size / 2 + Size / 4;
      EXPECT_EQ(Picture.pixelColor(X, Y), Quadrants[Q]) << "quadrant " << Q;
    }
  }
  // The same executable again, by the same path: one load each.
  for (const auto& C : Cases) EXPECT_EQ(Cache.GetImageIndex(Bin(C.Program)), &C - Cases + 1);
  for (const auto& [Name, Count] : Cache.Loads) EXPECT_EQ(Count, 1) << Name;
  EXPECT_EQ(Cache.Count(), 1 + int(std::size(Cases)));
}

TEST_F(ProcessIconCacheTest, ProgramsWithoutAnIconShowService) {
  QWidget Owner;
  TCountingCache Cache(&Owner);
  const int Size = int(std::lround(Cache.BaseWidth() * Owner.devicePixelRatioF()));
  ASSERT_EQ(Cache.Count(), 1) << "SERVICE is there before anything is asked";
  const QImage Service = TProcessIconCache::ServicePicture(Size);
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  Service.save(QString(METERIX_ARTIFACT_DIR) + "/process_service_" + QString::number(Size) + ".png");
  int Opaque = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) Opaque += qAlpha(Service.pixel(X, Y)) == 255;
  EXPECT_GT(Opaque, Size * Size / 3) << "the SERVICE artwork draws something";
  EXPECT_TRUE(SamePixels(Cache.Picture(0, Size), Service));
  EXPECT_TRUE(SamePixels(Cache.Picture(0, Cache.BaseWidth()), TProcessIconCache::ServicePicture(Cache.BaseWidth())));

  for (const std::string& Path : {Bin("unknown"), Bin("no-icon"), Bin("missing-icon"), Bin("huge"),
                                  Bin("icon-is-folder"), std::string("/nonexistent/program"), std::string(""),
                                  std::string("[kthreadd]")}) {
    EXPECT_EQ(Cache.GetImageIndex(Path), 0) << Path;
    EXPECT_EQ(Cache.GetImageIndex(Path), 0) << Path;
    EXPECT_EQ(Cache.Loads[Path], 1) << Path << ": a failed load is not tried again";
  }
  EXPECT_EQ(Cache.Count(), 1);
}

// The list drops its pictures when it starts over; SERVICE must be back at
// index 0 before anything else is loaded, or every program without an
// icon would show the first icon loaded after the drop (or nothing).
TEST_F(ProcessIconCacheTest, ServiceStaysImageZeroWhenTheListStartsOver) {
  TProcessIconCache Cache;
  const int Size = Cache.BaseWidth();
  for (size_t I = 0; I < TProcessIconCache::MaxNames; ++I)
    ASSERT_EQ(Cache.GetImageIndex("/nonexistent/" + std::to_string(I)), 0);
  EXPECT_EQ(Cache.GetImageIndex(Bin("small")), 1) << "past the cap: the list starts over";
  EXPECT_EQ(Cache.NameCount(), 1u);
  EXPECT_TRUE(SamePixels(Cache.Picture(0, Size), TProcessIconCache::ServicePicture(Size)));
  EXPECT_EQ(Cache.GetImageIndex(Bin("unknown")), 0);
  EXPECT_EQ(Cache.Picture(1, Size).pixelColor(Size / 4, Size / 4), Quadrants[0]);
}

}  // namespace
}  // namespace Meterix
