#include "core/settings/database_messages.h"

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "platform/os/data_folder.h"
#include "platform/os/user_info.h"

namespace Meterix {

namespace {

std::string Tr(const char* Text) { return Language().Translate(Text); }

// What mends it, or "" when the program cannot tell.  The file comes first:
// a file this user may not write is the usual case (a run as root left it);
// then its folder, where the journal of every save is made.
std::string Remedy(const std::string& FileName, bool DiskFull) {
  const size_t Slash = FileName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : FileName.substr(0, Slash);
  for (const std::string& Path : {FileName, Folder}) {
    // A mark of the file system refuses every user whatever the owner and
    // mode: chown and chmod would change nothing.
    switch (Platform::MarkedUnchangeable(Path)) {
      case Platform::TUnchangeableMark::Immutable:
        return FormatText(Tr("%s is marked immutable, so nobody may change it, whatever its owner and mode: remove "
                             "the mark with chattr -i (as root)."),
                          {Path});
      case Platform::TUnchangeableMark::AppendOnly:
        return FormatText(Tr("%s is marked append-only, so nobody may change what it holds, whatever its owner and "
                             "mode: remove the mark with chattr -a (as root)."),
                          {Path});
      case Platform::TUnchangeableMark::None:
        break;
    }
    std::string Owner, Mode;
    if (Platform::WriteBlockedByOwnerOrMode(Path, Owner, Mode))
      return FormatText(
          Tr("%s belongs to %s and has mode %s, so %s may not write it: change its owner (chown) or its mode (chmod)."),
          {Path, Owner, Mode, Platform::EffectiveUserNameOrNumber()});
  }
  if (DiskFull) return Tr("Free some space on the disk that holds it.");
  return {};
}

std::string Compose(const std::string& Happened, const std::string& FileName, bool DiskFull) {
  std::string Text = Happened + " " + Tr("Counting goes on, and everything counted is saved as soon as writing works again.");
  if (const std::string Mend = Remedy(FileName, DiskFull); !Mend.empty()) Text += " " + Mend;
  return Text;
}

}  // namespace

std::string SaveFailureMessage(const std::string& FileName, const std::string& Reason, bool DiskFull) {
  return Compose(FormatText(Tr("The usage could not be saved to %s: %s."), {FileName, Reason}), FileName, DiskFull);
}

std::string UnwritableDatabaseMessage(const std::string& FileName, const std::string& Reason, bool DiskFull) {
  return Compose(FormatText(Tr("The usage database %s cannot be written: %s."), {FileName, Reason}), FileName,
                 DiskFull);
}

}  // namespace Meterix
