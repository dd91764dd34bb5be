// Modal windows drawn with Dear ImGui, each with its own GL context so the
// program's GL state and texture names stay untouched.
#include "state.h"

#include <plat/glcapture.h>
#include <plat/gui.h>
#include <plat/present.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>

namespace w32 {

HWND__* modal_owner_lookup(Uint32 id) {
  SDL_Window* sw = SDL_GetWindowFromID(id);
  if (!sw) return nullptr;
  return win(static_cast<HWND__*>(SDL_GetWindowData(sw, "hwnd")));
}

// How long a modal window sleeps for input after drawing a frame, given
// the frames drawn since the last input: a few frames are drawn at once (the
// widgets settle after a click or a key), then it waits for the next event,
// waking now and then for the text caret's blink.
int modal_wait_ms(int quiet_frames) { return quiet_frames < 3 ? 0 : 500; }

bool run_modal(const char* title, int w, int h, const std::function<bool()>& frame) {
  plat::finish_pending_show();  // the program's last frame, on the screen under the dialog
  if (!init_video()) return false;
  SDL_Window* prev_win = SDL_GL_GetCurrentWindow();
  SDL_GLContext prev_ctx = SDL_GL_GetCurrentContext();
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* sw = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!sw) return false;
  plat::release_layer_gl();  // making the dialog's context current needs the thread free of others
  SDL_GLContext ctx = SDL_GL_CreateContext(sw);
  if (!ctx) {
    SDL_DestroyWindow(sw);
    return false;
  }
  plat::keep_shown_frame();  // the program's last frame, read from its own context
  SDL_GL_MakeCurrent(sw, ctx);
  SDL_GL_SetSwapInterval(1);
  ImGuiContext* prev_im = ImGui::GetCurrentContext();
  ImGuiContext* im = ImGui::CreateContext();
  ImGui::SetCurrentContext(im);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsClassic();
  ImGui_ImplSDL2_InitForOpenGL(sw, ctx);
  ImGui_ImplOpenGL2_Init();
  Uint32 my_id = SDL_GetWindowID(sw);
  bool running = true;
  hold_input(true);
  // Test runs: PLAT_MODAL_FRAMES=N closes the window (a cancel) after N
  // frames, writing the last one to PLAT_MODAL_SHOT when set.
  long frames_left = -1;
  frames_left = plat::options().modal_frames;
  int quiet_frames = 0;
  while (running) {
    SDL_Event ev;
    if (frames_left < 0) {
      if (int wait = modal_wait_ms(quiet_frames)) SDL_WaitEventTimeout(nullptr, wait);
    }
    ++quiet_frames;
    while (SDL_PollEvent(&ev)) {
      quiet_frames = 0;
      Uint32 wid = 0;
      switch (ev.type) {
        case SDL_WINDOWEVENT: wid = ev.window.windowID; break;
        case SDL_KEYDOWN: case SDL_KEYUP: wid = ev.key.windowID; break;
        case SDL_TEXTINPUT: wid = ev.text.windowID; break;
        case SDL_MOUSEMOTION: wid = ev.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: wid = ev.button.windowID; break;
        case SDL_MOUSEWHEEL: wid = ev.wheel.windowID; break;
        default: wid = my_id; break;
      }
      if (wid == my_id) {
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
        ImGui_ImplSDL2_ProcessEvent(&ev);
      } else if (ev.type == SDL_KEYUP) {
        // The owner's other input is dropped, but a key let go meanwhile is
        // up for the program too.
        HWND__* o = modal_owner_lookup(wid);
        bool ext = false;
        int vk = vk_from_sdl(ev.key.keysym.sym, ev.key.keysym.scancode, &ext);
        if (o && vk) key_event(o, vk, 0, ext, false, false, -1);
      } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // The owner's input is dropped; an expose shows its last picture again.
        if (HWND__* o = modal_owner_lookup(wid)) {
          o->invalid = true;
          represent(o);
        }
      }
    }
    if (!running) break;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##modal", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    running = frame();
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, static_cast<int>(ImGui::GetIO().DisplaySize.x), static_cast<int>(ImGui::GetIO().DisplaySize.y));
    glClearColor(0.2f, 0.2f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    if (frames_left > 0 && --frames_left == 0) {
      running = false;
      if (const char* shot = plat::options().modal_shot.c_str(); *shot) {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(sw, &dw, &dh);
        plat::Image img;
        plat::gl::capture(dw, dh, GL_BACK, img);
        plat::write_png(shot, img);
      }
    }
    SDL_GL_SwapWindow(sw);
  }
  hold_input(false);
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(im);
  ImGui::SetCurrentContext(prev_im);
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(sw);
  if (prev_win && prev_ctx) SDL_GL_MakeCurrent(prev_win, prev_ctx);
  return true;
}

}  // namespace w32

namespace plat::gui {

bool run_modal(const char* title, int width, int height, const std::function<bool()>& frame) {
  if (plat::headless()) return false;
  return w32::run_modal(title, width, height, frame);
}

// Base units of the default ImGui font: average A-Z a-z width 6, cell 13.
int dlu_x(int dlu) { return dlu * 6 / 4; }
int dlu_y(int dlu) { return dlu * 13 / 8; }

}  // namespace plat::gui
