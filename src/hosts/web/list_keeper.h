// Change 14: the best-pupils list kept in the browser's storage the moment the program
// changes it, not only when the program ends: pupils close tabs, they do not press Esc.
#pragma once
#include <cstdint>

namespace web {

class ListKeeper {
 public:
  // Called at the program's waiting points. Once the program has read its list (the table
  // then holds the score file's first 250 bytes), every later change of the table is
  // written to the score file as the program would write it at its end, and the page puts
  // the file in IndexedDB at once.
  void Check();
  // The Enter key went down: a name entry under way ends with it.
  void EnterPressed();
  // A tap met the name entry: the page offers its text input (again).
  void TextWanted() { SetNaming(true); }
  // The picture shows no name entry (any more): the page takes no text.
  void NameEntryGone() { SetNaming(false); }

 private:
  bool Loaded();
  void SetNaming(bool naming);

  bool loaded_ = false;
  // A new result has entered the list and its name is being typed: the page offers the
  // soft keyboard. Only the result phase changes the list, and its name entry ends at Enter.
  bool naming_ = false;
  uint8_t kept_[250] = {};  // the table as the score file holds it now
};

}  // namespace web
