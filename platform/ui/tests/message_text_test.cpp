// What a message keeps of a quote too long for a window.
#include "platform/ui/message_text.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace Meterix::Platform {
namespace {

QString Repeat(const QString& Part, int Times) {
  QString Out;
  for (int I = 0; I < Times; ++I) Out += Part;
  return Out;
}

TEST(MessageText, ShortTextsAndLinesStayAsTheyAre) {
  // Both runs are exactly at the limit, so the limit itself still fits, and it counts for each run
  // between spaces rather than for the whole text.
  const QString Runs = Repeat("x", MaxMessageRun) + " " + Repeat("y", MaxMessageRun);
  for (const QString& Text : {QString(), QString("Disk full"), QString("Line one\nline two\n\nfour"), Runs})
    EXPECT_EQ(FitMessageText(Text), Text) << Text.toStdString();
  EXPECT_EQ(FitMessageText("a\r\nb"), "a\r\nb") << "a text that fits keeps its own line ends";
}

TEST(MessageText, ALongRunKeepsItsStartAndEndAndTheWordsAround) {
  // Nothing in the path is a space, so it counts as a single run of more than 10000 characters
  // while the words around it stay short.
  const QString Path = "/home/ann/" + Repeat("d", 10000) + "/graph.csv";
  const QString Fitted = FitMessageText("The traffic log " + Path + " cannot be written: File name too long");
  EXPECT_TRUE(Fitted.startsWith("The traffic log /home/ann/ddd")) << Fitted.toStdString();
  EXPECT_TRUE(Fitted.endsWith("ddd/graph.csv cannot be written: File name too long")) << Fitted.toStdString();
  // Holds the shortened path, its cut mark included, to the same limit as an ordinary word.
  for (const QString& Word : Fitted.split(' ')) EXPECT_LE(Word.size(), MaxMessageRun) << Word.toStdString();
  // U+2026 is the ellipsis that marks a cut; exactly one means the run was cut in a single place.
  EXPECT_EQ(Fitted.count(QChar(0x2026)), 1);
}

TEST(MessageText, ACutNeverSplitsACharacterOfTwoUnits) {
  const QString Smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  // One leading unit moves each pair from an even to an odd offset. A cut at a fixed offset that
  // falls between two pairs in one round would fall inside a pair in the other.
  for (int Extra : {0, 1}) {
    const QString Fitted = FitMessageText(Repeat("a", Extra) + Repeat(Smile, 400));
    // An empty result would pass the loop below without a single check.
    EXPECT_FALSE(Fitted.isEmpty());
    for (qsizetype I = 0; I < Fitted.size(); ++I) {
      // Both halves are checked, since a cut can leave a high surrogate at the end of the kept
      // start or a low one at the beginning of the kept end.
      if (Fitted[I].isHighSurrogate()) {
        EXPECT_TRUE(I + 1 < Fitted.size() && Fitted[I + 1].isLowSurrogate()) << I;
      }
      if (Fitted[I].isLowSurrogate()) {
        EXPECT_TRUE(I > 0 && Fitted[I - 1].isHighSurrogate()) << I;
      }
    }
  }
}

TEST(MessageText, ManyLinesOrManyWordsKeepTheFirstAndTheLast) {
  QStringList Lines;
  for (int I = 0; I < 500; ++I) Lines << QString("problem %1").arg(I);
  // The kept text fills the line limit exactly, so whatever stands for the dropped lines counts as
  // part of it.
  const QStringList Kept = FitMessageText(Lines.join('\n')).split('\n');
  EXPECT_EQ(Kept.size(), MaxMessageLines);
  EXPECT_EQ(Kept.front(), "problem 0");
  EXPECT_EQ(Kept.back(), "problem 499");

  // Short words on a single line leave the run and line limits out of play: 6 + 25000 + 6 = 25012
  // characters test the limit on the total alone.
  const QString Words = FitMessageText("start " + Repeat("word ", 5000) + "reason");
  EXPECT_LE(Words.size(), MaxMessageChars);
  EXPECT_TRUE(Words.startsWith("start word"));
  EXPECT_TRUE(Words.endsWith("word reason"));
}

}  // namespace
}  // namespace Meterix::Platform
