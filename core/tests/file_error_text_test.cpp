// What a file that cannot be made or written says reads in the chosen
// language: the streams' messages are keys the translator knows, for the
// plain file stream and for the one that replaces a file whole.
#include <gtest/gtest.h>

#include <string>

#include "core/formats/replacing_file_stream.h"
#include "core/formats/stream.h"
#include "core/settings/language.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

class FileErrorText : public Testing::TempDataFolderTest {
 protected:
  void TearDown() override { Language().SetLanguage("English"); }
};

TEST_F(FileErrorText, ACreateThatFailsSaysSoInTheChosenLanguage) {
  const std::string Missing = DataFolder.File("no-such-folder/report.csv");
  for (const char* Name : {"German", "Japanese", "English"}) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    const std::string Said = Language().Translate("Cannot create file") + " \"" + Missing + "\". ";
    if (std::string(Name) != "English") {
      EXPECT_NE(Said.rfind("Cannot create file", 0), 0u) << "translated";
    }
    for (int Kind = 0; Kind < 2; ++Kind) {
      std::string Text;
      try {
        if (Kind == 0)
          TFileStream(Missing, TFileStream::TMode::Create);
        else
          TReplacingFileStream(Missing).Commit();
      } catch (const EStreamError& E) {
        Text = E.what();
      }
      EXPECT_EQ(Text.rfind(Said, 0), 0u) << Text;
    }
  }
}

}  // namespace
}  // namespace Meterix
