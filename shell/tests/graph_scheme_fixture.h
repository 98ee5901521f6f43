// The start of the tests that judge a graph window's colours: a database
// with the one active adapter "eth9", the options a picture wants (no
// translucency, no level bars, applications counted) and English texts;
// the window under test is deleted at the end.  UseScheme takes up a
// built-in colour scheme the way the settings do when the user picks it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <cstdlib>
#include <string>

#include "core/settings/color_scheme.h"
#include "core/settings/color_util.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "shell/graph_window.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

class TGraphSchemeTest : public TempDataFolderTest {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    Database();
    Sqlite3(DataFolder.File("Meterix.db3"),
            "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Uplink', 1)");
    TSettings& S = Settings();
    S.EnableOpacity = false;
    S.DisplayAnibars = false;
    S.TrackMode = 1;
    Language().SetLanguage("English");
  }
  void TearDown() override {
    delete Window.data();
    Pump(20);
    Settings().TrackMode = 0;
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }

  // Its four colours, and the gradient's companion the window's ground is
  // painted in.
  static void UseScheme(const std::string& Name) {
    const TColorScheme& C = *ColorSchemes().Find(Name);
    TSettings& S = Settings();
    S.ColorScheme = Name;
    S.RecvColor = C.Recv;
    S.SendColor = C.Send;
    S.BackColor = C.Back;
    S.TextColor = C.Text;
    S.GradientColor = CompanionColor(C.Back);
    S.EnableGradient = true;
  }

  // Runs the event loop for a while: a repaint or a deferred delete that
  // was asked for is done.
  static void Pump(int Ms) {
    QElapsedTimer T;
    T.start();
    while (T.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  QPointer<TfmGraph> Window;
};

}  // namespace Meterix::Testing
