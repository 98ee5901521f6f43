// The dialog that tells of a new version: the application's icon beside a
// bold heading, the published and the running version below it, and a
// button that opens the download page in the default browser and closes
// the dialog.  Built in code at 300 × 220 (at 96 dpi, scaled to the
// screen), centred on the screen; every control keeps a margin of 10
// (scaled) from its neighbours and from the window's sides.
//
// The texts come from the checker's own table (GetText).  With no download
// page to open (DownloadUrl empty) the button is left out.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace Meterix {

class TfmUpdateFound : public QDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 300;
  static constexpr int DesignHeight = 220;
  static constexpr int DesignMargin = 10;

  TfmUpdateFound(const std::function<std::string(const std::string&)>& GetText, const std::string& LocalVersion,
                 const std::string& RemoteVersion, const std::string& DownloadUrl);

  QLabel* Heading() const { return FHeading; }
  QLabel* NewVersionLine() const { return FNewVersion; }
  QLabel* YourVersionLine() const { return FYourVersion; }
  // Null when there is no download page.
  QPushButton* DownloadButton() const { return FDownload; }

 private:
  void DownloadClick();

  std::string FDownloadUrl;
  QLabel* FHeading = nullptr;
  QLabel* FNewVersion = nullptr;
  QLabel* FYourVersion = nullptr;
  QPushButton* FDownload = nullptr;
};

// Shows the dialog modally; returns when it is closed.
void ShowUpdateDialog(const std::function<std::string(const std::string&)>& GetText, const std::string& LocalVersion,
                      const std::string& RemoteVersion, const std::string& DownloadUrl);

}  // namespace Meterix
