// Questions about the machine, the user and the desktop, and a few desktop
// actions, behind one abstract class so that the rest of the program never
// calls the operating system directly.  OSUtilities() hands out the
// process-wide instance of the platform's subclass.
//
// None of the operations throws for an ordinary failure: they answer
// false, "" or a documented default instead.  They keep no state and may
// be called from any thread.
#pragma once

#include <string>

#include "core/system/display_metrics.h"

namespace Meterix {

class TOSUtil {
 public:
  virtual ~TOSUtil() = default;

  virtual bool IsDarkTheme() = 0;
  virtual bool IsAdmin() = 0;
  virtual std::string GetUserName() = 0;
  virtual std::string GetComputerName() = 0;
  virtual std::string GetCommonDataFolder() = 0;
  virtual TPoint GetSmallIconSize() = 0;
  // 1 = Monday .. 7 = Sunday.
  virtual int GetFirstDayOfWeek() = 0;
  virtual bool IsFolderWritable(const std::string& Folder) = 0;
  virtual std::string ExpandEnvironment(const std::string& Text) = 0;
  virtual bool OpenDocument(const std::string& FileOrUrl) = 0;
  virtual bool PlaySoundFile(const std::string& FileName) = 0;

  // The folder of one product's data: the common data folder followed by
  // the non-empty Company and Product words.  A platform may place it
  // elsewhere (see TPlatformOSUtil).
  virtual std::string GetDataFolder(const std::string& Company, const std::string& Product);
};

// Created on first use (the first call happens on the GUI thread before
// any worker exists), freed at exit.  Callers never free the result.
TOSUtil& OSUtilities();

}  // namespace Meterix
