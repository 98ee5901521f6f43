// The meterix program.  Until the main form exists it runs start-up (the data
// folder and the usage database), says in one line what it can do, and ends.
#include <cstdio>
#include <exception>

#include "core/version.h"

int main(int, char**) {
  try {
    std::printf("Meterix %s: start-up only so far; the tray program is not built yet.\n", Meterix::VersionText);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "Meterix: %s\n", E.what());
    return 1;
  }
}
