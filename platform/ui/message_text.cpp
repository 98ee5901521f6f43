#include "platform/ui/message_text.h"

#include <QStringList>

namespace Meterix::Platform {

namespace {

const QChar Ellipsis(0x2026);

// A cut never splits a surrogate pair: the end it leaves is moved off the
// pair's low half.
qsizetype CutBefore(const QString& Text, qsizetype At) {
  return (At > 0 && At < Text.size() && Text[At].isLowSurrogate()) ? At - 1 : At;
}

QString ElideRun(const QString& Run) {
  const qsizetype Keep = (MaxMessageRun - 1) / 2;
  const qsizetype Head = CutBefore(Run, Keep);
  const qsizetype Tail = CutBefore(Run, Run.size() - Keep);
  return Run.left(Head) + Ellipsis + Run.mid(Tail);
}

QString ElideLine(const QString& Line) {
  QString Out;
  Out.reserve(Line.size());
  qsizetype Start = 0;
  while (Start < Line.size()) {
    qsizetype End = Start;
    const bool Space = Line[Start].isSpace();
    while (End < Line.size() && Line[End].isSpace() == Space) ++End;
    const QString Part = Line.mid(Start, End - Start);
    Out += (!Space && Part.size() > MaxMessageRun) ? ElideRun(Part) : Part;
    Start = End;
  }
  return Out;
}

}  // namespace

QString FitMessageText(const QString& Text) {
  QString Plain = Text;
  Plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList Lines = Plain.split(QLatin1Char('\n'));
  for (QString& Line : Lines) Line = ElideLine(Line);
  // The last lines usually hold the reason, the first what failed.
  if (Lines.size() > MaxMessageLines) {
    const qsizetype Tail = MaxMessageLines / 3;
    const qsizetype Head = MaxMessageLines - Tail - 1;
    QStringList Kept = Lines.mid(0, Head);
    Kept << QString(Ellipsis);
    Kept << Lines.mid(Lines.size() - Tail);
    Lines = Kept;
  }
  QString Out = Lines.join(QLatin1Char('\n'));
  // Lines of many short words wrap into as many lines as a long one.
  if (Out.size() > MaxMessageChars) {
    const qsizetype Tail = MaxMessageChars / 4;
    const qsizetype Head = CutBefore(Out, MaxMessageChars - Tail - 1);
    Out = Out.left(Head) + Ellipsis + Out.mid(CutBefore(Out, Out.size() - Tail));
  }
  // A text that fits keeps its own line ends: callers read back what they
  // showed.
  return Out == Plain ? Text : Out;
}

}  // namespace Meterix::Platform
