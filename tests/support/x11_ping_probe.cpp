/*
 * Measures how long X11 windows take to answer _NET_WM_PING. A thread sends a ping per round to
 * each watched window and to a reference window that it answers itself, so the reference's delay
 * shows what the server, the machine and this thread add. The round number travels inside the ping
 * and comes back as an index into FRoundAt, which pairs each answer with its sending time. The
 * thread and the callers who ask for figures share the rounds and answers under FMutex. Stop ends
 * the thread and fixes the time up to which unanswered pings are counted.
 */
#include "tests/support/x11_ping_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Meterix::Testing {

namespace {

using Clock = std::chrono::steady_clock;

// The 0 for only_if_exists makes the server create a missing atom, so XCB_ATOM_NONE here means
// that the request failed.
xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* R =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t A = R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(R);
  return A;
}

// The 32-bit items of a window's property; empty when it has none.
std::vector<uint32_t> Cardinals(xcb_connection_t* C, xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type) {
  std::vector<uint32_t> Items;
  xcb_get_property_reply_t* R =
      xcb_get_property_reply(C, xcb_get_property(C, 0, Window, Property, Type, 0, 4096), nullptr);
  if (R && R->format == 32) {
    const auto* Data = static_cast<const uint32_t*>(xcb_get_property_value(R));
    // The length is in bytes: 12 bytes are 3 items.
    Items.assign(Data, Data + xcb_get_property_value_length(R) / 4);
  }
  free(R);
  return Items;
}

// A window's text property as it is stored; empty when it has none.
std::string Text(xcb_connection_t* C, xcb_window_t Window, xcb_atom_t Property) {
  std::string Value;
  xcb_get_property_reply_t* R =
      xcb_get_property_reply(C, xcb_get_property(C, 0, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (R && R->format == 8)
    Value.assign(static_cast<const char*>(xcb_get_property_value(R)),
                 static_cast<size_t>(xcb_get_property_value_length(R)));
  free(R);
  return Value;
}

// A round trip: every request sent before has been handled by the server.
void Sync(xcb_connection_t* C) { free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr)); }

}  // namespace

// Finds windows through the root's _NET_CLIENT_LIST, so a window appears only once the window
// manager has listed it, and only if it carries _NET_WM_PID. An empty Name accepts any title;
// without a server the result is empty.
std::vector<uint32_t> ManagedWindowsOf(pid_t Pid, const std::string& Name) {
  std::vector<uint32_t> Found;
  xcb_connection_t* C = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(C)) {
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
    const xcb_atom_t Cardinal = XCB_ATOM_CARDINAL, WindowType = XCB_ATOM_WINDOW;
    const xcb_atom_t Pids = Atom(C, "_NET_WM_PID"), Names = Atom(C, "_NET_WM_NAME");
    for (uint32_t Window : Cardinals(C, Root, Atom(C, "_NET_CLIENT_LIST"), WindowType)) {
      const std::vector<uint32_t> Owner = Cardinals(C, Window, Pids, Cardinal);
      if (!Owner.empty() && Owner.front() == static_cast<uint32_t>(Pid) &&
          (Name.empty() || Text(C, Window, Names) == Name))
        Found.push_back(Window);
    }
  }
  // xcb_connect returns an object even when it fails, and that too must be given back.
  xcb_disconnect(C);
  return Found;
}

struct TX11PingProbe::TConnections {
  // Probe sends the pings and takes the answers; Responder owns the
  // reference window and answers its pings as a toolkit would.
  xcb_connection_t* Probe = nullptr;
  xcb_connection_t* Responder = nullptr;
  xcb_window_t Root = XCB_WINDOW_NONE, Reference = XCB_WINDOW_NONE;
  xcb_atom_t Protocols = XCB_ATOM_NONE, Ping = XCB_ATOM_NONE;
  ~TConnections() {
    if (Probe) xcb_disconnect(Probe);
    // Closing this connection also makes the server destroy the reference window.
    if (Responder) xcb_disconnect(Responder);
  }
  // Other WM_PROTOCOLS messages, such as WM_DELETE_WINDOW, share the type; the first data item
  // tells them apart.
  bool IsPing(const xcb_client_message_event_t& E) const {
    return E.type == Protocols && E.format == 32 && E.data.data32[0] == Ping;
  }
};

TX11PingProbe::TX11PingProbe(const std::vector<uint32_t>& Windows, std::chrono::milliseconds Period)
    : FPeriod(Period), FX(std::make_unique<TConnections>()) {
  // Creates an empty entry; a window given twice is watched once.
  for (uint32_t W : Windows) FWindows[W];
  FX->Probe = xcb_connect(nullptr, nullptr);
  FX->Responder = xcb_connect(nullptr, nullptr);
  // Without both connections no thread starts, and the figures stay at zero.
  if (xcb_connection_has_error(FX->Probe) || xcb_connection_has_error(FX->Responder)) return;
  FX->Root = xcb_setup_roots_iterator(xcb_get_setup(FX->Probe)).data->root;
  FX->Protocols = Atom(FX->Probe, "WM_PROTOCOLS");
  FX->Ping = Atom(FX->Probe, "_NET_WM_PING");
  // The toolkit sends its answer to the root window for those that select
  // StructureNotify or SubstructureRedirect there; the window manager
  // holds the redirect, the notify is open to anyone.
  const uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(FX->Probe, FX->Root, XCB_CW_EVENT_MASK, &Mask);
  FX->Reference = xcb_generate_id(FX->Responder);
  xcb_create_window(FX->Responder, 0, FX->Reference, FX->Root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  // The server keeps no order between two connections: the window must exist before Probe pings
  // it, and Probe's event mask must be set before the first answer.
  Sync(FX->Responder);
  Sync(FX->Probe);
  if (pipe2(FWake, O_CLOEXEC) != 0) return;
  FNextRound = Clock::now();
  // Started last, since the loop uses the connections, the atoms, the pipe and FNextRound.
  FThread = std::thread([this] { Loop(); });
}

// Stop joins the thread before the pipe it polls is closed.
TX11PingProbe::~TX11PingProbe() {
  Stop();
  for (int Fd : FWake)
    if (Fd >= 0) close(Fd);
}

void TX11PingProbe::Stop() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FStop) return;
    FStop = true;
    FStoppedAt = Clock::now();
  }
  // The byte ends a poll that could otherwise sleep for the rest of the period.
  if (FWake[1] >= 0) (void)!write(FWake[1], "x", 1);
  // Joined outside the lock, which the loop needs in order to see FStop.
  if (FThread.joinable()) FThread.join();
}

void TX11PingProbe::Loop() {
  for (;;) {
    const Clock::time_point Now = Clock::now();
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      if (FStop) return;
      // With a period of 100 ms and a round due at 1000, a wake at 1010 sets the next to 1100 and
      // keeps the beat; a wake at 1300 sets it to 1350, half a period on.
      if (Now >= FNextRound) {
        FLongestLate = std::max(FLongestLate, Now - FNextRound);
        // Rounds the thread missed are not made up: the next is a period on.
        FNextRound = std::max(FNextRound + FPeriod, Now + FPeriod / 2);
        SendRound();
      }
    }
    // Called without the lock, because it takes FMutex itself for each event.
    TakeEvents();
    if (xcb_connection_has_error(FX->Probe) || xcb_connection_has_error(FX->Responder)) return;
    // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the round is
    // due.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(FNextRound - Clock::now());
    pollfd Fds[] = {{xcb_get_file_descriptor(FX->Probe), POLLIN, 0},
                    {xcb_get_file_descriptor(FX->Responder), POLLIN, 0},
                    {FWake[0], POLLIN, 0}};
    // A negative timeout would make poll wait without limit, so an overdue round gives 0.
    poll(Fds, 3, static_cast<int>(std::max<int64_t>(Left.count(), 0)));
  }
}

// The caller holds FMutex. The time is stored before the pings go out, so an answer finds its
// round, and all windows of a round share one starting time.
void TX11PingProbe::SendRound() {
  const auto Round = static_cast<uint32_t>(FRoundAt.size());
  FRoundAt.push_back(Clock::now());
  auto Send = [&](xcb_window_t Window) {
    xcb_client_message_event_t E{};
    E.response_type = XCB_CLIENT_MESSAGE;
    E.format = 32;
    E.window = Window;
    E.type = FX->Protocols;
    E.data.data32[0] = FX->Ping;
    E.data.data32[1] = Round;  // where a window manager puts its time stamp
    // The answer's window field names the root, so this item alone tells whose answer it is.
    E.data.data32[2] = Window;
    // With an empty event mask the server delivers to the client that created the window.
    xcb_send_event(FX->Probe, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
  };
  for (auto& [Id, W] : FWindows)
    if (!W.Gone) {
      Send(Id);
      // A count, not an index: after round 0 it is 1.
      W.Rounds = Round + 1;
    }
  Send(FX->Reference);
  FReference.Rounds = Round + 1;
  xcb_flush(FX->Probe);
}

void TX11PingProbe::TakeEvents() {
  // The reference window's pings, answered as the toolkit answers them:
  // the same message back to the root window.
  bool Answered = false;
  while (xcb_generic_event_t* E = xcb_poll_for_event(FX->Responder)) {
    // The top bit marks events made by SendEvent, as these pings are, and is masked off before
    // comparing.
    if ((E->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      auto Reply = *reinterpret_cast<xcb_client_message_event_t*>(E);
      if (FX->IsPing(Reply) && Reply.window == FX->Reference) {
        Reply.response_type = XCB_CLIENT_MESSAGE;
        Reply.window = FX->Root;
        xcb_send_event(FX->Responder, 0, FX->Root,
                       XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&Reply));
        Answered = true;
      }
    }
    free(E);
  }
  if (Answered) xcb_flush(FX->Responder);
  while (xcb_generic_event_t* E = xcb_poll_for_event(FX->Probe)) {
    // The time of reading, not of arrival: a delay of this thread lengthens the reference's
    // answers as well as the windows'.
    const Clock::time_point At = Clock::now();
    std::lock_guard<std::mutex> Lock(FMutex);
    if (E->response_type == 0) {
      // A ping to a window that is gone: what it had not answered by then
      // is no stall of the program's.
      const auto* Error = reinterpret_cast<xcb_generic_error_t*>(E);
      if (auto It = FWindows.find(Error->resource_id); Error->error_code == XCB_WINDOW && It != FWindows.end()) {
        TWindow& W = It->second;
        W.Gone = true;
        // With rounds 0 to 4 answered and 5 and 6 open, Rounds falls back to 5; with no answer at
        // all it becomes 0.
        W.Rounds = W.AnsweredAt.empty() ? 0 : W.AnsweredAt.rbegin()->first + 1;
      }
    } else if ((E->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto& Reply = *reinterpret_cast<xcb_client_message_event_t*>(E);
      if (FX->IsPing(Reply) && Reply.window == FX->Root) {
        const uint32_t Round = Reply.data.data32[1], Window = Reply.data.data32[2];
        TWindow* W = Window == FX->Reference ? &FReference : nullptr;
        if (auto It = FWindows.find(Window); It != FWindows.end()) W = &It->second;
        // Answers to another client's pings can reach the root too; an unknown window or a round
        // not yet sent is dropped. emplace keeps the first answer if one comes twice.
        if (W && Round < FRoundAt.size()) W->AnsweredAt.emplace(Round, At);
      }
    }
    free(E);
  }
}

// The caller holds FMutex. A ping without an answer counts as waiting until now, or until Stop, so
// a stall shows while it lasts.
TX11PingProbe::TFigures TX11PingProbe::FiguresOf(const TWindow& W, bool Own) const {
  using std::chrono::milliseconds;
  const Clock::time_point Now = FStop ? FStoppedAt : Clock::now();
  auto Waited = [&](const TWindow& Of, size_t Round) {
    const auto It = Of.AnsweredAt.find(static_cast<uint32_t>(Round));
    return (It != Of.AnsweredAt.end() ? It->second : Now) - FRoundAt[Round];
  };
  TFigures F;
  F.Sent = static_cast<int64_t>(W.Rounds);
  F.Answered = static_cast<int64_t>(W.AnsweredAt.size());
  F.Gone = W.Gone;
  Clock::duration Seen{0}, Mine{0};
  for (size_t R = 0; R < W.Rounds && R < FRoundAt.size(); ++R) {
    const Clock::duration This = Waited(W, R);
    Seen = std::max(Seen, This);
    // Subtracted round by round, not between the two maxima. If a window took 250 and 90 ms and
    // the reference 240 and 5, the differences are 10 and 85: LongestSeen is 250, LongestOwn 85.
    if (Own) Mine = std::max(Mine, This - Waited(FReference, R));
  }
  F.LongestSeen = std::chrono::duration_cast<milliseconds>(Seen);
  // For the reference itself the subtraction would always give zero, so its own figure is the
  // plain delay.
  F.LongestOwn = std::chrono::duration_cast<milliseconds>(Own ? Mine : Seen);
  return F;
}

TX11PingProbe::TFigures TX11PingProbe::Figures(uint32_t Window) const {
  std::lock_guard<std::mutex> Lock(FMutex);
  const auto It = FWindows.find(Window);
  // A window that was not given to the constructor gets default figures, not an error.
  return It == FWindows.end() ? TFigures{} : FiguresOf(It->second, true);
}

TX11PingProbe::TFigures TX11PingProbe::Reference() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FiguresOf(FReference, false);
}

// How far behind its due time the thread began a round, at worst; a large value means that the
// probe itself was held up.
std::chrono::milliseconds TX11PingProbe::LongestLateRound() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return std::chrono::duration_cast<std::chrono::milliseconds>(FLongestLate);
}

}  // namespace Meterix::Testing
