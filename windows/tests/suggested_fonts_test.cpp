// The Debian package suggests fonts for the scripts of its 26 languages:
// with the suggested font installed beside the fonts every Qt desktop has
// (DejaVu, which fontconfig depends on), every character of every
// language's texts has a glyph, so no language shows boxes.  Read from the
// package's control file and the suggested package's own font files.
#include <gtest/gtest.h>

#include <QRawFont>
#include <QString>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/language.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// The alternatives of the binary package's Suggests field.
std::vector<std::string> SuggestedPackages() {
  const std::string Control = Testing::ReadFile(std::string(METERIX_SOURCE_DIR) + "/debian/control");
  const size_t Binary = Control.find("\nPackage: meterix\n");
  if (Binary == std::string::npos) return {};
  std::istringstream In(Control.substr(Binary + 1));
  std::string Line, Field;
  for (bool Inside = false; std::getline(In, Line);) {
    if (Line.rfind("Suggests:", 0) == 0) {
      Inside = true;
      Field += Line.substr(9);
    } else if (Inside && !Line.empty() && (Line[0] == ' ' || Line[0] == '\t')) {
      Field += Line;
    } else {
      Inside = false;
    }
  }
  std::vector<std::string> Names;
  std::string Name;
  for (char C : Field + ",") {
    if (C == ',' || C == '|') {
      if (!Name.empty()) Names.push_back(Name);
      Name.clear();
    } else if (C != ' ' && C != '\t') {
      Name += C;
    }
  }
  return Names;
}

// The font files a package installed; empty when it is not installed.
std::vector<std::string> FontFiles(const std::string& Package) {
  std::string Listed;
  if (Testing::RunProgram({"/usr/bin/dpkg", "-L", Package}, &Listed) != 0) return {};
  std::vector<std::string> Files;
  std::istringstream In(Listed);
  for (std::string Path; std::getline(In, Path);) {
    const size_t Dot = Path.rfind('.');
    if (Dot == std::string::npos) continue;
    const std::string Ext = Path.substr(Dot);
    if ((Ext == ".ttf" || Ext == ".otf" || Ext == ".ttc") && Testing::FileExists(Path)) Files.push_back(Path);
  }
  return Files;
}

TEST(SuggestedFonts, TheSuggestedFontShowsEveryLanguagesText) {
  const std::vector<std::string> Suggested = SuggestedPackages();
  std::string Font;
  for (const std::string& Name : Suggested)
    if (Name.rfind("fonts-", 0) == 0) {
      Font = Name;
      break;
    }
  ASSERT_FALSE(Font.empty()) << "debian/control suggests no font package";
  std::vector<std::string> Files = FontFiles(Font);
  if (Files.empty()) GTEST_SKIP() << Font << " is not installed here (scripts/install-deps installs it)";
  const std::vector<std::string> Base = FontFiles("fonts-dejavu-core");
  Files.insert(Files.end(), Base.begin(), Base.end());
  std::vector<QRawFont> Fonts;
  for (const std::string& File : Files) {
    // A collection's first face holds the same characters as the others.
    QRawFont Raw(QString::fromStdString(File), 12);
    if (Raw.isValid()) Fonts.push_back(Raw);
  }
  ASSERT_FALSE(Fonts.empty());
  for (const std::string& Name : Language().LanguageNames()) {
    SCOPED_TRACE(Name);
    std::set<char32_t> Missing;
    for (const auto& [Key, Text] : Language().Table(Name))
      for (const char32_t C : QString::fromStdString(Text).toUcs4()) {
        if (C < 0x20 || QChar::category(C) == QChar::Separator_Space || C >= 0x1F000) continue;  // blanks, emoji
        bool Covered = false;
        for (const QRawFont& F : Fonts) Covered = Covered || F.supportsCharacter(C);
        if (!Covered) Missing.insert(C);
      }
    std::string Listed;
    for (char32_t C : Missing) Listed += QString::fromUcs4(&C, 1).toStdString() + " ";
    EXPECT_TRUE(Missing.empty()) << Font << " leaves " << Missing.size() << " characters as boxes: " << Listed;
  }
}

}  // namespace
}  // namespace Meterix
