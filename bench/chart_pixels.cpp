// Two helpers for work on the chart's paint speed, built with the
// benchmarks (Release, scripts/bench):
//
//   chart_pixels hashes [COUNT]
//     draws COUNT (default 400) charts with options, sizes and traffic
//     drawn at random from a fixed seed and prints one line per chart:
//     its options and a hash of every pixel of the frame.  Run before and
//     after a change to the drawing code and compare the two outputs: a
//     change meant to be faster only must leave every line as it was, and
//     the first differing line names the chart to look at.
//
//   chart_pixels widget-hashes [COUNT]
//     the same for the taskbar widget's whole frame (rates, grip and its
//     chart): COUNT (default 60) widgets, each painted several times in a
//     row with its size, options or traffic changed between paints, so a
//     frame or chart whose memory is reused from the paint before must
//     still come out as a fresh one would.
//
//   chart_pixels dump DIR
//     writes the raw frames of the 400 random charts and of the widget
//     paints (60 widgets, six paints each) into DIR, one file a frame:
//     for a change allowed to move pixels on rounding boundaries, which
//     a hash cannot measure.
//
//   chart_pixels compare DIR1 DIR2
//     reads two such dumps and prints the pixels compared, the pixels
//     that differ, the largest difference in one channel, and how many
//     differing pixels differ by more than 2 levels.
//
//   chart_pixels widget-render WIDTH HEIGHT [ROUNDS [LABELS [TYPE]]]
//     the same for the taskbar widget as its benchmark ticks it (a new
//     second of traffic, a refresh and a paint), ROUNDS times in
//     WidgetPaints; value labels on unless LABELS is 0, the area chart
//     unless TYPE names another line type.
//
//   chart_pixels render TYPE WIDTH HEIGHT [ROUNDS]
//     paints the benchmark's chart (TYPE 0-5 as the line types) once,
//     then ROUNDS times more in Paints, so that a profiler (callgrind
//     with its collection toggled on Paints) divides to a cost per paint
//     without the first paint's font loading or the benchmark library's
//     own rounds in the way.
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include <QCoreApplication>
#include <QMouseEvent>

#include "core/settings/settings.h"
#include "bench_rate_hour.h"
#include "shell/histogram.h"
#include "shell/taskbar_form.h"
#include "traffic/adapter_list.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {
namespace {

// Traffic of one of a few shapes: quiet, a random walk, spikes on
// silence, a square wave, or huge values that run off any fixed scale.
TRateHistory RandomHour(std::mt19937_64& Random, int Shape, int Count) {
  TRateHistory H;
  auto Draw = [&](uint64_t Lo, uint64_t Hi) { return std::uniform_int_distribution<uint64_t>(Lo, Hi)(Random); };
  double Level = double(Draw(0, 2000000));
  for (int I = 0; I < Count; ++I) {
    uint64_t V = 0;
    switch (Shape) {
      case 0:
        V = Draw(0, 3);
        break;
      case 1:
        Level = std::max(0.0, Level + double(Draw(0, 200000)) - 100000);
        V = uint64_t(Level);
        break;
      case 2:
        V = Draw(0, 15) == 0 ? Draw(0, 50000000) : 0;
        break;
      case 3:
        V = (I / 7) % 2 ? 900000 : 1000;
        break;
      default:
        V = Draw(0, uint64_t(1) << 40);
        break;
    }
    H.Push(V);
  }
  return H;
}

uint64_t HashFrame(const Platform::TBitmap32& Frame) {
  uint64_t Hash = 1469598103934665603ull;
  auto Mix = [&](uint64_t V) {
    for (int I = 0; I < 8; ++I) {
      Hash ^= (V >> (8 * I)) & 0xFF;
      Hash *= 1099511628211ull;
    }
  };
  Mix(uint64_t(Frame.Width()) << 32 | uint32_t(Frame.Height()));
  for (int Y = 0; Y < Frame.Height(); ++Y)
    for (int X = 0; X < Frame.Width(); ++X) Mix(Frame.Pixel(X, Y));
  return Hash;
}

// Where frames go besides their hash: nowhere, or raw into a directory.
const char* DumpDir = nullptr;
int DumpIndex = 0;

void DumpFrame(const Platform::TBitmap32& Frame) {
  if (!DumpDir) return;
  char Path[4096];
  std::snprintf(Path, sizeof Path, "%s/%d.raw", DumpDir, DumpIndex++);
  FILE* F = std::fopen(Path, "wb");
  if (!F) {
    std::perror(Path);
    std::exit(1);
  }
  const int32_t Size[2] = {Frame.Width(), Frame.Height()};
  std::fwrite(Size, sizeof Size, 1, F);
  for (int Y = 0; Y < Frame.Height(); ++Y)
    for (int X = 0; X < Frame.Width(); ++X) {
      const uint32_t P = Frame.Pixel(X, Y);
      std::fwrite(&P, sizeof P, 1, F);
    }
  std::fclose(F);
}

bool ReadFrame(const char* Dir, int Index, int32_t Size[2], std::vector<uint32_t>& Pixels) {
  char Path[4096];
  std::snprintf(Path, sizeof Path, "%s/%d.raw", Dir, Index);
  FILE* F = std::fopen(Path, "rb");
  if (!F) return false;
  bool Ok = std::fread(Size, sizeof(int32_t) * 2, 1, F) == 1;
  if (Ok) {
    Pixels.resize(size_t(Size[0]) * size_t(Size[1]));
    Ok = std::fread(Pixels.data(), sizeof(uint32_t), Pixels.size(), F) == Pixels.size();
  }
  std::fclose(F);
  return Ok;
}

int Compare(const char* Dir1, const char* Dir2) {
  uint64_t Compared = 0, Changed = 0, Beyond2 = 0;
  int Largest = 0, Frames = 0, FramesChanged = 0;
  for (int I = 0;; ++I) {
    int32_t S1[2], S2[2];
    std::vector<uint32_t> P1, P2;
    if (!ReadFrame(Dir1, I, S1, P1)) break;
    if (!ReadFrame(Dir2, I, S2, P2) || S1[0] != S2[0] || S1[1] != S2[1]) {
      std::printf("frame %d missing or of another size\n", I);
      return 1;
    }
    ++Frames;
    bool Any = false;
    for (size_t K = 0; K < P1.size(); ++K) {
      ++Compared;
      if (P1[K] == P2[K]) continue;
      ++Changed;
      Any = true;
      int Most = 0;
      for (int Shift = 0; Shift < 32; Shift += 8)
        Most = std::max(Most, std::abs(int((P1[K] >> Shift) & 0xFF) - int((P2[K] >> Shift) & 0xFF)));
      Largest = std::max(Largest, Most);
      if (Most > 2) ++Beyond2;
    }
    FramesChanged += Any;
  }
  std::printf("frames %d (%d changed), pixels compared %llu, changed %llu (%.5f %%), largest channel difference %d, "
              "changed by more than 2: %llu\n",
              Frames, FramesChanged, static_cast<unsigned long long>(Compared),
              static_cast<unsigned long long>(Changed), Compared ? 100.0 * double(Changed) / double(Compared) : 0.0,
              Largest, static_cast<unsigned long long>(Beyond2));
  return Frames == 0 ? 1 : 0;
}

int Hashes(int Count) {
  std::mt19937_64 Random(20261215);
  auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); };
  // Half the charts are line, area or mirrored charts, whose drawing is
  // the subject of speed work; the rest spread over the other types.
  const TLineType Types[] = {TLineType::Polyline, TLineType::Area,    TLineType::Mirrored,
                             TLineType::Histogram, TLineType::Columns, TLineType::Numeric};
  for (int Chart = 0; Chart < Count; ++Chart) {
    THistogram H;
    const TLineType Type = Pick(0, 1) == 0 ? Types[Pick(0, 2)] : Types[Pick(0, 5)];
    const int Width = Pick(0, 3) == 0 ? Pick(1920, 2000) : Pick(12, 900);
    const int Height = Pick(0, 3) == 0 ? Pick(300, 420) : Pick(8, 300);
    H.resize(Width, Height);
    H.LineType = Type;
    H.LeftToRight = Pick(0, 1) == 1;
    H.OriginAxis = Pick(0, 1) == 1;
    H.LogScale = Pick(0, 4) == 0;
    H.DisplayOrder = uint8_t(Pick(0, 1));
    H.EnableGradient = Pick(0, 1) == 1;
    H.Border = Pick(0, 3) == 0;
    H.GraphLineStep = Pick(0, 6);
    H.SmoothGraph = Pick(0, 3) == 0;
    H.MeanSamples = uint32_t(Pick(0, 10));
    H.FixedScale = Pick(0, 4) == 0 ? uint64_t(Pick(1, 4000000)) : 0;
    H.SetTimeOfDay([Seconds = Pick(0, 86399)] { return Seconds; });
    H.SetShowScale(Pick(0, 3) != 0);
    H.SetShowRates(Pick(0, 2) != 0);
    H.SetShowBaseLine(Pick(0, 2) != 0);
    H.SetFillBackground(Pick(0, 5) != 0);
    H.SetTickInterval(Pick(0, 2) == 0 ? 0 : 60);
    H.SetGridAlpha(uint8_t(Pick(0, 255)));
    const int Filled = Pick(0, 4) == 0 ? Pick(0, TRateHistory::Capacity) : TRateHistory::Capacity;
    const int ShapeIn = Pick(0, 4), ShapeOut = Pick(0, 4);
    const TRateHistory In = RandomHour(Random, ShapeIn, Filled);
    const TRateHistory Out = RandomHour(Random, ShapeOut, Filled);
    H.SetData(In, Out);
    const int Scroll = Pick(0, 4) == 0 ? Pick(1, 3600) : 0;
    if (Scroll != 0) H.ScrollBack(Scroll);
    H.Render();
    DumpFrame(H.Frame());
    std::printf("%3d type %d %4dx%-4d ltr %d origin %d log %d step %d fixed %d scroll %d filled %4d shapes %d%d: %016llx\n",
                Chart, int(Type), Width, Height, int(H.LeftToRight), int(H.OriginAxis), int(H.LogScale),
                H.GetStep(), int(H.FixedScale != 0), H.ScrollOffset(), Filled, ShapeIn, ShapeOut,
                static_cast<unsigned long long>(HashFrame(H.Frame())));
  }
  return 0;
}

int WidgetHashes(int Count) {
  std::mt19937_64 Random(20261216);
  auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); };
  TSettings& S = Settings();
  TAdapterList& L = AdapterList();
  auto Options = [&] {
    S.TaskShowRates = Pick(0, 3) != 0;
    S.TaskShowGraph = Pick(0, 5) != 0;
    S.TaskShowLabels = Pick(0, 1) == 1;
    S.TaskAnchor = uint8_t(Pick(0, 2));
    S.LineType = uint8_t(Pick(0, 2) == 0 ? Pick(0, 5) : 4);
    S.Transparent = Pick(0, 1) == 1;
    S.EnableGradient = Pick(0, 1) == 1;
    S.BackColor = Platform::TColor(Pick(0, 0xFFFFFF));
    S.GradientColor = Platform::TColor(Pick(0, 0xFFFFFF));
    S.DisplayOrder = uint8_t(Pick(0, 1));
  };
  auto Size = [&](bool Vertical) {
    if (Vertical) return QSize(Pick(20, 80), Pick(20, 400));
    return QSize(Pick(0, 2) == 0 ? Pick(1600, 1920) : Pick(20, 400), Pick(20, 60));
  };
  for (int Widget = 0; Widget < Count; ++Widget) {
    Options();
    const bool Vertical = Pick(0, 4) == 0;
    const bool Translucent = Pick(0, 1) == 1;
    L.TotalIn = RandomHour(Random, Pick(0, 4), Pick(0, TRateHistory::Capacity));
    L.TotalOut = RandomHour(Random, Pick(0, 4), Pick(0, TRateHistory::Capacity));
    TfmTaskbar W(Vertical, {}, Translucent);
    W.resize(Size(Vertical));
    for (int Paint = 0; Paint < 6; ++Paint) {
      const char* Change = "first";
      if (Paint > 0) switch (Pick(0, 4)) {
          case 0:
            W.resize(Size(Vertical));
            Change = "size";
            break;
          case 1:
            Options();
            W.ApplySettings();
            Change = "options";
            break;
          case 2: {
            // The pointer on the grip (or just off it) shows the grip's
            // mark or takes it away.
            const QPointF At(Pick(0, 20), Pick(0, 20));
            QMouseEvent E(QEvent::MouseMove, At, W.mapToGlobal(At), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&W, &E);
            Change = "pointer";
            break;
          }
          default:
            for (int N = Pick(1, 5); N > 0; --N) {
              L.TotalIn.Push(uint64_t(Pick(0, 3000000)));
              L.TotalOut.Push(uint64_t(Pick(0, 3000000)));
            }
            Change = "traffic";
            break;
        }
      W.Refresh(*SnapshotOfList(L, Settings().Hidden().MeanSamples));
      W.Render();
      DumpFrame(W.Frame());
      std::printf("%3d.%d %-7s vert %d transl %d %4dx%-3d type %d anchor %d rates %d graph %d labels %d edge %d: %016llx\n",
                  Widget, Paint, Change, int(Vertical), int(W.Translucent()), W.width(), W.height(),
                  int(S.LineType.Get()), int(S.TaskAnchor.Get()), int(S.TaskShowRates.Get()),
                  int(W.GraphShown()), int(S.TaskShowLabels.Get()), int(W.OverEdge()),
                  static_cast<unsigned long long>(HashFrame(W.Frame())));
    }
  }
  return 0;
}

// Out of line, so a profiler can collect inside it alone: the first
// paint, which loads the font database, stays outside.  The receive
// colour changes every paint, so an area chart keeps nothing of the paint
// before and each paint is drawn whole.
[[gnu::noinline]] void Paints(THistogram& H, int Rounds) {
  for (int I = 0; I < Rounds; ++I) {
    H.RecvColor ^= 1;
    H.Render();
  }
}

int Render(int Type, int Width, int Height, int Rounds) {
  THistogram H;
  H.resize(Width, Height);
  H.LineType = TLineType(Type);
  H.EnableGradient = true;
  H.SetTickInterval(60);
  H.SetTimeOfDay([] { return 12 * 3600; });
  H.SetData(BenchRateHour(1), BenchRateHour(7));
  H.Render();
  Paints(H, Rounds);
  std::printf("%d paints of type %d at %dx%d, first pixel %08x\n", Rounds, Type, Width, Height,
              unsigned(H.Frame().Pixel(0, 0)));
  return 0;
}

void FillHour(TRateHistory& H, uint64_t Seed) {
  for (int I = 0; I < TRateHistory::Capacity; ++I) H.Push((Seed * 7919 + uint64_t(I) * 104729) % 2000000);
}

[[gnu::noinline]] void WidgetPaints(TfmTaskbar& W, int Rounds) {
  TAdapterList& L = AdapterList();
  for (uint64_t Second = 1; Second <= uint64_t(Rounds); ++Second) {
    L.TotalIn.Push((Second * 104729) % 2000000);
    L.TotalOut.Push((Second * 7919) % 2000000);
    W.Refresh(*SnapshotOfList(L, Settings().Hidden().MeanSamples));
    W.Render();
  }
}

int WidgetRender(int Width, int Height, int Rounds, bool Labels, int Type) {
  TSettings& S = Settings();
  S.TaskShowRates = true;
  S.TaskShowGraph = true;
  S.TaskShowLabels = Labels;
  S.TaskAnchor = 2;
  S.LineType = uint8_t(Type);
  S.Transparent = false;
  TAdapterList& L = AdapterList();
  FillHour(L.TotalIn, 1);
  FillHour(L.TotalOut, 2);
  TfmTaskbar W(false, {}, false);
  W.resize(Width, Height);
  W.Render();
  WidgetPaints(W, Rounds);
  std::printf("%d paints of the widget at %dx%d, last pixel %08x\n", Rounds, Width, Height,
              unsigned(W.Frame().Pixel(Width - 1, Height - 1)));
  return 0;
}

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "hashes") == 0)
    return Meterix::Hashes(argc >= 3 ? std::atoi(argv[2]) : 400);
  if (argc >= 2 && std::strcmp(argv[1], "widget-hashes") == 0)
    return Meterix::WidgetHashes(argc >= 3 ? std::atoi(argv[2]) : 60);
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
    Meterix::DumpDir = argv[2];
    const int Charts = Meterix::Hashes(400);
    return Charts != 0 ? Charts : Meterix::WidgetHashes(60);
  }
  if (argc >= 4 && std::strcmp(argv[1], "compare") == 0) return Meterix::Compare(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "widget-render") == 0)
    return Meterix::WidgetRender(std::atoi(argv[2]), std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 100,
                                 argc >= 6 ? std::atoi(argv[5]) != 0 : true, argc >= 7 ? std::atoi(argv[6]) : 4);
  if (argc >= 5 && std::strcmp(argv[1], "render") == 0)
    return Meterix::Render(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                           argc >= 6 ? std::atoi(argv[5]) : 100);
  std::fprintf(stderr, "usage: chart_pixels hashes [COUNT] | widget-hashes [COUNT] | dump DIR | compare DIR1 DIR2 | widget-render WIDTH HEIGHT [ROUNDS [LABELS [TYPE]]] | render TYPE WIDTH HEIGHT [ROUNDS]\n");
  return 2;
}
