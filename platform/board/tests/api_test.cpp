// Command buffers, the ring and callback rules, queries, errors and
// handlers, memory objects, surfaces and the raw command words.
#include <cstdlib>
#include <tuple>

#include "fixture.h"

using namespace boardtest;

namespace {

// One call of an error handler. The two handlers below differ only in the lib they store, which is
// how a test tells whether V or VL reported.
struct Report {
  int lib;   // 1 = V, 2 = VL
  V_Handle board;
  int routine, error;
  uint32_t value;
};
// Shared by both handlers. Whatever a test leaves here counts in the next one_report, so tests
// clear it after failures they do not examine.
std::vector<Report> g_reports;
void v_handler(V_Handle b, int r, int e, uint32_t v) { g_reports.push_back({1, b, r, e, v}); }
void vl_handler(V_Handle b, int r, int e, uint32_t v) { g_reports.push_back({2, b, r, e, v}); }

class Api : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    // Cleared and registered again for every test, because some tests put in handlers of their
    // own.
    g_reports.clear();
    V_RegisterErrorHandler(v_handler);
    VL_RegisterErrorHandler(vl_handler);
  }
  // The only report since the last call, or a failure.
  Report one_report() {
    EXPECT_EQ(g_reports.size(), 1u);
    Report r = g_reports.empty() ? Report{0, nullptr, 0, 0, 0} : g_reports.back();
    g_reports.clear();
    return r;
  }
  // Words that fit in a buffer before it reports it is full (no callback).
  int capacity_of(V_CmdBuffer b) {
    // Works on a copy, because V_AddToCmdList may store another buffer through the pointer. It
    // adds single words until one is refused, then clears the report of that refusal. The words
    // stay in the buffer, so b is full afterwards, and the result is its capacity only if it was
    // empty before.
    V_CmdBuffer c = b;
    int n = 0;
    while (V_AddToCmdList(&c, 1)) n++;
    g_reports.clear();
    return n;
  }
};

// ---- capacity and the full-buffer callback ----------------------------------
TEST_F(Api, CapacityIsTheLargerSizeWithDefaultAndFloor) {
  // Each row holds the two sizes asked for and the words expected. The larger size counts: 2048
  // and 8096 give 8096. Two zeros give the default of 4096, and 10 is raised to the floor of 256,
  // while 300 is above the floor and stays.
  const std::vector<std::tuple<uint32_t, uint32_t, int>> cases = {
      {0, 0, 4096}, {1024, 4096, 4096}, {2048, 8096, 8096}, {10, 0, 256}, {300, 20, 300}};
  for (auto [s1, s2, want] : cases) {
    V_CmdBuffer b = V_CreateCmdBuffer(board, s1, s2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(capacity_of(b), want) << s1 << "," << s2;
  }
}

TEST_F(Api, FullBufferWithoutCallbackReportsElevenAndDropsTheCommand) {
  V_CmdBuffer b = V_CreateCmdBuffer(board, 256, 0);
  V_CmdBuffer c = b;
  // 255 of the 256 words are taken, so one is left and the two-word setter cannot fit. The report
  // names the setter that was called, not V_AddToCmdList.
  ASSERT_NE(V_AddToCmdList(&c, 255), nullptr);
  EXPECT_EQ(VL_SetSrcFunc(&c, 1), VL_FAILURE);
  Report r = one_report();
  EXPECT_EQ(r.lib, 2);
  EXPECT_EQ(r.routine, VL_FN_SetSrcFunc);
  EXPECT_EQ(r.error, V_ERR_NO_CALLBACK);
  // With no callback there is nothing to switch to, so the current buffer stays the same.
  EXPECT_EQ(c, b);
}

// A ring of four, as every board program keeps it.
V_CmdBuffer g_ring[4];
// Has to name the slot of the buffer in use whenever the callback runs, since the callback steps
// on from it. Each test that uses the ring sets it back to 0.
int g_ring_index = 0;
int g_callbacks = 0;
std::vector<V_CmdBuffer> g_full_seen;
// Issues the full buffer, steps to the next slot and waits until that buffer is no longer busy, so
// new words do not go into one still being carried out. The buffer returned becomes the caller's
// current one, and the command that did not fit goes there.
V_CmdBuffer ring_callback(V_Handle board, V_CmdBuffer full) {
  g_callbacks++;
  g_full_seen.push_back(full);
  V_IssueCmdBufferAsync(board, full);
  g_ring_index = (g_ring_index + 1) % 4;
  while (V_QueryCmdBuffer(board, g_ring[g_ring_index]) == V_CMDBUF_BUSY) {
  }
  return g_ring[g_ring_index];
}

TEST_F(Api, RingCallbackIssuesFullBuffersInOrderAndSwitchesTheCurrentBuffer) {
  // The callback belongs to a buffer, not to the board, so each of the four needs it; one without
  // it would report V_ERR_NO_CALLBACK when it filled up.
  for (auto& b : g_ring) {
    b = V_CreateCmdBuffer(board, 256, 0);
    ASSERT_EQ(V_SetCmdBufferCallBack(b, ring_callback), V_SUCCESS);
  }
  g_ring_index = 0;
  g_callbacks = 0;
  g_full_seen.clear();
  V_CmdBuffer c = g_ring[0];
  plat::board::set_recording(plat::board::Record::Full);
  // 128 two-word setters per buffer: 1000 of them wrap the ring twice.
  for (int i = 0; i < 1000; i++) ASSERT_EQ(VL_SetScissorX(&c, i), VL_SUCCESS);
  // A callback runs only when a setter does not fit: 7 buffers of 128 hold 896 setters, and the
  // remaining 104 go into the eighth. Seven steps from slot 0 end at slot 7 % 4 = 3.
  EXPECT_EQ(g_callbacks, 7);
  EXPECT_EQ(c, g_ring[7 % 4]);
  ASSERT_EQ(g_full_seen.size(), 7u);
  for (int i = 0; i < 7; i++) EXPECT_EQ(g_full_seen[i], g_ring[i % 4]);
  // The last 104 setters are still waiting in the current buffer; without this issue the recording
  // would stop at 895.
  ASSERT_EQ(V_IssueCmdBufferAsync(board, c), V_SUCCESS);
  // Every command carried out once, in order.
  std::string text = plat::board::take_recording();
  std::string want;
  for (int i = 0; i < 1000; i++) want += "set ScissorX " + std::to_string(i) + "\n";
  EXPECT_EQ(text, want);
  EXPECT_TRUE(g_reports.empty());
}

V_CmdBuffer g_other = nullptr;
// Hands over another buffer and leaves the full one unissued, so a test can look at the switch
// alone.
V_CmdBuffer switch_without_issue(V_Handle, V_CmdBuffer) { return g_other; }

TEST_F(Api, CallbackResultIsStoredAndACommandThatStillDoesNotFitReportsTen) {
  V_CmdBuffer a = V_CreateCmdBuffer(board, 256, 0);
  g_other = V_CreateCmdBuffer(board, 256, 0);
  V_SetCmdBufferCallBack(a, switch_without_issue);
  V_CmdBuffer c = a;
  ASSERT_NE(V_AddToCmdList(&c, 200), nullptr);
  // After 200 of 256 words only 56 are left, so 100 more call the callback. They fit in the empty
  // g_other, which is now the current buffer.
  ASSERT_NE(V_AddToCmdList(&c, 100), nullptr);
  EXPECT_EQ(c, g_other);
  EXPECT_TRUE(g_reports.empty());
  // g_other needs a callback as well, or the next call would fail with V_ERR_NO_CALLBACK before it
  // got to the size check.
  V_SetCmdBufferCallBack(g_other, switch_without_issue);
  // 300 words are more than even an empty buffer of 256 holds. The callback returns the same
  // buffer, the command still does not fit, and the call gives up with one report instead of
  // calling back again.
  EXPECT_EQ(V_AddToCmdList(&c, 300), nullptr);
  Report r = one_report();
  EXPECT_EQ(r.routine, V_FN_AddToCmdList);
  EXPECT_EQ(r.error, V_ERR_CMD_TOO_BIG);
}

TEST_F(Api, IssuedBufferIsEmptyReusableAndQueriesDone) {
  V_CmdBuffer b = V_CreateCmdBuffer(board, 256, 0);
  EXPECT_EQ(V_QueryCmdBuffer(board, b), V_CMDBUF_DONE);   // never issued
  V_CmdBuffer c = b;
  // Each of these commands is one word, so 256 of them fill the buffer to its last word without a
  // report.
  for (int i = 0; i < 256; i++) ASSERT_EQ(VL_WaitForDisplaySwitch(&c), VL_SUCCESS);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(V_IssueCmdBuffer(board, b), V_SUCCESS);
  EXPECT_EQ(V_QueryCmdBuffer(board, b), V_CMDBUF_DONE);
  EXPECT_EQ(capacity_of(b), 256);   // empty again
}

TEST_F(Api, QueryOfAnInvalidHandleReportsTwoAndAnswersDone) {
  // The answer is done even for a bad handle, so a loop that waits on a busy buffer cannot hang on
  // it. The error reaches the program through the handler alone.
  EXPECT_EQ(V_QueryCmdBuffer(board, nullptr), V_CMDBUF_DONE);
  Report r = one_report();
  EXPECT_EQ(r.lib, 1);
  EXPECT_EQ(r.routine, V_FN_QueryCmdBuffer);
  EXPECT_EQ(r.error, V_ERR_CMDBUF);
  EXPECT_EQ(r.board, board);
}

TEST_F(Api, RenderStateLivesOnTheBoardAcrossBuffers) {
  VL_Surface d = surface(0, 1, 4, 4);
  V_CmdBuffer other = V_CreateCmdBuffer(board, 0, 0);
  VL_InstallDstBuffer(&cur, d);
  VL_SetR(&cur, 0);
  VL_SetG(&cur, 0);
  // Colors are 16.16 fixed point, so 0xFF0000 is 255, which becomes 31 in the five blue bits of
  // the pixel.
  VL_SetB(&cur, 0xFF0000);
  flush();
  // Vertices of type 1 hold only x and y. The color and the destination must therefore come from
  // the state that the first buffer left on the board when it was issued.
  uint32_t r[3][2] = {{0, 0}, {fx(4), 0}, {0, fx(4)}};
  VL_Triangle(&other, 1, r[0], r[1], r[2]);
  ASSERT_EQ(V_IssueCmdBuffer(board, other), V_SUCCESS);
  EXPECT_EQ(pixels(d, 0)[0], rgb565(0, 0, 31));
}

// ---- errors and handlers --------------------------------------------------------
TEST_F(Api, ArgumentErrorsReportRoutineErrorAndValue) {
  VL_Surface disp = surface(2, 2, 8, 8);
  VL_Surface pal = surface(0, 1, 16, 16, 8);
  V_MemObject mem = V_AllocLockedMem(board, 64);
  VL_Surface s = nullptr;
  uint32_t rec[2] = {0, 0};
  uint32_t words[16] = {};
  struct Case {
    const char* what;
    std::function<int()> call;
    int lib, routine, error;
    uint32_t value;
  };
  // Each call breaks one rule and must give exactly one report, whose value is the offending
  // argument or size. For the loads it is the end of the transfer in bytes, against an object of
  // 64: 5 rows at stride 16 end at 4 * 16 + 16 = 80, and 4 rows from offset 2 end at 2 + 3 * 16 +
  // 16 = 66.
  std::vector<Case> cases = {
      {"kind", [&] { return VL_CreateSurface(board, &s, 1, 1, 4, 8, 8); }, 2, VL_FN_CreateSurface, 6, 1},
      {"format", [&] { return VL_CreateSurface(board, &s, 0, 1, 12, 8, 8); }, 2, VL_FN_CreateSurface, 7, 12},
      {"palette display", [&] { return VL_CreateSurface(board, &s, 2, 2, 8, 8, 8); }, 2, VL_FN_CreateSurface, 7, 8},
      {"size", [&] { return VL_CreateSurface(board, &s, 0, 1, 4, 8193, 8); }, 2, VL_FN_CreateSurface, 5, 8193},
      {"no z", [&] { return VL_InstallZBuffer(&cur, disp); }, 2, VL_FN_InstallZBuffer, 14, 2},
      {"palette dst", [&] { return VL_InstallDstBuffer(&cur, pal); }, 2, VL_FN_InstallDstBuffer, 15, 8},
      {"src func", [&] { return VL_SetSrcFunc(&cur, 5); }, 2, VL_FN_SetSrcFunc, 5, 5},
      {"chroma", [&] { return VL_SetChromaKey(&cur, 1); }, 2, VL_FN_SetChromaKey, 5, 1},
      {"src base", [&] { return VL_SetSrcBase(&cur, 0x1234); }, 2, VL_FN_SetSrcBase, 5, 0x1234},
      {"vertex type", [&] { return VL_Triangle(&cur, 99, rec, rec, rec); }, 2, VL_FN_Triangle, 13, 99},
      {"strip count", [&] { return VL_Tristrip(&cur, 1, 0, words); }, 2, VL_FN_Tristrip, 5, 0},
      {"fan count", [&] { return VL_Trifan(&cur, 1, 2, words); }, 2, VL_FN_Trifan, 5, 2},
      {"fill buffer", [&] { return VL_FillBuffer(&cur, disp, 2, 0, 0, 1, 1, 0); }, 2, VL_FN_FillBuffer, 5, 2},
      {"load past end", [&] { return VL_LoadBuffer(&cur, disp, 0, 16, 8, 5, mem, 0); }, 2, VL_FN_LoadBuffer, 9, 80},
      {"load offset", [&] { return VL_LoadBuffer(&cur, disp, 0, 16, 8, 4, mem, 2); }, 2, VL_FN_LoadBuffer, 9, 66},
      {"bits", [&] { return V_SetDisplayMode(board, 640, 480, 32, 60); }, 1, V_FN_SetDisplayMode, 16, 32},
      {"display type", [&] { return V_SetDisplayType(board, 3); }, 1, V_FN_SetDisplayType, 5, 3},
      {"palette count", [&] {
         // Extension functions are reached by name and must be cast to their exact type before the
         // call. The count of 17 is one more than the 16 colors a four-bit texel can select.
         auto f = reinterpret_cast<VL_SetSurfaceTexturePalette_t>(VL_GetExtensionFunction("VL_SetSurfaceTexturePalette"));
         return f(pal, 0, 17, words);
       }, 2, VL_FN_SetSurfaceTexturePalette, 5, 17},
      {"destroy twice", [&] {
         VL_Surface t = surface(0, 1, 2, 2);
         VL_DestroySurface(board, t);
         return VL_DestroySurface(board, t);
       }, 2, VL_FN_DestroySurface, 3, 0xFFFFFFFF},
  };
  for (auto& c : cases) {
    // Cleared before each call, so a report is charged to the case that caused it.
    g_reports.clear();
    int res = c.call();
    EXPECT_EQ(res, c.lib == 1 ? V_FAILURE : VL_FAILURE) << c.what;
    ASSERT_EQ(g_reports.size(), 1u) << c.what;
    EXPECT_EQ(g_reports[0].lib, c.lib) << c.what;
    EXPECT_EQ(g_reports[0].routine, c.routine) << c.what;
    EXPECT_EQ(g_reports[0].error, c.error) << c.what;
    // 0xFFFFFFFF marks a case whose value is not compared, as for the destroyed surface.
    if (c.value != 0xFFFFFFFF) {
      EXPECT_EQ(g_reports[0].value, c.value) << c.what;
    }
    EXPECT_EQ(g_reports[0].board, board) << c.what;
  }
}

TEST_F(Api, ExecutionErrorsGoToTheVHandlerAndDiscardTheRestOfTheBuffer) {
  VL_Surface d = surface(0, 1, 4, 4);
  VL_InstallDstBuffer(&cur, d);
  VL_FillBuffer(&cur, d, 0, 0, 0, 4, 4, 0x1111);
  // The word is written by hand because VL_Triangle would refuse type 99 at the call, and the
  // error must come up only when the buffer is carried out. The upper half holds the vertex type,
  // 0x63 = 99, and the lower half, 0x18, the triangle command.
  uint32_t* w = V_AddToCmdList(&cur, 1);
  w[0] = 0x00630018;   // triangle of unknown vertex type 99
  VL_FillBuffer(&cur, d, 0, 0, 0, 4, 4, 0x2222);
  EXPECT_EQ(V_IssueCmdBufferAsync(board, cur), V_FAILURE);
  Report r = one_report();
  EXPECT_EQ(r.lib, 1);
  // The routine reported is the issue call that met the bad word, and the value is the word
  // itself.
  EXPECT_EQ(r.routine, V_FN_IssueCmdBufferAsync);
  EXPECT_EQ(r.error, V_ERR_VERTEX_TYPE);
  EXPECT_EQ(r.value, 0x00630018u);
  EXPECT_EQ(pixels(d, 0)[0], 0x1111);   // before the fault: done; after: discarded
  // The buffer is empty and usable again.
  VL_FillBuffer(&cur, d, 0, 0, 0, 4, 4, 0x3333);
  EXPECT_EQ(V_IssueCmdBuffer(board, cur), V_SUCCESS);
  EXPECT_EQ(pixels(d, 0)[0], 0x3333);

  const uint32_t bad[] = {0x00000000, 0x00000077, 0x00050002, 0x00010019};
  // Every word is the first in its buffer, which also shows that the failed issue before it left
  // the buffer empty.
  for (uint32_t word : bad) {
    uint32_t* p = V_AddToCmdList(&cur, 1);
    p[0] = word;
    EXPECT_EQ(V_IssueCmdBuffer(board, cur), V_FAILURE);
    Report e = one_report();
    EXPECT_EQ(e.routine, V_FN_IssueCmdBuffer);
    EXPECT_EQ(e.error, V_ERR_BAD_COMMAND) << std::hex << word;
    EXPECT_EQ(e.value, word);
  }
}

TEST_F(Api, FunctionNamesAndErrorTexts) {
  char buf[64];
  const std::vector<std::pair<int, const char*>> v = {
      {101, "V_RegisterErrorHandler"}, {109, "V_IssueCmdBufferAsync"}, {124, "V_BltDisplayBuffer"}};
  for (auto [code, name] : v) {
    ASSERT_EQ(V_GetFunctionName(code, buf, 64), V_SUCCESS);
    EXPECT_STREQ(buf, name);
    // Each library knows only its own codes, so the other one must refuse the same number.
    EXPECT_EQ(VL_GetFunctionName(code, buf, 64), VL_FAILURE);
  }
  const std::vector<std::pair<int, const char*>> vl = {
      {201, "VL_RegisterErrorHandler"}, {218, "VL_Triangle"}, {227, "VL_GetExtensionFunction"},
      {230, "VL_SetSrcFunc"}, {238, "VL_SetFGColorARGB"}, {259, "VL_SetPatEnable"},
      {260, "VL_SetSpecularEnable"}, {262, "VL_SetSurfaceTexturePalette"}};
  for (auto [code, name] : vl) {
    ASSERT_EQ(VL_GetFunctionName(code, buf, 64), VL_SUCCESS);
    EXPECT_STREQ(buf, name);
    EXPECT_EQ(V_GetFunctionName(code, buf, 64), V_FAILURE);
  }
  // The numbers just outside the ranges, 100 and 125 for V and 200 and 263 for VL, and the unused
  // 228 and 229 between them.
  for (int bad : {0, 100, 125, 200, 228, 229, 263}) {
    EXPECT_EQ(V_GetFunctionName(bad, buf, 64), V_FAILURE);
    EXPECT_EQ(VL_GetFunctionName(bad, buf, 64), VL_FAILURE);
  }
  char small[6];
  // Six bytes hold five characters and the terminator, so a long name is cut short and the call
  // still succeeds.
  ASSERT_EQ(VL_GetFunctionName(218, small, 6), VL_SUCCESS);
  EXPECT_STREQ(small, "VL_Tr");
  char text[128];
  ASSERT_EQ(V_GetErrorText(9, text, 128), V_SUCCESS);
  EXPECT_STREQ(text, "Transfer exceeds memory object or buffer");
  ASSERT_EQ(VL_GetErrorText(17, text, 128), VL_SUCCESS);
  EXPECT_STREQ(text, "Cannot open the board for this window");
  // 18 and 0 lie just outside the error numbers, which end at 17.
  EXPECT_EQ(V_GetErrorText(18, text, 128), V_FAILURE);
  EXPECT_EQ(VL_GetErrorText(0, text, 128), VL_FAILURE);
  EXPECT_TRUE(g_reports.empty());   // never a handler call
}

// A handler that shuts the board down from inside the failing call, as the
// editor's and the show's handlers do (without the exit).
V_CmdBuffer g_h_buf = nullptr;
// The handler gets no pointer from the program, so what it has to release is kept in globals.
VL_Surface g_h_surf = nullptr;
V_MemObject g_h_mem = nullptr;
int g_h_calls = 0;
void shutdown_handler(V_Handle b, int, int, uint32_t) {
  // The count goes up even when the guard returns, so a report raised by the shutdown itself would
  // show as a second call.
  if (g_h_calls++ > 0) return;   // recursion guard
  V_SetDisplayType(b, 1);
  V_DestroyCmdBuffer(b, g_h_buf);
  VL_DestroySurface(b, g_h_surf);
  V_UnlockPages(b, g_h_mem);
  // Closed last, because the calls before it still need the open board.
  VL_CloseVerite(b);
}

TEST_F(Api, HandlerMayShutTheBoardDownFromInsideExecutionAndFromInsideTheCallback) {
  for (int variant = 0; variant < 2; variant++) {
    // The fixture or the previous variant has already opened a board, and a second open would
    // fail.
    plat::board::reset_for_tests();
    ASSERT_EQ(VL_OpenVerite(fake_window(), &board), VL_SUCCESS);
    V_RegisterErrorHandler(shutdown_handler);
    VL_RegisterErrorHandler(shutdown_handler);
    g_h_calls = 0;
    g_h_buf = V_CreateCmdBuffer(board, 256, 0);
    g_h_surf = surface(3, 3, 16, 16);
    static int host[16];
    g_h_mem = V_AllocMemoryObject(board, host, sizeof host);
    V_LockPages(board, g_h_mem);
    V_CmdBuffer c = g_h_buf;
    VL_InstallDstBuffer(&c, g_h_surf);
    if (variant == 0) {
      uint32_t* w = V_AddToCmdList(&c, 1);
      w[0] = 0x7777;
      // The handler destroys this very buffer while it is being carried out, so the call has to
      // come back with its failure without going on to the rest of the words.
      EXPECT_EQ(V_IssueCmdBuffer(board, g_h_buf), V_FAILURE);
    } else {
      // Full buffer without room even after the callback: the VL handler runs
      // inside the callback's caller.
      g_ring[0] = g_h_buf;
      // With the same buffer in every slot, the callback issues it and gets it back empty. 1000
      // words still do not fit in 256, so the error comes after the callback has returned.
      for (int i = 1; i < 4; i++) g_ring[i] = g_h_buf;
      g_ring_index = 0;
      V_SetCmdBufferCallBack(g_h_buf, ring_callback);
      EXPECT_EQ(V_AddToCmdList(&c, 1000), nullptr);
    }
    // One call in all: nothing in the shutdown reported an error of its own.
    EXPECT_EQ(g_h_calls, 1);
    // The board is gone; every further call just fails.
    EXPECT_EQ(VL_SetSrcFunc(&c, 1), VL_FAILURE);
    EXPECT_EQ(V_QueryCmdBuffer(board, g_h_buf), V_CMDBUF_DONE);
  }
}

void exiting_handler(V_Handle, int, int, uint32_t) { std::exit(1); }

TEST_F(Api, HandlerThatExitsEndsTheProcessFromInsideTheCall) {
  // EXPECT_EXIT runs the block in a child process, so neither the exit nor the handler set there
  // reaches the other tests.
  EXPECT_EXIT(
      {
        V_RegisterErrorHandler(exiting_handler);
        uint32_t* w = V_AddToCmdList(&cur, 1);
        w[0] = 0;
        V_IssueCmdBufferAsync(board, cur);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Api, NullAndStaleHandlesFailWithoutCrashing) {
  V_CmdBuffer nc = nullptr;
  uint32_t rec[8] = {};
  EXPECT_EQ(VL_SetSrcFunc(&nc, 1), VL_FAILURE);
  EXPECT_EQ(VL_SetSrcFunc(nullptr, 1), VL_FAILURE);
  EXPECT_EQ(VL_Triangle(&cur, 1, nullptr, rec, rec), VL_FAILURE);
  EXPECT_EQ(VL_InstallDstBuffer(&cur, nullptr), VL_FAILURE);
  EXPECT_EQ(V_AddToCmdList(nullptr, 3), nullptr);
  EXPECT_EQ(V_GetMemoryObjectAddress(nullptr), nullptr);
  EXPECT_EQ(V_LockBuffer(board, nullptr, 0), nullptr);
  EXPECT_EQ(V_BltDisplayBuffer(board, nullptr, 0, nullptr, nullptr, 1, 0), V_FAILURE);
  EXPECT_EQ(V_IssueCmdBuffer(nullptr, cur), V_FAILURE);
  EXPECT_EQ(VL_CloseVerite(nullptr), VL_FAILURE);
  EXPECT_EQ(VL_SetSurfaceClamp(nullptr, 0, 0), VL_FAILURE);
  EXPECT_EQ(V_FreeMemoryObject(board, nullptr), V_FAILURE);
  EXPECT_EQ(V_DestroyCmdBuffer(board, nullptr), V_FAILURE);
  // One report for each of the 13 calls above, including those that were given no board or no
  // buffer to name.
  EXPECT_EQ(g_reports.size(), 13u);
  // A destroyed surface's handle never reaches a new surface.
  VL_Surface a = surface(0, 1, 2, 2);
  VL_DestroySurface(board, a);
  // Made right after the first was destroyed, when its place could be used again; the old handle
  // must still be refused and the new one accepted.
  VL_Surface b = surface(0, 1, 2, 2);
  g_reports.clear();
  EXPECT_EQ(VL_InstallTextureMap(&cur, a), VL_FAILURE);
  EXPECT_EQ(one_report().error, V_ERR_SURFACE);
  EXPECT_EQ(VL_InstallTextureMap(&cur, b), VL_SUCCESS);
  // A destroyed buffer's handle is refused.
  V_CmdBuffer gone = V_CreateCmdBuffer(board, 0, 0);
  V_DestroyCmdBuffer(board, gone);
  g_reports.clear();
  EXPECT_EQ(VL_SetSrcFunc(&gone, 1), VL_FAILURE);
  EXPECT_EQ(one_report().error, V_ERR_CMDBUF);
}

TEST_F(Api, OpenTwiceOrWithoutAWindowFailsWithSeventeen) {
  // Starts as a non-null value, so the check below shows that the failed open cleared it.
  V_Handle second = reinterpret_cast<V_Handle>(1);
  EXPECT_EQ(VL_OpenVerite(fake_window(), &second), VL_FAILURE);
  EXPECT_EQ(second, nullptr);
  Report r = one_report();
  EXPECT_EQ(r.routine, VL_FN_OpenVerite);
  EXPECT_EQ(r.error, V_ERR_OPEN);
  // The report names no board although one is open, since this call did not open any.
  EXPECT_EQ(r.board, nullptr);
  EXPECT_EQ(VL_SetSrcFunc(&cur, 1), VL_SUCCESS);   // the open board is untouched
  // Closed first, so that the missing window is the only reason left for the next open to fail.
  VL_CloseVerite(board);
  g_reports.clear();
  EXPECT_EQ(VL_OpenVerite(nullptr, &second), VL_FAILURE);
  r = one_report();
  EXPECT_EQ(r.board, nullptr);
  EXPECT_EQ(r.error, V_ERR_OPEN);
}

TEST_F(Api, CommandsNamingADestroyedSurfaceAreSkippedSilently) {
  VL_Surface d = surface(2, 2, 8, 8);
  VL_InstallDstBuffer(&cur, d);
  VL_FillBuffer(&cur, d, 1, 0, 0, 8, 8, 0);
  VL_SwapDisplaySurface(&cur, d);
  // The commands were accepted while the surface existed and meet its dead handle only when
  // issued. That counts as a skip, while naming a destroyed surface in a new call is an error.
  VL_DestroySurface(board, d);
  uint32_t r[3][2] = {{0, 0}, {fx(4), 0}, {0, fx(4)}};
  VL_Triangle(&cur, 1, r[0], r[1], r[2]);
  EXPECT_EQ(V_IssueCmdBuffer(board, cur), V_SUCCESS);
  EXPECT_TRUE(g_reports.empty());
}

// ---- memory and loads ----------------------------------------------------------
TEST_F(Api, MemoryObjectsOfBothKinds) {
  EXPECT_EQ(V_AllocLockedMem(board, 0), nullptr);
  EXPECT_TRUE(g_reports.empty());   // the programs handle 0 themselves
  V_MemObject m = V_AllocLockedMem(board, 128);
  ASSERT_NE(m, nullptr);
  uint8_t* p = static_cast<uint8_t*>(V_GetMemoryObjectAddress(m));
  ASSERT_NE(p, nullptr);
  // The last byte shows both that all 128 are there and that they start as zero.
  EXPECT_EQ(p[127], 0);
  EXPECT_EQ(V_LockPages(board, m), V_SUCCESS);    // accepted on locked memory
  EXPECT_EQ(V_UnlockPages(board, m), V_SUCCESS);
  EXPECT_EQ(V_FreeMemoryObject(board, m), V_SUCCESS);   // frees locked memory too
  // The object is already gone, so its handle is refused.
  EXPECT_EQ(V_FreeLockedMem(board, m), V_FAILURE);
  EXPECT_EQ(one_report().error, V_ERR_MEMOBJ);
  std::vector<uint8_t>* host = new std::vector<uint8_t>(64, 7);
  V_MemObject h = V_AllocMemoryObject(board, host->data(), 64);
  EXPECT_EQ(V_GetMemoryObjectAddress(h), host->data());
  EXPECT_EQ(V_FreeMemoryObject(board, h), V_SUCCESS);
  EXPECT_EQ((*host)[0], 7);   // the program still owns its memory
  delete host;
  EXPECT_EQ(V_AllocMemoryObject(board, nullptr, 16), nullptr);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Api, LoadSnapshotsTheRowsAtTheCallWithStrideAndOffset) {
  VL_Surface t = surface(0, 1, 3, 2);
  // On the heap, so the test can overwrite and free it between the load and the issue.
  std::vector<uint8_t>* host = new std::vector<uint8_t>(32, 0);
  // Writes a texel low byte first, at any byte offset.
  auto put = [&](int off, uint16_t v) {
    (*host)[off] = v & 0xFF;
    (*host)[off + 1] = v >> 8;
  };
  // offset 4, stride 10: row 0 at 4, row 1 at 14; 3 texels of 2 bytes each
  for (int i = 0; i < 3; i++) {
    put(4 + 2 * i, static_cast<uint16_t>(0x100 + i));
    put(14 + 2 * i, static_cast<uint16_t>(0x200 + i));
  }
  V_MemObject m = V_AllocMemoryObject(board, host->data(), 32);
  V_LockPages(board, m);
  // The rows must be copied during this call. If they were read at the issue, the texels would
  // come from freed memory or be 0xEEEE.
  ASSERT_EQ(VL_LoadBuffer(&cur, t, 0, 10, 3, 2, m, 4), VL_SUCCESS);
  V_UnlockPages(board, m);
  V_FreeMemoryObject(board, m);
  std::fill(host->begin(), host->end(), 0xEE);
  delete host;   // freed before the issue, as the editor may do
  flush();
  std::vector<uint16_t> want = {0x100, 0x101, 0x102, 0x200, 0x201, 0x202};
  EXPECT_EQ(pixels(t, 0), want);
  // Wider and taller than the surface: clipped, bounds checked on the whole request.
  VL_Surface small = surface(0, 1, 2, 1);
  V_MemObject lm = V_AllocLockedMem(board, 12);
  uint16_t* lp = static_cast<uint16_t*>(V_GetMemoryObjectAddress(lm));
  for (int i = 0; i < 6; i++) lp[i] = static_cast<uint16_t>(i + 1);
  // Two rows of 3 texels at stride 6 need 6 + 6 = 12 bytes, exactly the object's size. The 2x1
  // surface keeps only the first two texels of row 0.
  ASSERT_EQ(VL_LoadBuffer(&cur, small, 0, 6, 3, 2, lm, 0), VL_SUCCESS);
  flush();
  EXPECT_EQ(pixels(small, 0), (std::vector<uint16_t>{1, 2}));
  // A third row would end at byte 18 of 12. The call fails although the surface would have taken
  // only row 0.
  EXPECT_EQ(VL_LoadBuffer(&cur, small, 0, 6, 3, 3, lm, 0), VL_FAILURE);
  EXPECT_EQ(one_report().error, V_ERR_TRANSFER);
}

TEST_F(Api, FourBitLoadsTakeTheHighNibbleFirst) {
  // Format 8 holds four-bit palette indices; pixels gives back one index for each texel.
  VL_Surface t = surface(0, 1, 3, 2, 8);
  V_MemObject m = V_AllocLockedMem(board, 16);
  uint8_t* p = static_cast<uint8_t*>(V_GetMemoryObjectAddress(m));
  p[0] = 0x12; p[1] = 0x3F;   // row 0: 1 2 3 (rows (3+1)/2 = 2 bytes)
  p[8] = 0xAB; p[9] = 0xC0;   // row 1 at stride 8: A B C
  ASSERT_EQ(VL_LoadBuffer(&cur, t, 0, 8, 3, 2, m, 0), VL_SUCCESS);
  flush();
  EXPECT_EQ(pixels(t, 0), (std::vector<uint16_t>{1, 2, 3, 0xA, 0xB, 0xC}));
  EXPECT_EQ(VL_LoadBuffer(&cur, t, 0, 8, 3, 2, m, 7), VL_FAILURE);   // 7 + 8 + 2 > 16
  EXPECT_EQ(one_report().error, V_ERR_TRANSFER);
}

// ---- buffers of a display surface ------------------------------------------------
TEST_F(Api, DisplayBufferAccessAddressesAndInitialContents) {
  VL_Surface d = surface(3, 3, 5, 3);
  EXPECT_EQ(d->width, 5u);
  EXPECT_EQ(d->height, 3u);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(d)[0], 5u);   // the first two words
  uint16_t* front = static_cast<uint16_t*>(V_LockBuffer(board, d->group, 0));
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(V_UnlockBuffer(board, d->group, 0), V_SUCCESS);
  // Windowed: buffer 0 holds the fixed desktop picture, not black.
  std::vector<uint16_t> b0 = pixels(d, 0);
  // 5 * 3 pixels of two bytes are 30 bytes.
  EXPECT_TRUE(std::memcmp(front, b0.data(), 30) == 0);
  EXPECT_NE(std::count(b0.begin(), b0.end(), 0), 15);
  EXPECT_EQ(pixels(d, 1), std::vector<uint16_t>(15, 0));
  std::vector<uint32_t> z;
  ASSERT_TRUE(plat::board::read_z(d, z));
  // Depth starts at its largest value in all 15 pixels.
  EXPECT_EQ(z, std::vector<uint32_t>(15, 0xFFFFFFFFu));
  // Five pixels of two bytes, with no padding at the end of the row.
  EXPECT_EQ(V_GetBufferStride(d->group, 1), 10u);
  uint32_t a0 = V_GetBufferAddress(d->group, 0), a1 = V_GetBufferAddress(d->group, 1);
  EXPECT_NE(a0, a1);
  EXPECT_EQ(VL_SetSrcBase(&cur, a1), VL_SUCCESS);
  EXPECT_EQ(VL_SetSrcBase(&cur, a1 + 2), VL_FAILURE);   // not a buffer start
  g_reports.clear();
  // Full screen: new display buffers are black.
  V_SetDisplayType(board, 2);
  VL_Surface f = surface(2, 2, 4, 2);
  EXPECT_EQ(pixels(f, 0), std::vector<uint16_t>(8, 0));
}

TEST_F(Api, ExtensionsAndVertexSizes) {
  EXPECT_NE(std::string(VL_GetExtensions(board)).find(" Specular "), std::string::npos);
  EXPECT_STREQ(VL_GetExtensions(board), " Specular SurfaceTexturePalette ");
  EXPECT_NE(VL_GetExtensionFunction("VL_SetSpecularEnable"), nullptr);
  EXPECT_NE(VL_GetExtensionFunction("VL_SetSpecularColorRGB"), nullptr);
  EXPECT_NE(VL_GetExtensionFunction("VL_SetSurfaceTexturePalette"), nullptr);
  // A name that is not offered gives null and no report, so programs can probe for extensions.
  EXPECT_EQ(VL_GetExtensionFunction("VL_SetFog"), nullptr);
  EXPECT_TRUE(g_reports.empty());
  // Pairs of vertex type and size in bytes. Type 2 has x, y, u and v, four words or 16 bytes; a
  // size of 0 marks a type that does not exist.
  const std::vector<std::pair<int, int>> sizes = {{1, 8},   {2, 16},  {3, 20},  {18, 16}, {20, 32},
                                                  {25, 24}, {28, 12}, {33, 28}, {34, 32}, {0, 0},
                                                  {4, 0},   {35, 0}};
  for (auto [t, bytes] : sizes) EXPECT_EQ(VL_VertexSize(t), bytes) << t;
}

// ---- the command words ------------------------------------------------------------
TEST_F(Api, BoundRawCommandWordsDecodeExactly) {
  using plat::board::decode;
  // The first word holds the vertex type in its upper half and the command in its lower half.
  // Three vertices of four words follow, 13 words in all.
  const uint32_t tri2[] = {0x00020018, fx(1), fx(2), fx(0.5), 0, fx(3), 0, 0, 0, 0, fx(4), 0, fx(1)};
  EXPECT_EQ(decode(tri2, 13),
            "triangle t=2 {x=1 y=2 u=0.5 v=0} {x=3 y=0 u=0 v=0} {x=0 y=4 u=0 v=1}\n");
  const uint32_t line1[] = {0x00010010, fx(1.25), fx(-2), fx(3), fx(4)};
  EXPECT_EQ(decode(line1, 5), "line t=1 {x=1.25 y=-2} {x=3 y=4}\n");
  // The x is the raw value 1, the smallest step in 16.16: 1 / 65536 = 0.0000152587890625. It must
  // be printed in full, not rounded.
  const uint32_t dot1[] = {0x0001000F, 1, fx(7)};
  EXPECT_EQ(decode(dot1, 3), "dot t=1 {x=0.0000152587890625 y=7}\n");
  const uint32_t sq1[] = {0x00010016, 10 << 16, fx(5), fx(6)};
  EXPECT_EQ(decode(sq1, 4), "square t=1 size=10 {x=5 y=6}\n");
  // Type 25 takes six words a vertex (color, x, y, u, v, q), so the command has 1 + 3 * 6 = 19.
  uint32_t tri25[19] = {0x00190018};
  for (int i = 0; i < 3; i++) {
    uint32_t* r = tri25 + 1 + 6 * i;
    r[0] = 0x00FFFFFF;
    r[1] = fx(i);
    r[2] = fx(2 * i);
    r[3] = fx(0.25);
    r[4] = fx(0.75);
    r[5] = 32000;
  }
  EXPECT_EQ(decode(tri25, 19),
            "triangle t=25 {c=00ffffff x=0 y=0 u=0.25 v=0.75 q=32000} "
            "{c=00ffffff x=1 y=2 u=0.25 v=0.75 q=32000} {c=00ffffff x=2 y=4 u=0.25 v=0.75 q=32000}\n");
  EXPECT_EQ(decode(tri2, 12), "error 12 word=0x00020018\n");   // one word short
  const uint32_t unknown[] = {0x00050018};
  EXPECT_EQ(decode(unknown, 1), "error 13 word=0x00050018\n");
  // VL_Triangle, VL_Line and VL_Square emit exactly these forms.
  V_CmdBuffer b = V_CreateCmdBuffer(board, 0, 0);
  V_CmdBuffer c = b;
  // Reserves one word only to learn where the buffer's words lie. The commands follow it without
  // gaps: the triangle's 13 words at mark + 1, the line's 5 at mark + 14 and the square's 4 at
  // mark + 19.
  uint32_t* mark = V_AddToCmdList(&c, 1);
  VL_Triangle(&c, 2, tri2 + 1, tri2 + 5, tri2 + 9);
  VL_Line(&c, 1, line1 + 1, line1 + 3);
  VL_Square(&c, 1, 10 << 16, sq1 + 2);
  EXPECT_TRUE(std::equal(tri2, tri2 + 13, mark + 1));
  EXPECT_TRUE(std::equal(line1, line1 + 5, mark + 14));
  EXPECT_TRUE(std::equal(sq1, sq1 + 4, mark + 19));
  // Destroyed and not issued, since the marker word was never given a command.
  V_DestroyCmdBuffer(board, b);
}

TEST_F(Api, RecordingShowsEveryCommandAsOneLine) {
  // The recording names surfaces by the order they were made in, so this one is s1 and the texture
  // s2.
  VL_Surface d = surface(3, 3, 8, 8);
  VL_Surface t = surface(0, 1, 4, 2);
  V_MemObject m = V_AllocLockedMem(board, 16);
  plat::board::set_recording(plat::board::Record::Full);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  // Without factors the multipliers are the surface's own width and height, 4 and 2. The longer
  // form below takes them in 16.16, where 0x10000 is 1.
  VL_InstallTextureMap(&cur, t);
  VL_InstallTextureMap(&cur, t, 0x10000, 0x10000);
  // 0x7F8000 / 65536 = 127.5, and the -32768 on the next line is -0.5.
  VL_SetA(&cur, 0x7F8000);
  VL_SetSOffset(&cur, -32768);
  VL_SetFGColorARGB(&cur, 0x7FFFFFFF);
  VL_FillBuffer(&cur, d, 2, 0, 0, 8, 8, 0xFFFF);
  VL_LoadBuffer(&cur, t, 0, 8, 4, 2, m, 0);
  VL_CopyBuffer(&cur, t, 0, 12, 1, 0, 2, 2, 0, 0);
  // Type 18 ends in a z, also printed as 16.16: 5 / 65536 = 0.0000762939453125.
  uint32_t e[2][4] = {{0xFF0000, fx(1), fx(1), 5}, {0xFF, fx(6), fx(2), 5}};
  VL_AAEdge(&cur, 18, e[0], e[1]);
  // Two triangles in a strip share an edge, so a count of 2 reads four vertices.
  uint32_t strip[4][3] = {{0, 0, 0}, {0, fx(8), 0}, {0, 0, fx(8)}, {0, fx(8), fx(8)}};
  VL_Tristrip(&cur, 28, 2, strip);
  auto set_specular = reinterpret_cast<VL_SetSpecularEnable_t>(VL_GetExtensionFunction("VL_SetSpecularEnable"));
  set_specular(&cur, 1);
  VL_SwapDisplaySurface(&cur, d);
  VL_WaitForDisplaySwitch(&cur);
  flush();
  EXPECT_EQ(plat::board::take_recording(),
            "dst s1\n"
            "zbuf s1\n"
            "tex s2 umult=4 vmult=2\n"
            "tex s2 umult=1 vmult=1\n"
            "set A 127.5\n"
            "set SOffset -0.5\n"
            "set FGColorARGB 0x7fffffff\n"
            "fill s1 buf=2 x=0 y=0 w=8 h=8 value=0xffff\n"
            "load s2 buf=0 w=4 h=2 snap=1\n"
            "copy s2 buf=0 rop=12 dx=1 dy=0 w=2 h=2 sx=0 sy=0\n"
            "aaedge t=18 {c=00ff0000 x=1 y=1 z=0.0000762939453125} {c=000000ff x=6 y=2 z=0.0000762939453125}\n"
            "strip t=28 n=2 {c=00000000 x=0 y=0} {c=00000000 x=8 y=0} {c=00000000 x=0 y=8} {c=00000000 x=8 y=8}\n"
            "set SpecularEnable 1\n"
            "swap s1\n"
            "wait\n");
  // Brief leaves out the vertices and keeps the type and count.
  plat::board::set_recording(plat::board::Record::Brief);
  VL_Tristrip(&cur, 28, 2, strip);
  flush();
  EXPECT_EQ(plat::board::take_recording(), "strip t=28 n=2\n");
}

}  // namespace

namespace {

// Uses no fixture, because the variables must be set before the board is opened.
TEST(Recording, EnvironmentFileGetsTheDecodedCommands) {
  std::string path = ::testing::TempDir() + "board_record.txt";
  std::remove(path.c_str());
  setenv("PLAT_BOARD_RECORD", path.c_str(), 1);
  setenv("PLAT_BOARD_RECORD_MODE", "brief", 1);
  // The order matters: the options are read again after the variables change, then the board is
  // reset, and only then opened.
  plat::reload_options();
  plat::board::reset_for_tests();
  V_Handle board = nullptr;
  ASSERT_EQ(VL_OpenVerite(boardtest::fake_window(), &board), VL_SUCCESS);
  V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
  uint32_t r[4][3] = {{0, 0, 0}, {0, 1 << 16, 0}, {0, 0, 1 << 16}, {0, 1 << 16, 1 << 16}};
  VL_SetSrcFunc(&cur, 0);
  VL_Tristrip(&cur, 28, 2, r);
  V_IssueCmdBuffer(board, cur);
  // Undone in the same order, so later tests do not record. The reset also comes before the file
  // is read back.
  unsetenv("PLAT_BOARD_RECORD");
  unsetenv("PLAT_BOARD_RECORD_MODE");
  plat::reload_options();
  plat::board::reset_for_tests();
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "set SrcFunc 0\nstrip t=28 n=2\n");
}

}  // namespace
