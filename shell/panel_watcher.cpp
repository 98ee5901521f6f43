#include "shell/panel_watcher.h"

#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/run_guarded.h"

namespace Meterix {

namespace {

struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

bool IsVertical(const QRect& R) { return R.height() > R.width(); }

}  // namespace

TPanelChange ClassifyPanelChange(const std::optional<TPanelSnapshot>& Before,
                                 const std::optional<TPanelSnapshot>& After) {
  if (!Before && !After) return TPanelChange::None;
  if (!After) return TPanelChange::Destroyed;
  if (!Before || Before->Wnd != After->Wnd) return TPanelChange::Created;
  if (IsVertical(Before->Rect) != IsVertical(After->Rect)) return TPanelChange::Reoriented;
  if (Before->Rect != After->Rect || Before->TrayRect != After->TrayRect) return TPanelChange::Moved;
  return TPanelChange::None;
}

TPanelWatcher::TPanelWatcher() {
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  if (xcb_connection_has_error(C)) {
    xcb_disconnect(C);
    return;
  }
  FConnection = C;
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
  for (int I = 0; It.rem && I < Screen; ++I) xcb_screen_next(&It);
  if (It.rem) FRoot = It.data->root;
  const char* Manager = "MANAGER";
  TReply<xcb_intern_atom_reply_t> Atom(
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, std::strlen(Manager), Manager), nullptr));
  if (Atom) FManagerAtom = Atom->atom;
  const uint32_t RootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(C, FRoot, XCB_CW_EVENT_MASK, &RootMask);
  xcb_flush(C);
  FSettle.setSingleShot(true);
  FSettle.setInterval(30);
  connect(&FSettle, &QTimer::timeout, this, [this] {
    if (OnChange) Platform::RunGuarded([this] { OnChange(); });
  });
  FNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(C), QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadEvents(); });
}

TPanelWatcher::~TPanelWatcher() {
  FNotifier.reset();
  if (FConnection) xcb_disconnect(FConnection);
}

// The panel's own changes, and those of its direct children (the tray
// area, whose icons come and go and move the tray's edge).
void TPanelWatcher::Watch(uint32_t Panel) {
  if (!FConnection || Panel == FWatched) return;
  const uint32_t None = XCB_EVENT_MASK_NO_EVENT;
  for (uint32_t W : FWatchedChildren) xcb_change_window_attributes(FConnection, W, XCB_CW_EVENT_MASK, &None);
  if (FWatched) xcb_change_window_attributes(FConnection, FWatched, XCB_CW_EVENT_MASK, &None);
  FWatchedChildren.clear();
  FWatched = Panel;
  if (Panel) {
    const uint32_t Mask =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConnection, Panel, XCB_CW_EVENT_MASK, &Mask);
    TReply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, Panel), nullptr));
    if (Tree) {
      const xcb_window_t* List = xcb_query_tree_children(Tree.get());
      const uint32_t ChildMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      for (int I = 0; I < xcb_query_tree_children_length(Tree.get()); ++I) {
        xcb_change_window_attributes(FConnection, List[I], XCB_CW_EVENT_MASK, &ChildMask);
        FWatchedChildren.push_back(List[I]);
      }
    }
  }
  xcb_flush(FConnection);
  ReadQueued();
}

// Events that arrive while a reply is awaited are read off the socket into
// xcb's queue, where no socket notifier sees them: every request of ours
// is followed by a look at that queue.
void TPanelWatcher::ReadQueued() {
  if (FConnection) HandleEvents(false);
}

void TPanelWatcher::ReadEvents() { HandleEvents(true); }

void TPanelWatcher::HandleEvents(bool FromSocket) {
  bool Changed = false, Manager = false;
  while (xcb_generic_event_t* Raw =
             FromSocket ? xcb_poll_for_event(FConnection) : xcb_poll_for_queued_event(FConnection)) {
    TReply<xcb_generic_event_t> Event(Raw);
    ++FEventsRead;
    switch (Event->response_type & 0x7F) {
      case XCB_CLIENT_MESSAGE: {
        const auto* M = reinterpret_cast<xcb_client_message_event_t*>(Raw);
        if (M->type == FManagerAtom) Manager = true;
        break;
      }
      // Panels are found among the windows shown, and a window is created
      // unshown and, when shown, unmapped before it is destroyed: its
      // creation and its end change no panel.  Every program's hidden
      // windows (a toolkit's client leader, say) come and go this way, and
      // each search of the panels costs dozens of round trips.
      case XCB_CREATE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
        break;
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_PROPERTY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        Changed = true;
        break;
      default:
        break;
    }
  }
  if (xcb_connection_has_error(FConnection)) {
    // The server went away: nothing more will come.
    FNotifier->setEnabled(false);
    return;
  }
  if (Changed && !FSettle.isActive()) FSettle.start();
  // Queued: the handler may well make requests of its own.
  if (Manager && OnTrayManager)
    QTimer::singleShot(0, this, [this] { Platform::RunGuarded([this] { OnTrayManager(); }); });
}

uint32_t TPanelWatcher::TopLevelOf(uint32_t Window) const {
  for (int Depth = 0; Window && Depth < 16; ++Depth) {
    TReply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, Window), nullptr));
    if (!Tree) return 0;
    if (Tree->parent == FRoot || Tree->parent == XCB_WINDOW_NONE) return Window;
    Window = Tree->parent;
  }
  return 0;
}

// The root's children come bottom first.
bool TPanelWatcher::IsBelow(uint32_t Window, uint32_t Panel) {
  if (!FConnection) return false;
  // Handled from the event loop, not from inside the caller.
  QTimer::singleShot(0, this, [this] { ReadQueued(); });
  const uint32_t Ours = TopLevelOf(Window), Theirs = TopLevelOf(Panel);
  if (!Ours || !Theirs || Ours == Theirs) return false;
  TReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr));
  if (!Tree) return false;
  const xcb_window_t* List = xcb_query_tree_children(Tree.get());
  const xcb_window_t* End = List + xcb_query_tree_children_length(Tree.get());
  const auto* A = std::find(List, End, Ours);
  const auto* B = std::find(List, End, Theirs);
  return A != End && B != End && A < B;
}

}  // namespace Meterix
