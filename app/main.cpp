// The meterix program.  Until the main form exists it runs start-up (the
// translator, the usage database in the data folder and the settings), says
// in one line what it can do, and ends.
#include <cstdio>
#include <exception>

#include "core/command_line.h"
#include "core/language.h"
#include "core/meterix_db.h"
#include "core/settings.h"
#include "core/version.h"

int main(int Argc, char** Argv) {
  using namespace Meterix;
  try {
    SetCommandLine(Argc, Argv);
    Language();
    TMeterixDB& Db = Database();
    Settings().Load();
    if (Db.IsFallback())
      std::fprintf(stderr, "Meterix: the usage database could not be opened (%s); working in memory.\n",
                   Db.FallbackReason().c_str());
    std::printf("Meterix %s: usage database %s ready (language %s); the tray program is not built yet.\n",
                VersionText, Db.FileName().c_str(), Language().CurrentLanguage().c_str());
    FreeDatabase();
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "Meterix: %s\n", E.what());
    return 1;
  }
}
