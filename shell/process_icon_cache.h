// The pictures of applications in every list of them: one image list per
// window, keyed by executable path, filled as rows are painted.
//
// A Linux executable carries no icon of its own.  The desktop entry that
// leads to it names one (platform/os/desktop_entry_index.h): a theme icon
// name, looked up through Qt's icon theme with hicolor as the theme of last
// resort and the XDG data folders' icons/ and pixmaps/ as its places, or
// an absolute file.  The picture is resampled to the small-icon size times
// the owner's scale.  Image 0 is the SERVICE picture, shown for every
// program without an entry or icon, such as daemons and kernel threads;
// it is drawn again whenever the list starts over.
//
// Icon files are outside input: only regular files up to a size limit are
// read, and images are decoded at most at a bounded pixel size.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "platform/os/desktop_entry_index.h"
#include "platform/ui/dynamic_image_list.h"

namespace Meterix {

class TProcessIconCache : public Platform::TDynamicImageList {
 public:
  // Entries: the program's index unless a test gives another.  The list's
  // size is the system's small-icon size.
  explicit TProcessIconCache(QWidget* Owner = nullptr, const Platform::TDesktopEntryIndex* Entries = nullptr);

  // The icon of the program at Path, Size × Size pixels; false when it has
  // no entry, the entry no icon, or the icon cannot be read.
  static bool LoadExeIcon(const std::string& Path, const Platform::TDesktopEntryIndex& Entries, int Size,
                          QImage& Picture);
  // The SERVICE picture at Size × Size.
  static QImage ServicePicture(int Size);

 protected:
  void InitImages() override;
  int GetDefaultIndex() const override { return 0; }
  bool LoadImage(const std::string& Name, QImage& Picture) override;

 private:
  int DeviceSize() const;
  const Platform::TDesktopEntryIndex* FEntries;
};

}  // namespace Meterix
