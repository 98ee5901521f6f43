/*
 * Holds the one shared link, built empty on first use.
 */
#include "shell/main_view_link.h"

namespace Meterix {

TMainViewLink& MainViewLink() {
  static TMainViewLink Link;
  return Link;
}

}  // namespace Meterix
