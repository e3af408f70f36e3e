// One game of the puzzle, from the play screen's first drawing to the return to the menu.
#pragma once

// Plays one game; returns with no key waiting and LastKey = 255.
void PlayPuzzle();
