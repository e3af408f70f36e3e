// The web host's own versions of C library calls, linked in place of emscripten's.
// SPDX-License-Identifier: GPL-3.0-or-later
mergeInto(LibraryManager.library, {
  // fsync: the host writes the program's folder to IndexedDB itself, soon after every change
  // (pre/folder.js tracks each close, rename and delete) and at once for the best-pupils list, in
  // one transaction that stores the folder as it is then. So a sync returns at once: waiting
  // for a write-back of its own would hold the program (its start writes the list on a
  // first visit) for two round trips to IndexedDB and would store nothing the host does not.
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    return FS.getStream(fd) ? 0 : {{{ cDefine('EBADF') }}};
  },
});
