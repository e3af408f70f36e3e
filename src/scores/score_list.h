// The list of the ten best pupils, on a screen of its own, until a key is pressed.
#pragma once

// Draws the list and waits for one key, whose value is not kept.
void ShowScoreList();
