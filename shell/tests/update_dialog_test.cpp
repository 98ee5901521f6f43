// The Update Found dialog as drawn: its design size, its controls in the
// places the margins give them, every text whole in each of the 26
// languages (a picture per language under the build's test-artifacts), and
// no button where there is no download page.
#include "shell/update_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "core/settings/language.h"
#include "tests/support/text_fit.h"

namespace Meterix {
namespace {

constexpr int M = TfmUpdateFound::DesignMargin;

// The language's text for Key, as the checker's own table gives it.
std::function<std::string(const std::string&)> TextsOf(const std::string& Name) {
  return [Table = Language().Table(Name)](const std::string& Key) {
    const auto It = Table.find(Key);
    return It == Table.end() ? Key : It->second;
  };
}

using Testing::Whole;

TEST(UpdateDialog, EveryLanguageFitsTheDesignSize) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  for (const std::string& Name : Language().LanguageNames()) {
    SCOPED_TRACE(Name);
    // Versions as long as releases name them, pre-releases included.
    TfmUpdateFound D(TextsOf(Name), "10.12.103-beta14", "11.10.108-beta18", "https://example.org/");
    EXPECT_EQ(D.size(), QSize(TfmUpdateFound::DesignWidth, TfmUpdateFound::DesignHeight));
    EXPECT_TRUE(Whole(*D.Heading())) << D.Heading()->text().toStdString();
    EXPECT_TRUE(Whole(*D.NewVersionLine())) << D.NewVersionLine()->text().toStdString();
    EXPECT_TRUE(Whole(*D.YourVersionLine())) << D.YourVersionLine()->text().toStdString();
    ASSERT_NE(D.DownloadButton(), nullptr);
    const QFontMetrics F(D.DownloadButton()->font());
    EXPECT_LE(F.horizontalAdvance(D.DownloadButton()->text()) + 2 * M, D.DownloadButton()->width());
    D.show();
    D.grab().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/update_found_" + Name + ".png"));
  }
}

TEST(UpdateDialog, ControlsKeepTheMarginsFromTheBottomUp) {
  struct TCase {
    const char* Url;
    bool Button;
  };
  for (const TCase C : {TCase{"https://example.org/", true}, TCase{"", false}}) {
    SCOPED_TRACE(C.Url);
    TfmUpdateFound D(TextsOf("English"), "1.0", "2.0", C.Url);
    const int W = D.width(), H = D.height();
    int Bottom = H - M;
    if (C.Button) {
      ASSERT_NE(D.DownloadButton(), nullptr);
      EXPECT_EQ(D.DownloadButton()->text().toStdString(), "Download Now");
      EXPECT_EQ(D.DownloadButton()->geometry(), QRect(M, Bottom - 4 * M, W - 2 * M, 4 * M));
      Bottom -= 5 * M;
    } else {
      EXPECT_EQ(D.DownloadButton(), nullptr);
    }
    const QRect Yours = D.YourVersionLine()->geometry(), New = D.NewVersionLine()->geometry();
    EXPECT_EQ(Yours.bottom() + 1, Bottom);
    EXPECT_EQ(New.bottom() + 1 + M, Yours.top());
    for (const QRect& R : {Yours, New}) {
      EXPECT_EQ(R.left(), M);
      EXPECT_EQ(R.right() + 1, W - M);
    }
    EXPECT_EQ(D.YourVersionLine()->text().toStdString(), "Your version: 1.0");
    EXPECT_EQ(D.NewVersionLine()->text().toStdString(), "New version: 2.0");
    EXPECT_EQ(D.Heading()->text().toStdString(), "New version of Meterix is available!");
    EXPECT_TRUE(D.Heading()->font().bold());
    // The heading's panel ends a margin above the first line.
    const QRect Panel = D.Heading()->parentWidget()->geometry();
    EXPECT_EQ(Panel.topLeft(), QPoint(M, M));
    EXPECT_EQ(Panel.bottom() + 1 + M, New.top());
    EXPECT_EQ(D.windowTitle().toStdString(), "Update Found");
  }
}

}  // namespace
}  // namespace Meterix
