// One-time import of the previous generation's usage file ("Meterix.DB" in
// the same data folder) into the usage database.  The old file is only read:
// it stays in place, so a later import reads it again and leaves the same
// rows.
#pragma once

#include <string>

#include "core/storage/meterix_db.h"

namespace Meterix {

class TLegacyData {
 public:
  static constexpr const char* FileBaseName = "Meterix.DB";

  // A plain, read-only connection on the old file that leaves it as it is:
  // no pragma, no schema change, and a journal or write-ahead log left by
  // a crash of the old program is neither replayed into it nor removed.
  class TImport : public TSQLiteDB {
   public:
    explicit TImport(const std::string& FileName) : TSQLiteDB(FileName, true) { Initialize(); }

   protected:
    void InitDatabase() override {}
  };

  explicit TLegacyData(TMeterixDB& Db) : FDb(Db) {}

  // Imports OldFile (by default the old file in the data folder).  False
  // when there is no such file; raises, with everything rolled back, when
  // the import fails, also when the old file holds an unfinished write
  // (only a writer could undo it, and the old file is never written).
  bool Import(const std::string& OldFile);

 private:
  void ImportUsers(TImport& Old);
  void ImportUsage(TImport& Old);

  TMeterixDB& FDb;
};

// The old version's taskbar band has no counterpart on this desktop, so
// there is never one to hide.
class TLegacyDeskBand {
 public:
  bool HideLegacyDeskBand() { return false; }
};

}  // namespace Meterix
