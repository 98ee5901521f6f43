/*
 * Wraps one xcb connection, made on first use and kept for the process, in calls that read and
 * write window properties, walk the window tree and report property changes. Writes are queued
 * until Flush or until a call that waits for a reply sends them. Events take two ways into Drain:
 * the socket notifier, and a queued call for events that xcb took off the socket while waiting for
 * a reply. Drain matches them against the watches and runs the notices.
 */
#include "platform/ui/x11_desktop.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

#include "platform/ui/run_guarded.h"

namespace Meterix::Platform {

namespace {

// xcb hands out replies and events as malloc'ed blocks that the caller must release with free, not
// delete.
struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

}  // namespace

TX11Desktop* TX11Desktop::Instance() {
  // Only the xcb platform has X windows behind Qt's; offscreen and Wayland
  // windows have ids the X server never heard of.
  static std::unique_ptr<TX11Desktop> Desktop = []() -> std::unique_ptr<TX11Desktop> {
    // The first call's result is kept, null included, so a call before the application object
    // exists leaves the program without a desktop for good.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    int ScreenNumber = 0;
    xcb_connection_t* C = xcb_connect(nullptr, &ScreenNumber);
    // xcb_connect returns an object even on failure, and that too must be disconnected.
    if (xcb_connection_has_error(C)) {
      xcb_disconnect(C);
      return nullptr;
    }
    xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
    // The display string picks the screen; rem reaches zero when the server has fewer screens than
    // that.
    for (int I = 0; It.rem && I < ScreenNumber; ++I) xcb_screen_next(&It);
    if (!It.rem) {
      xcb_disconnect(C);
      return nullptr;
    }
    return std::unique_ptr<TX11Desktop>(
        new TX11Desktop(C, It.data->root, QSize(It.data->width_in_pixels, It.data->height_in_pixels)));
  }();
  return Desktop.get();
}

TX11Desktop::TX11Desktop(xcb_connection_t* Connection, uint32_t Root, QSize RootSize)
    : FConnection(Connection), FRoot(Root), FRootSize(RootSize) {
  FNotifier = new QSocketNotifier(xcb_get_file_descriptor(FConnection), QSocketNotifier::Read, qApp);
  QObject::connect(FNotifier.data(), &QSocketNotifier::activated, [this] { Drain(); });
}

TX11Desktop::~TX11Desktop() {
  // The application may have deleted the notifier already; the QPointer is then null and this does
  // nothing. Otherwise it must go before the connection closes the descriptor it watches.
  delete FNotifier.data();
  xcb_disconnect(FConnection);
}

QSize TX11Desktop::RootSize() const {
  // RandR may have resized the root since we connected.
  TReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, FRoot), nullptr));
  return G ? QSize(G->width, G->height) : FRootSize;
}

uint32_t TX11Desktop::Atom(const char* Name) {
  auto Found = FAtoms.find(Name);
  if (Found != FAtoms.end()) return Found->second;
  TReply<xcb_intern_atom_reply_t> Reply(
      xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, std::strlen(Name), Name), nullptr));
  const uint32_t A = Reply ? Reply->atom : static_cast<uint32_t>(XCB_ATOM_NONE);
  // A failed request is not cached, so the next call asks the server again.
  if (A != XCB_ATOM_NONE) FAtoms.emplace(Name, A);
  return A;
}

std::vector<uint32_t> TX11Desktop::Property32(uint32_t Window, uint32_t Property) {
  std::vector<uint32_t> Values;
  ScheduleDrain();
  TReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(
      FConnection, xcb_get_property(FConnection, 0, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  // An absent property comes back with format 0 and ends here as an empty list.
  if (!Reply || Reply->format != 32) return Values;
  const auto* Data = static_cast<const uint32_t*>(xcb_get_property_value(Reply.get()));
  // The length is in bytes: 12 bytes make three values. The request above counts in 32-bit units,
  // so at most 1024 values are read.
  Values.assign(Data, Data + xcb_get_property_value_length(Reply.get()) / 4);
  return Values;
}

void TX11Desktop::SetProperty32(uint32_t Window, uint32_t Property, uint32_t Type,
                                const std::vector<uint32_t>& Values) {
  xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, Window, Property, Type, 32,
                      static_cast<uint32_t>(Values.size()), Values.data());
}

void TX11Desktop::DeleteProperty(uint32_t Window, uint32_t Property) {
  xcb_delete_property(FConnection, Window, Property);
}

void TX11Desktop::SendState(uint32_t Window, bool Add, uint32_t First, uint32_t Second) {
  xcb_client_message_event_t Event;
  // The server copies a full 32-byte event, so the fields not set below must be zero.
  std::memset(&Event, 0, sizeof Event);
  Event.response_type = XCB_CLIENT_MESSAGE;
  Event.format = 32;
  Event.window = Window;
  Event.type = Atom("_NET_WM_STATE");
  Event.data.data32[0] = Add ? 1 : 0;
  Event.data.data32[1] = First;
  Event.data.data32[2] = Second;
  Event.data.data32[3] = 1;  // a normal application asks
  xcb_send_event(FConnection, 0, FRoot,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&Event));
}

std::vector<uint32_t> TX11Desktop::ClientCandidates() {
  ScheduleDrain();
  auto Children = [this](uint32_t Window) {
    std::vector<uint32_t> Result;
    TReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, Window), nullptr));
    if (!Tree) return Result;
    const xcb_window_t* List = xcb_query_tree_children(Tree.get());
    Result.assign(List, List + xcb_query_tree_children_length(Tree.get()));
    return Result;
  };
  std::vector<uint32_t> All;
  // A window that vanishes during the walk yields no children, and the walk goes on.
  for (uint32_t Top : Children(FRoot)) {
    All.push_back(Top);
    for (uint32_t Inner : Children(Top)) All.push_back(Inner);
  }
  return All;
}

bool TX11Desktop::Viewable(uint32_t Window) {
  TReply<xcb_get_window_attributes_reply_t> A(
      xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, Window), nullptr));
  return A && A->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<int> TX11Desktop::RootRect(uint32_t Window) {
  TReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Window), nullptr));
  if (!G) return {};
  // The geometry's own position is relative to the parent, often a frame. A client at 4,24 in a
  // borderless frame at 100,200 must give 104,224.
  TReply<xcb_translate_coordinates_reply_t> O(xcb_translate_coordinates_reply(
      FConnection, xcb_translate_coordinates(FConnection, Window, FRoot, 0, 0), nullptr));
  if (!O) return {};
  return {O->dst_x, O->dst_y, G->width, G->height};
}

int TX11Desktop::Watch(uint32_t Window, uint32_t Property, std::function<void()> Notice) {
  // Our mask on that window; Qt's own mask on it is a different client's.
  const uint32_t Mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(FConnection, Window, XCB_CW_EVENT_MASK, &Mask);
  Flush();
  const int Id = FNextId++;
  FWatches.emplace(Id, TWatch{Window, Property, std::move(Notice)});
  return Id;
}

// The event mask stays selected; later events on the window just match no watch. A notice that
// Drain has already collected still runs.
void TX11Desktop::Unwatch(int Id) { FWatches.erase(Id); }

void TX11Desktop::Flush() { xcb_flush(FConnection); }

void TX11Desktop::ScheduleDrain() {
  // One queued drain empties the whole queue, so more requests before it runs add nothing.
  if (FDrainQueued || !FNotifier) return;
  FDrainQueued = true;
  QMetaObject::invokeMethod(
      FNotifier.data(),
      [this] {
        // Cleared before draining, so that a notice which reads a property can queue the next
        // drain.
        FDrainQueued = false;
        Drain();
      },
      Qt::QueuedConnection);
}

void TX11Desktop::Drain() {
  // Notices are collected first: a notice may call back into us and wait
  // for replies, which must not happen while we walk xcb's queue.
  std::vector<std::function<void()>> Due;
  while (xcb_generic_event_t* Event = xcb_poll_for_event(FConnection)) {
    TReply<xcb_generic_event_t> Owned(Event);
    // The mask strips the top bit, which marks events sent by another client.
    if ((Event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;  // errors of gone windows end here too
    const auto* P = reinterpret_cast<const xcb_property_notify_event_t*>(Event);
    // The notices are copied, so one that calls Unwatch cannot destroy a function still to run.
    // Each matching event adds its own call.
    for (const auto& [Id, W] : FWatches)
      if (W.Window == P->window && W.Property == P->atom) Due.push_back(W.Notice);
  }
  for (const auto& Notice : Due) RunGuarded(Notice);
}

}  // namespace Meterix::Platform
