#include "fixture.h"

#include <vector>

namespace {

class EngineTest : public GameTest {
 protected:
  std::vector<uint32_t> stepped;  // ticks stepped, in order (player 0 only)

  // A step that records the tick and marks the state so replays show.
  void RecordSteps() {
    SetTickStep([this](PlayerState* s) {
      s->x += 1;
      stepped.push_back(TickOfSlot(s));
    });
  }
  static uint32_t TickOfSlot(const PlayerState* s) {
    for (uint32_t p = 0; p < EPlayerCount(); ++p)
      for (uint32_t t = EWindowBase(); t < EWindowBase() + kTicksPerWindow; ++t)
        if (ESlot(ESlotIndex(t, p)) == s) return t;
    return 0xFFFFFFFFu;
  }
  static PlayerState* At(uint32_t tick, uint32_t p = 0) { return ESlot(ESlotIndex(tick, p)); }
  static void Input(uint32_t tick, uint8_t p, float pitch, float steer, float throttle) {
    PlayerState in{};
    in.pitchInput = pitch;
    in.steerInput = steer;
    in.throttle = throttle;
    EngineMessage m{tick, kInputMessage, p, &in};
    EReceiveMessage(&m);
  }
  static void State(uint32_t tick, uint8_t p, float x) {
    PlayerState st{};
    st.x = x;
    st.health = 1;
    EngineMessage m{tick, kStateMessage, p, &st};
    EReceiveMessage(&m);
  }
};

TEST_F(EngineTest, WindowArithmetic) {
  AtTick(750);
  EInitialize(2);
  EActivatePlayer(0);
  EActivatePlayer(1);
  ESetConfirmedTick(0, 1000);
  EXPECT_EQ(EWindowBase(), 750u) << "player 1 still holds the window";
  ESetConfirmedTick(1, 1000);
  ASSERT_EQ(EWindowBase(), 1000u);
  ASSERT_EQ(EWindowOffset(), 250u);
  struct Case { uint32_t tick, p; int32_t slot; } cases[] = {
      {1000, 0, 250}, {1049, 0, 299}, {1050, 0, 0},   {1299, 0, 249},
      {999, 0, -1},   {1300, 0, -1},  {1049, 1, 599}, {1050, 1, 300},
      {1000, 2, -1},  {1000, 255, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ESlotIndex(c.tick, c.p), c.slot) << c.tick << " p" << c.p;
}

TEST_F(EngineTest, InitializeGivesFreshFirstSlotAndInactivePlayers) {
  AtTick(42);
  EInitialize(3);
  EXPECT_EQ(EWindowBase(), 42u);
  for (uint32_t p = 0; p < 3; ++p) {
    PlayerState* s = At(42, p);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->health, 1.0f);
    EXPECT_EQ(s->flags, 3u);
    EXPECT_FALSE(EPlayerActive(p));
    EXPECT_EQ(EFilledTick(p), 42u);
    EXPECT_EQ(EReplayTick(p), 42u);
    EXPECT_EQ(EConfirmedTick(p), 42u);
    EXPECT_EQ(At(43, p)->flags, 0u);
    EXPECT_EQ(At(43, p)->health, 0.0f);
  }
}

// Inputs received during a frame that spans several ticks hold until the
// next input, and the fill never overwrites a received tick.
TEST_F(EngineTest, FillTableBeforeTheWindowMoves) {
  // ESimulate confirms players 0 and 1; a third player holds the window, so
  // the filled ticks stay in view.
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  Input(0, 0, 0.1f, 0.2f, 0.3f);
  Input(3, 0, 0.5f, 0.5f, 1.0f);
  Input(3, 0, 0.5f, 0.5f, 0.9f);  // the last one for a tick wins
  Input(6, 0, -1.0f, 0.0f, 0.0f);
  AtTick(8);
  ESimulate();
  ASSERT_EQ(EWindowBase(), 0u) << "player 2 holds the window at 0";
  struct Want { uint32_t tick; float throttle; uint32_t received; } want[] = {
      {0, 0.3f, 1}, {1, 0.3f, 0}, {2, 0.3f, 0}, {3, 0.9f, 1}, {4, 0.9f, 0},
      {5, 0.9f, 0}, {6, 0.0f, 1}, {7, 0.0f, 0}, {8, 0.0f, 0},
  };
  for (const auto& w : want) {
    EXPECT_FLOAT_EQ(At(w.tick)->throttle, w.throttle) << "tick " << w.tick;
    EXPECT_EQ(At(w.tick)->flags & 1u, w.received) << "tick " << w.tick;
  }
  // An input for the tick already simulated reaches the next ticks only.
  Input(8, 0, 0, 0, 0.7f);
  EXPECT_EQ(EReplayTick(0), 8u);
  AtTick(10);
  ESimulate();
  EXPECT_FLOAT_EQ(At(9)->throttle, 0.7f);
  EXPECT_FLOAT_EQ(At(10)->throttle, 0.7f);
}

TEST_F(EngineTest, ReplayStartsAtTheEarliestChange) {
  RecordSteps();
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  AtTick(5);
  ESimulate();
  EXPECT_EQ(stepped, (std::vector<uint32_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
  EXPECT_FLOAT_EQ(At(5)->x, 5.0f);
  stepped.clear();
  SetTickStep([this](PlayerState* s) {
    s->x += 1;
    if (s == At(TickOfSlot(s), 0)) stepped.push_back(TickOfSlot(s));
  });
  Input(4, 0, 0, 0, 1);
  Input(2, 0, 0, 0, 1);
  Input(3, 0, 0, 0, 1);
  EXPECT_EQ(EReplayTick(0), 1u) << "the state of tick 2 is no longer valid";
  AtTick(6);
  ESimulate();
  EXPECT_EQ(stepped, (std::vector<uint32_t>{2, 3, 4, 5, 6}));
  EXPECT_FLOAT_EQ(At(6)->x, 6.0f) << "replayed states follow on from tick 1";
  EXPECT_EQ(EReplayTick(0), 6u);
}

// A step that reads its inputs: the speed follows the throttle, the steer
// turns the heading, the pitch input lifts, and the craft moves by them.
void InputStep() {
  SetTickStep([](PlayerState* s) {
    s->speed += (s->throttle - s->speed) * 0.5f;
    s->heading += s->steerInput;
    s->y += s->pitchInput * s->speed;
    s->z -= s->speed;
    s->x += s->heading * s->speed;
  });
}

// The inputs a player sends for tick t.
PlayerState InputsOf(uint32_t t) {
  PlayerState in{};
  in.throttle = 0.25f * static_cast<float>(t % 5) - 0.2f;
  in.steerInput = t % 3 == 0 ? 0.5f : -0.25f;
  in.pitchInput = t % 2 == 0 ? 0.1f : -0.1f;
  return in;
}

// Three players over 24 ticks, a frame every second tick; player 2 holds the
// window at tick 0, so every tick stays in the ring. The inputs of players 0
// and 1 for every tick arrive before the frame that reaches the tick, except
// those of `player` for `tick`: they arrive just before the frame at
// `arrival` (never for 0). Gives the player's state at the last tick.
class LateInputTest : public EngineTest {
 protected:
  PlayerState Run(uint8_t player, uint32_t tick, uint32_t arrival) {
    ResetTickClock();
    AtTick(0);
    CurrentTick();
    ResetGame();
    EInitialize(3);
    for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
    for (uint32_t now = 2; now <= 24; now += 2) {
      for (uint32_t t = now - 1; t <= now; ++t)
        for (uint8_t p = 0; p < 2; ++p)
          if (p != player || t != tick) Send(t, p);
      if (now == arrival) Send(tick, player);
      AtTick(now);
      ESimulate();
    }
    EXPECT_EQ(EWindowBase(), 0u);
    return *At(24, player);
  }
  static void Send(uint32_t t, uint8_t p) {
    PlayerState in = InputsOf(t + 7 * p);
    EngineMessage m{t, kInputMessage, p, &in};
    EReceiveMessage(&m);
  }
  static std::vector<float> StatePart(const PlayerState& s) {
    return {s.x, s.z, s.y, s.yawAngle, s.pitchAngle, s.bankAngle, s.velocity.x, s.velocity.y, s.velocity.z,
            s.heading, s.bank, s.pitch, s.speed, s.health};
  }
};

// An input that arrives after its tick was simulated gives the state the
// input on time gives; it is not lost. With the game's own step too.
TEST_F(LateInputTest, LateInputGivesTheStateOfTheInputOnTime) {
  struct Case { uint8_t player; uint32_t tick, arrival; bool gameStep; } cases[] = {
      {0, 7, 12, false}, {0, 7, 24, false}, {0, 1, 6, false}, {1, 3, 10, false}, {0, 21, 24, false},
      {0, 7, 12, true},  {0, 1, 20, true},  {1, 11, 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << int(c.player) << " tick " << c.tick << " at frame "
                                    << c.arrival << (c.gameStep ? " (game step)" : ""));
    if (c.gameStep) SetTickStep({}); else InputStep();
    uint32_t onTime = (c.tick + 1) / 2 * 2;  // the first frame that reaches the tick
    std::vector<float> late = StatePart(Run(c.player, c.tick, c.arrival));
    std::vector<float> timely = StatePart(Run(c.player, c.tick, onTime));
    std::vector<float> never = StatePart(Run(c.player, c.tick, 0));
    EXPECT_EQ(late, timely);
    EXPECT_NE(timely, never) << "the input matters";
  }
}

// A late input for a tick whose state was given (by a state message, or
// the window base, whose tick before has left the window) changes only the
// ticks after it.
TEST_F(EngineTest, LateInputsKeepGivenStates) {
  RecordSteps();
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  AtTick(6);
  ESimulate();
  State(3, 2, 50.0f);
  ASSERT_EQ(EWindowBase(), 3u) << "player 2 now holds the window at its state's tick";
  AtTick(8);
  ESimulate();
  EXPECT_FLOAT_EQ(At(8, 2)->x, 55.0f);
  testing::internal::CaptureStdout();
  Input(3, 2, 0, 0, 1);  // the state message's tick
  Input(3, 0, 0, 0, 1);  // the window base
  Input(4, 1, 0, 0, 1);  // the tick after the base: replayed from the base
  EXPECT_EQ(EReplayTick(2), 3u);
  EXPECT_EQ(EReplayTick(0), 3u);
  EXPECT_EQ(EReplayTick(1), 3u);
  stepped.clear();
  AtTick(9);
  ESimulate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (uint32_t p = 0; p < 3; ++p) EXPECT_TRUE(EPlayerActive(p)) << p;
  EXPECT_EQ(stepped, (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9}));
  EXPECT_FLOAT_EQ(At(3, 2)->x, 50.0f) << "the state message's state stays";
  EXPECT_FLOAT_EQ(At(9, 2)->x, 56.0f);
  EXPECT_FLOAT_EQ(At(3, 0)->x, 3.0f);
  EXPECT_FLOAT_EQ(At(9, 0)->x, 9.0f);
}

TEST_F(EngineTest, StateMessageSetsReplayBaseConfirmedTickAndWindow) {
  RecordSteps();
  EInitialize(1);
  EActivatePlayer(0);
  Input(1, 0, 0, 0, 0.5f);
  Input(2, 0, 0, 0, 0.5f);
  State(4, 0, 100.0f);
  EXPECT_EQ(EReplayTick(0), 4u);
  EXPECT_EQ(EConfirmedTick(0), 4u);
  EXPECT_EQ(EWindowBase(), 4u) << "one player: the window starts at the state's tick";
  EXPECT_EQ(ESlotIndex(2, 0), -1);
  EXPECT_EQ(At(4)->flags & 1u, 1u) << "a state message carries its tick's inputs";
  // A stale state message is ignored.
  State(3, 0, 7.0f);
  EXPECT_FLOAT_EQ(At(4)->x, 100.0f);
  AtTick(6);
  ESimulate();
  EXPECT_EQ(stepped, (std::vector<uint32_t>{5, 6}));
  EXPECT_FLOAT_EQ(EGetState(0)->x, 102.0f);
  // Flags of ticks before the window base are cleared when it moves: the
  // ring position of tick 4 is reused for tick 304.
  EXPECT_EQ(EWindowBase(), 6u);
}

TEST_F(EngineTest, ConfirmedTicksMoveTheWindowToTheLowest) {
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  AtTick(20);
  ESimulate();
  EXPECT_EQ(EConfirmedTick(0), 20u);
  EXPECT_EQ(EConfirmedTick(1), 20u);
  EXPECT_EQ(EWindowBase(), 0u);
  ESetConfirmedTick(2, 12);
  EXPECT_EQ(EWindowBase(), 12u);
  EXPECT_EQ(EWindowOffset(), 12u);
  ESetConfirmedTick(2, 400);
  EXPECT_EQ(EWindowBase(), 20u) << "the lowest of 20, 20 and 400";
  // A lowest tick beyond the window does not move it.
  EDeactivatePlayer(2);
  ESetConfirmedTick(0, 400);
  ESetConfirmedTick(1, 400);
  EXPECT_EQ(EWindowBase(), 20u);
  // No active player: the window stays.
  EDeactivatePlayer(0);
  EDeactivatePlayer(1);
  ESetConfirmedTick(0, 25);
  EXPECT_EQ(EWindowBase(), 20u);
}

TEST_F(EngineTest, ThirdPlayerHoldsTheWindowUntilTheFillRunsOut) {
  testing::internal::CaptureStdout();
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  AtTick(299);
  ESimulate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  AtTick(300);
  ESimulate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bummer C: Bummer E: Bummer C: Bummer E: Bummer C: Bummer E: ");
  for (uint32_t p = 0; p < 3; ++p) EXPECT_FALSE(EPlayerActive(p));
}

TEST_F(EngineTest, MessageReports) {
  EInitialize(1);
  EActivatePlayer(0);
  // A state message beyond the window deactivates the player.
  testing::internal::CaptureStdout();
  State(300, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bummer A: ");
  EXPECT_FALSE(EPlayerActive(0));
  // Messages for an inactive player are ignored.
  EActivatePlayer(0);
  testing::internal::CaptureStdout();
  Input(300, 0, 0, 0, 1);  // beyond the window: silently ignored
  EngineMessage odd{1, 7, 0, &LocalState()};
  EReceiveMessage(&odd);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A frame gap of 300 ticks: fill and replay run out, no current state.
  testing::internal::CaptureStdout();
  AtTick(300);
  ESimulate();
  EXPECT_EQ(EGetState(0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bummer C: Bummer E: Bummer F: ");
  // An inactive player's filled tick outside the window: reactivated, "B".
  EInitialize(2);
  EActivatePlayer(0);
  EActivatePlayer(1);
  EDeactivatePlayer(1);
  AtTick(310);
  ESimulate();
  AtTick(320);
  ESimulate();
  EXPECT_EQ(EWindowBase(), 320u);
  EActivatePlayer(1);
  testing::internal::CaptureStdout();
  ESimulate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bummer B: ");
  EXPECT_FALSE(EPlayerActive(1));
}

TEST_F(EngineTest, PlayerNumbersOutsideTheCountAreIgnored) {
  EInitialize(1);
  EActivatePlayer(0);
  EActivatePlayer(1);
  EActivatePlayer(15);
  EActivatePlayer(200);
  EXPECT_FALSE(EPlayerActive(1));
  EXPECT_FALSE(EPlayerActive(15));
  Input(0, 200, 1, 1, 1);
  Input(0, 1, 1, 1, 1);
  State(0, 255, 5);
  ESetConfirmedTick(3, 9);
  EXPECT_EQ(EGetState(1), nullptr);
  EXPECT_EQ(EGetState(255), nullptr);
  EXPECT_FLOAT_EQ(At(0)->throttle, 0.0f);
  EXPECT_EQ(EWindowBase(), 0u);
}

TEST_F(EngineTest, PlayerCountMustBeOneToSixteen) {
  for (uint32_t n : {0u, 17u, 1000u}) {
    testing::internal::CaptureStdout();
    try {
      EInitialize(n);
      ADD_FAILURE() << n << " accepted";
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad player count in EInitialize()\n");
  }
  EInitialize(16);
  EActivatePlayer(15);
  EXPECT_TRUE(EPlayerActive(15));
  EXPECT_EQ(ESlotIndex(0, 15), 15 * 300);
}

TEST_F(EngineTest, LocalSimulationFlagOnlyForThePlayerZeroTicks) {
  std::vector<int> flags;
  SetTickStep([&](PlayerState*) { flags.push_back(EIsLocalSimulation()); });
  EInitialize(2);
  EActivatePlayer(0);
  EActivatePlayer(1);
  AtTick(2);
  ESimulate();
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(EIsLocalSimulation(), 0);
}

TEST_F(EngineTest, TickClockIs64BitAndSurvivesAWrappingCounter) {
  struct Case { uint32_t first, last, ticks; } cases[] = {
      {0, 999, 29},
      {0, 1000, 30},
      {0, 143165577u, 4294967u},       // the 32-bit product would wrap here
      {0, 0xFFFFFFFFu, 128849018u},    // about 49.7 days
      {0xFFFFFF00u, 0x00000100u, 15},  // 512 ms across the wrap
  };
  for (const auto& c : cases) EXPECT_EQ(TicksBetween(c.first, c.last), c.ticks) << c.first << ".." << c.last;
  // A first reading of 0 ms is a first reading all the same.
  ResetTickClock();
  ms = 0;
  EXPECT_EQ(CurrentTick(), 0u);
  ms = 1000;
  EXPECT_EQ(CurrentTick(), 30u);
}

}  // namespace
