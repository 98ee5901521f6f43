/*
 * Finds the desktop's panels by asking the X server directly and keeps them as a list sorted by
 * monitor name. Refresh walks the root's children and, where one is not a panel itself, the level
 * below, tests windows with IsPanel, assigns each panel to a monitor by its centre and measures
 * its tray icons. It then marks at most one panel primary. Refresh and SetMonitors take FLock
 * exclusively; Find, Count and Items take no lock, so the caller holds the shared one. Pointers
 * and references they return die at the next Refresh.
 */
#include "platform/ui/multimon_tray.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace Meterix::Platform {

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so they need free rather
// than delete.
struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <class T>
using TXcbReply = std::unique_ptr<T, TFree>;

// Waits for the server's answer. The 0 asks the server to create a missing atom, so XCB_ATOM_NONE
// comes back only when the request fails.
xcb_atom_t InternAtom(xcb_connection_t* Connection, const char* Name) {
  TXcbReply<xcb_intern_atom_reply_t> Reply(
      xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, std::strlen(Name), Name), nullptr));
  return Reply ? Reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct TAtoms {
  xcb_atom_t WindowType = XCB_ATOM_NONE;
  xcb_atom_t Dock = XCB_ATOM_NONE;
  xcb_atom_t StrutPartial = XCB_ATOM_NONE;
  xcb_atom_t Strut = XCB_ATOM_NONE;
  xcb_atom_t XEmbedInfo = XCB_ATOM_NONE;
};

TAtoms InternAtoms(xcb_connection_t* Connection) {
  TAtoms A;
  A.WindowType = InternAtom(Connection, "_NET_WM_WINDOW_TYPE");
  A.Dock = InternAtom(Connection, "_NET_WM_WINDOW_TYPE_DOCK");
  A.StrutPartial = InternAtom(Connection, "_NET_WM_STRUT_PARTIAL");
  A.Strut = InternAtom(Connection, "_NET_WM_STRUT");
  A.XEmbedInfo = InternAtom(Connection, "_XEMBED_INFO");
  return A;
}

// The 32-bit values of a property; empty when the window lacks it.
std::vector<uint32_t> Property32(xcb_connection_t* Connection, xcb_window_t Window, xcb_atom_t Atom) {
  std::vector<uint32_t> Values;
  if (Atom == XCB_ATOM_NONE) return Values;
  // The length 64 counts 32-bit units, so at most 64 values are read.
  TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(
      Connection, xcb_get_property(Connection, 0, Window, Atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
  // A missing property is answered with format 0, so this test covers it as well as data of
  // another width.
  if (!Reply || Reply->format != 32) return Values;
  const auto* Data = static_cast<const uint32_t*>(xcb_get_property_value(Reply.get()));
  // The length is in bytes: 48 bytes make 12 values.
  Values.assign(Data, Data + xcb_get_property_value_length(Reply.get()) / 4);
  return Values;
}

std::vector<xcb_window_t> Children(xcb_connection_t* Connection, xcb_window_t Window) {
  std::vector<xcb_window_t> Result;
  TXcbReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Window), nullptr));
  if (!Tree) return Result;
  const xcb_window_t* List = xcb_query_tree_children(Tree.get());
  Result.assign(List, List + xcb_query_tree_children_length(Tree.get()));
  return Result;
}

// Viewable means that the window and all its ancestors are mapped; a window that has gone gives no
// reply and counts as not viewable.
bool IsViewable(xcb_connection_t* Connection, xcb_window_t Window) {
  TXcbReply<xcb_get_window_attributes_reply_t> Attributes(
      xcb_get_window_attributes_reply(Connection, xcb_get_window_attributes(Connection, Window), nullptr));
  return Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window's rectangle in root coordinates; nullopt when it is gone.
std::optional<QRect> RootRect(xcb_connection_t* Connection, xcb_window_t Root, xcb_window_t Window) {
  TXcbReply<xcb_get_geometry_reply_t> Geometry(
      xcb_get_geometry_reply(Connection, xcb_get_geometry(Connection, Window), nullptr));
  if (!Geometry) return std::nullopt;
  // Geometry's own x and y are relative to the parent, which may be a window manager's frame, so
  // the window's corner (0, 0) is translated to the root instead.
  TXcbReply<xcb_translate_coordinates_reply_t> Origin(xcb_translate_coordinates_reply(
      Connection, xcb_translate_coordinates(Connection, Window, Root, 0, 0), nullptr));
  if (!Origin) return std::nullopt;
  return QRect(Origin->dst_x, Origin->dst_y, Geometry->width, Geometry->height);
}

// A reserved edge: any of the four strut widths above zero.
bool ReservesEdge(xcb_connection_t* Connection, xcb_window_t Window, const TAtoms& Atoms) {
  for (xcb_atom_t Atom : {Atoms.StrutPartial, Atoms.Strut}) {
    const std::vector<uint32_t> Strut = Property32(Connection, Window, Atom);
    // The first four values are the widths at left, right, top and bottom; the further ones of the
    // partial strut are positions along the edges and must not count. A strut of 0, 0, 0, 24
    // reserves the bottom edge.
    for (size_t I = 0; I < Strut.size() && I < 4; ++I)
      if (Strut[I] > 0) return true;
  }
  return false;
}

bool IsPanel(xcb_connection_t* Connection, xcb_window_t Window, const TAtoms& Atoms) {
  if (!IsViewable(Connection, Window)) return false;
  const std::vector<uint32_t> Types = Property32(Connection, Window, Atoms.WindowType);
  if (std::find(Types.begin(), Types.end(), Atoms.Dock) == Types.end()) return false;
  return ReservesEdge(Connection, Window, Atoms);
}

// Tray icons sit a few levels down (the panel's tray area, sometimes a
// wrapper per icon); four levels cover every panel we know without walking
// whole application trees.
void CollectTrayIcons(xcb_connection_t* Connection, xcb_window_t Root, xcb_window_t Window, const TAtoms& Atoms,
                      int Depth, QRect& Box) {
  // The panel itself is depth 0, so the windows examined lie one to five levels below it.
  if (Depth > 4) return;
  for (xcb_window_t Child : Children(Connection, Window)) {
    // A hidden child is skipped with its whole subtree, so hidden icons do not widen the box.
    if (!IsViewable(Connection, Child)) continue;
    TXcbReply<xcb_get_property_reply_t> Info(xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, Child, Atoms.XEmbedInfo, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
        nullptr));
    // Only the property's presence matters: its type is none when the window lacks it.
    if (Info && Info->type != XCB_ATOM_NONE) {
      if (std::optional<QRect> R = RootRect(Connection, Root, Child)) Box = Box.isNull() ? *R : Box.united(*R);
      // What lies inside an icon belongs to the icon, so the walk stops here.
      continue;
    }
    CollectTrayIcons(Connection, Root, Child, Atoms, Depth + 1, Box);
  }
}

// The icons' extent along the panel and the panel's full thickness across
// it, so that a widget placed before the tray has the panel's thickness.
QRect TrayBox(const QRect& Panel, const QRect& Icons, bool& HasTray) {
  // A square panel counts as horizontal.
  const bool Vertical = Panel.height() > Panel.width();
  HasTray = !Icons.isNull();
  if (!HasTray) {
    return Vertical ? QRect(Panel.x(), Panel.y() + Panel.height(), Panel.width(), 0)
                    : QRect(Panel.x() + Panel.width(), Panel.y(), 0, Panel.height());
  }
  // A panel at (0, 1056) of 1920x24 with icons at (1700, 1060) of 200x16 gives (1700, 1056) of
  // 200x24; without icons it gives (1920, 1056) of 0x24.
  return Vertical ? QRect(Panel.x(), Icons.y(), Panel.width(), Icons.height())
                  : QRect(Icons.x(), Panel.y(), Icons.width(), Panel.height());
}

// At most 31 bytes, never cutting a UTF-8 sequence in two.
std::string ShortDeviceName(std::string Name) {
  if (Name.size() <= 31) return Name;
  // Name[Cut] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's start: a two-byte character at bytes 30 and 31 leaves 30 bytes.
  size_t Cut = 31;
  while (Cut > 0 && (static_cast<unsigned char>(Name[Cut]) & 0xC0) == 0x80) --Cut;
  Name.resize(Cut);
  return Name;
}

}  // namespace

TMultimonTray::TMultimonTray() {
  int ScreenNumber = 0;
  FConnection = xcb_connect(nullptr, &ScreenNumber);
  if (xcb_connection_has_error(FConnection)) {
    // Even a failed connection object must be released through xcb_disconnect. The null pointer
    // left behind is what Refresh and the destructor test.
    xcb_disconnect(FConnection);
    FConnection = nullptr;
    return;
  }
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
  // The iterator has no random access, so it is stepped to the display's default screen.
  for (int I = 0; It.rem && I < ScreenNumber; ++I) xcb_screen_next(&It);
  if (It.rem) FRoot = It.data->root;
}

TMultimonTray::~TMultimonTray() {
  if (FConnection) xcb_disconnect(FConnection);
}

// Takes effect at the next Refresh; the present items stay as they are.
void TMultimonTray::SetMonitors(std::optional<std::vector<TMonitorInfo>> Monitors) {
  std::unique_lock Lock(FLock);
  FInjectedMonitors = std::move(Monitors);
}

// Qt keeps a screen's native origin and scales only its size, so the
// native rectangle is the origin with the size times the pixel ratio.
std::vector<TMonitorInfo> TMultimonTray::Monitors() const {
  // Refresh calls this with FLock held, so it must not lock again: the mutex is not recursive.
  if (FInjectedMonitors) return *FInjectedMonitors;
  std::vector<TMonitorInfo> Result;
  if (!qGuiApp) return Result;
  const QScreen* PrimaryScreen = QGuiApplication::primaryScreen();
  for (const QScreen* Screen : QGuiApplication::screens()) {
    const QRect G = Screen->geometry();
    const qreal Ratio = Screen->devicePixelRatio();
    // A screen of 1280x720 at ratio 1.5 becomes 1920x1080.
    Result.push_back({Screen->name().toStdString(),
                      QRect(G.topLeft(), QSize(qRound(G.width() * Ratio), qRound(G.height() * Ratio))),
                      Screen == PrimaryScreen});
  }
  return Result;
}

void TMultimonTray::Refresh() {
  std::unique_lock Lock(FLock);
  // Cleared before the connection test, so the early return leaves an empty list.
  FItems.clear();
  if (!FConnection || !FRoot) return;
  const TAtoms Atoms = InternAtoms(FConnection);
  const std::vector<TMonitorInfo> MonitorList = Monitors();

  std::vector<std::unique_ptr<TTaskbarLayoutItem>> Found;
  std::vector<bool> OnPrimary;
  for (xcb_window_t TopLevel : Children(FConnection, FRoot)) {
    // A window manager puts its frame between the root and the panel.
    std::vector<xcb_window_t> Candidates = {TopLevel};
    // A top-level window that is a panel stays the only candidate; a hidden one is not searched
    // further.
    if (!IsPanel(FConnection, TopLevel, Atoms) && IsViewable(FConnection, TopLevel))
      Candidates = Children(FConnection, TopLevel);
    for (xcb_window_t Window : Candidates) {
      if (!IsPanel(FConnection, Window, Atoms)) continue;
      const std::optional<QRect> Rect = RootRect(FConnection, FRoot, Window);
      // The window may have vanished since IsPanel looked at it.
      if (!Rect || Rect->isEmpty()) continue;
      const QPoint Centre(Rect->x() + Rect->width() / 2, Rect->y() + Rect->height() / 2);
      auto Monitor = std::find_if(MonitorList.begin(), MonitorList.end(),
                                  [&](const TMonitorInfo& M) { return M.Geometry.contains(Centre); });
      // A panel whose centre lies on no monitor is dropped, so an empty monitor list gives an
      // empty panel list.
      if (Monitor == MonitorList.end()) continue;
      auto Item = std::make_unique<TTaskbarLayoutItem>();
      Item->Rect = *Rect;
      Item->Wnd = Window;
      Item->DeviceName = ShortDeviceName(Monitor->Name);
      QRect Icons;
      CollectTrayIcons(FConnection, FRoot, Window, Atoms, 0, Icons);
      Item->TrayRect = TrayBox(*Rect, Icons, Item->HasTray);
      // Runs parallel to Found, index for index, which is why sorting has to wait until the
      // primary panel is chosen.
      OnPrimary.push_back(Monitor->Primary);
      Found.push_back(std::move(Item));
    }
  }

  // One primary panel: on the primary monitor, the one with the tray, else
  // the largest.
  int Best = -1;
  for (int I = 0; I < static_cast<int>(Found.size()); ++I) {
    if (!OnPrimary[I]) continue;
    if (Best < 0) {
      Best = I;
      continue;
    }
    const TTaskbarLayoutItem& A = *Found[I];
    const TTaskbarLayoutItem& B = *Found[Best];
    const int64_t AreaA = int64_t(A.Rect.width()) * A.Rect.height();
    const int64_t AreaB = int64_t(B.Rect.width()) * B.Rect.height();
    // A tray outweighs any area; between equals the earlier one stays. With no panel on the
    // primary monitor, none is marked.
    if ((A.HasTray && !B.HasTray) || (A.HasTray == B.HasTray && AreaA > AreaB)) Best = I;
  }
  if (Best >= 0) Found[Best]->Primary = true;

  // Stable, so panels of one monitor keep the order in which they were found, and Find returns the
  // first of them.
  std::stable_sort(Found.begin(), Found.end(),
                   [](const auto& A, const auto& B) { return A->DeviceName < B->DeviceName; });
  FItems = std::move(Found);
}

// Names are compared with the shortened DeviceName, so a name over 31 bytes matches nothing and
// falls back to the primary panel.
const TTaskbarLayoutItem* TMultimonTray::Find(const std::string& Name) const {
  for (const auto& Item : FItems)
    if (Item->DeviceName == Name) return Item.get();
  for (const auto& Item : FItems)
    if (Item->Primary) return Item.get();
  return nullptr;
}

int TMultimonTray::Count() const { return static_cast<int>(FItems.size()); }

// An index out of range, negative included, throws std::out_of_range.
const TTaskbarLayoutItem& TMultimonTray::Items(int Index) const { return *FItems.at(Index); }

TMultimonTray& MultimonTray() {
  static TMultimonTray Instance;
  return Instance;
}

}  // namespace Meterix::Platform
