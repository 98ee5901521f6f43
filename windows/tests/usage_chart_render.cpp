// usage_chart_render: draws one usage chart from a file of points into a
// PNG, for people looking at the charts and for the tests that run it as
// a program.
//
//   usage_chart_render --kind time|rank --mode stacked|mirrored|received|sent
//       --order 0|1 --size WxH --scale F --points FILE [--hover X,Y]
//       --out PNG [--repeat N]
//
// FILE holds one point a line: label, received bytes, sent bytes,
// separated by tabs.  The chart is white with black text, received pure
// red, sent pure green, values as plain decimals.  The PNG is the device
// pixel bitmap (the size times the scale).  It prints
//   paint_ms=<best of N renders> qt_ms=<best of N, Qt's antialiased fill
//   and stroke of the same series> hot=<the hovered index or -1>
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "windows/tests/usage_chart_qt_series.h"
#include "windows/usage_rank_chart.h"
#include "windows/usage_time_chart.h"

using namespace Meterix;

namespace {

int Fail(const std::string& Text) {
  fprintf(stderr, "usage_chart_render: %s\n", Text.c_str());
  return 2;
}

bool ParseUnsigned(const std::string& Text, uint64_t& Value) {
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* End = nullptr;
  Value = strtoull(Text.c_str(), &End, 10);
  return errno == 0 && *End == 0;
}

template <class TWork>
double BestMs(int Repeat, TWork Work) {
  double Best = 1e300;
  for (int I = 0; I < Repeat; ++I) {
    const auto T0 = std::chrono::steady_clock::now();
    Work();
    Best = std::min(Best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count());
  }
  return Best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string Kind = "time", Mode = "stacked", PointsFile, Out, Hover;
  int Order = 0, Width = 760, Height = 200, Repeat = 1;
  std::string Scale = "1";
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (I + 1 >= argc) return Fail("missing value after " + A);
    const std::string V = argv[++I];
    if (A == "--kind") Kind = V;
    else if (A == "--mode") Mode = V;
    else if (A == "--order") Order = atoi(V.c_str());
    else if (A == "--size") {
      if (sscanf(V.c_str(), "%dx%d", &Width, &Height) != 2 || Width <= 0 || Height <= 0) return Fail("bad size " + V);
    } else if (A == "--scale") Scale = V;
    else if (A == "--points") PointsFile = V;
    else if (A == "--hover") Hover = V;
    else if (A == "--out") Out = V;
    else if (A == "--repeat") Repeat = std::max(1, atoi(V.c_str()));
    else return Fail("unknown option " + A);
  }
  if (Kind != "time" && Kind != "rank") return Fail("--kind is time or rank");
  const char* Modes[] = {"stacked", "mirrored", "received", "sent"};
  const int ModeIndex = int(std::find(std::begin(Modes), std::end(Modes), Mode) - std::begin(Modes));
  if (ModeIndex > 3) return Fail("unknown mode " + Mode);
  if (PointsFile.empty() || Out.empty()) return Fail("--points and --out are needed");
  // The scale must be known before the application starts.
  qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(Scale));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);

  std::unique_ptr<TUsageChartBase> Chart;
  TUsageTimeChart* Time = nullptr;
  if (Kind == "time") {
    auto C = std::make_unique<TUsageTimeChart>();
    C->SetMode(TUsageChartMode(ModeIndex));
    Time = C.get();
    Chart = std::move(C);
  } else {
    Chart = std::make_unique<TUsageRankChart>();
  }
  Chart->BackColor = Platform::RGBToColor(255, 255, 255);
  Chart->TextColor = Platform::RGBToColor(0, 0, 0);
  Chart->RecvColor = Platform::RGBToColor(255, 0, 0);
  Chart->SendColor = Platform::RGBToColor(0, 255, 0);
  Chart->DisplayOrder = uint8_t(Order == 1 ? 1 : 0);
  Chart->resize(Width, Height);

  std::ifstream In(PointsFile);
  if (!In) return Fail("cannot read " + PointsFile);
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    ++LineNo;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty()) continue;
    const size_t T1 = Line.find('\t'), T2 = T1 == std::string::npos ? T1 : Line.find('\t', T1 + 1);
    uint64_t Recv = 0, Sent = 0;
    if (T2 == std::string::npos || !ParseUnsigned(Line.substr(T1 + 1, T2 - T1 - 1), Recv) ||
        !ParseUnsigned(Line.substr(T2 + 1), Sent))
      return Fail(PointsFile + ":" + std::to_string(LineNo) + ": not label<TAB>received<TAB>sent");
    Chart->AddPoint(Recv, Sent, Line.substr(0, T1));
  }

  Chart->Render();
  if (!Hover.empty()) {
    int X = 0, Y = 0;
    if (sscanf(Hover.c_str(), "%d,%d", &X, &Y) != 2) return Fail("bad hover " + Hover);
    QMouseEvent Move(QEvent::MouseMove, QPointF(X, Y), Chart->mapToGlobal(QPointF(X, Y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Chart.get(), &Move);
  }
  const double PaintMs = BestMs(Repeat, [&] { Chart->Render(); });
  double QtMs = 0;
  if (Time) {
    const std::vector<TUsageSeries> Series = Time->LineSeries();
    Platform::TBitmap32 Target(Chart->Frame().Width(), Chart->Frame().Height());
    QtMs = BestMs(Repeat, [&] {
      Target.Fill(Platform::ColorToPixel(Platform::RGBToColor(255, 255, 255)));
      UsageChartQt::DrawSeries(Target, Series, Time->LineWidth());
    });
  }
  if (Chart->Frame().Empty() || !Chart->Frame().Image().save(QString::fromStdString(Out), "PNG"))
    return Fail("cannot write " + Out);
  printf("paint_ms=%.3f qt_ms=%.3f hot=%d\n", PaintMs, QtMs, Chart->HotIndex());
  return 0;
}
