// The threads the dialogs' slow calls run on: a call goes to a thread that
// waits idle when there is one, never queues behind a call that still runs,
// lets go of what it captured once it ran, and an idle thread ends after
// its limit.  The dialog worker hands its calls to these threads.
#include "windows/worker_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "windows/dialog_worker.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

using namespace std::chrono_literals;
// Only ends a wait for what never comes.
constexpr auto Limit = std::chrono::milliseconds(60000);

// The kernel's thread id: the library's may be handed again to the next
// thread as soon as one ends.
using TId = pid_t;

// The thread a posted job ran on, once it ran.
TId RunOn(TWorkerThreads& Threads) {
  std::promise<TId> Ran;
  Threads.Post([&Ran] { Ran.set_value(gettid()); });
  std::future<TId> Id = Ran.get_future();
  EXPECT_EQ(Id.wait_for(Limit), std::future_status::ready);
  return Id.get();
}

TEST(WorkerThreads, ACallAfterAnotherEndedRunsOnTheThreadThatWaits) {
  TWorkerThreads Threads(Limit);
  const TId First = RunOn(Threads);
  EXPECT_NE(First, gettid());
  ASSERT_TRUE(Threads.WaitFor([](size_t, size_t Idle) { return Idle == 1; }, Limit));
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(RunOn(Threads), First) << "call " << I;
    ASSERT_TRUE(Threads.WaitFor([](size_t, size_t Idle) { return Idle == 1; }, Limit));
  }
  EXPECT_EQ(Threads.Threads(), 1u);
}

// Calls that all wait until every one of them has started: one queued
// behind another would never start, and the wait would fail.  Each table
// row starts with that many threads idle.
TEST(WorkerThreads, CallsPostedWhileOthersRunStartAtOnceOnThreadsOfTheirOwn) {
  const struct {
    int Idle, Calls;
  } Cases[] = {{0, 1}, {0, 4}, {1, 4}, {3, 3}, {2, 6}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Idle << " idle, " << C.Calls << " calls");
    TWorkerThreads Threads(Limit);
    {
      std::mutex M;
      std::condition_variable Cv;
      int Started = 0;
      for (int I = 0; I < C.Idle; ++I)
        Threads.Post([&] {
          std::unique_lock<std::mutex> L(M);
          ++Started;
          Cv.notify_all();
          Cv.wait(L, [&] { return Started >= C.Idle; });
        });
      {
        std::unique_lock<std::mutex> L(M);
        ASSERT_TRUE(Cv.wait_for(L, Limit, [&] { return Started == C.Idle; }));
      }
      // Those calls have let go of M and Cv before they go out of scope.
      ASSERT_TRUE(Threads.WaitFor([&](size_t, size_t Idle) { return Idle == size_t(C.Idle); }, Limit));
    }

    std::mutex M;
    std::condition_variable Cv;
    int Started = 0, Ended = 0;
    std::vector<TId> Ids;
    for (int I = 0; I < C.Calls; ++I)
      Threads.Post([&] {
        std::unique_lock<std::mutex> L(M);
        ++Started;
        Ids.push_back(gettid());
        Cv.notify_all();
        Cv.wait_for(L, Limit, [&] { return Started == C.Calls; });
        ++Ended;
        Cv.notify_all();
      });
    std::unique_lock<std::mutex> L(M);
    ASSERT_TRUE(Cv.wait_for(L, Limit, [&] { return Ended == C.Calls; })) << Started << " started";
    EXPECT_EQ(Started, C.Calls);
    EXPECT_EQ(std::set<TId>(Ids.begin(), Ids.end()).size(), size_t(C.Calls)) << "two calls on one thread at once";
    L.unlock();
    ASSERT_TRUE(Threads.WaitFor([&](size_t, size_t Idle) { return Idle == std::max<size_t>(C.Calls, C.Idle); }, Limit));
    // Only what the idle threads could not take made new ones.
    EXPECT_EQ(Threads.Threads(), size_t(std::max(C.Idle, C.Calls)));
  }
}

TEST(WorkerThreads, WhatACallCapturedIsLetGoBeforeItsThreadWaitsAgain) {
  TWorkerThreads Threads(Limit);
  auto Held = std::make_shared<int>(7);
  std::weak_ptr<int> Watch = Held;
  std::atomic<int> Seen{0};
  Threads.Post([Held = std::move(Held), &Seen] { Seen = *Held; });
  ASSERT_TRUE(Threads.WaitFor([](size_t, size_t Idle) { return Idle == 1; }, Limit));
  EXPECT_EQ(Seen.load(), 7);
  EXPECT_TRUE(Watch.expired()) << "an idle thread still holds its last call";
}

TEST(WorkerThreads, AThreadLeftIdleEndsAfterItsLimitAndANewCallStillRuns) {
  TWorkerThreads Threads(std::chrono::milliseconds(20));
  const TId First = RunOn(Threads);
  EXPECT_GT(First, 0);
  ASSERT_TRUE(Threads.WaitFor([](size_t Alive, size_t) { return Alive == 0; }, Limit));
  EXPECT_GT(RunOn(Threads), 0);
}

// The dialog worker runs its calls on the dialogs' waiting threads: the
// second call of a dialog runs where the first ran once that one is idle.
class DialogWorkerThreads : public Testing::DialogTest {};

TEST_F(DialogWorkerThreads, ASecondCallRunsOnTheThreadTheFirstLeftIdle) {
  QWidget Dialog;
  auto* Cancel = new QPushButton(&Dialog);
  TDialogWorker Worker(&Dialog, Cancel);
  std::vector<TId> Ids;
  for (int I = 0; I < 2; ++I) {
    ASSERT_TRUE(DialogThreads().WaitFor([](size_t Alive, size_t Idle) { return Alive == Idle; }, Limit));
    bool Back = false;
    TId Id = 0;
    Worker.Run([&Id, &Back]() -> TDialogWorker::TFinish {
      Id = gettid();
      return [&Back] { Back = true; };
    });
    ASSERT_TRUE(Until([&] { return Back; }));
    Ids.push_back(Id);
  }
  EXPECT_NE(Ids[0], gettid());
  EXPECT_EQ(Ids[0], Ids[1]);
}

}  // namespace
}  // namespace Meterix
