//# allFunctionsCalledOnLoad
// SPDX-License-Identifier: GPL-3.0-or-later
// The line above, first in kalku3.js, is a V8 compile hint: most of the script's functions run
// while the program starts, so the browser compiles them all while the script downloads, off
// the page's thread, rather than each at its first call. Other browsers read a comment.
