// The least an SDL2 program does to show a first frame: a window of the size the game's
// window opens at (1280 x 960 by default: its scale 2), filled with one colour and shown,
// then nothing until it is closed or gets SIGTERM. The window probe starts it beside the
// game, so that the game's start is measured against the library's own floor on the same
// X server.
//
// usage: kalku3_bare_sdl_window [WIDTH HEIGHT]
// SPDX-License-Identifier: GPL-3.0-or-later
#include <SDL.h>

#include <cstdlib>

namespace {
// Fills the window with one colour and shows it (the surface is the window's, taken anew, as
// a change of the window's size makes a new one).
bool Draw(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x55, 0x55, 0xFF));
  return SDL_UpdateWindowSurface(window) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 1280, h = argc > 2 ? std::atoi(argv[2]) : 960;
  // The window's own surface, as the game shows its picture: no renderer, whose OpenGL would
  // make SDL build the window a second time.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare SDL2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  if (window == nullptr || !Draw(window)) return 1;
  SDL_Event event;
  while (SDL_WaitEvent(&event) != 0) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT) Draw(window);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
