// PROGRAM_LOCAL marks a variable of the program (and of its libraries): one for each PC that
// runs the program, so that PCs on threads of their own run side by side in one process.
// Each is constant-initialized, so an access costs no check. Windows runs one PC a process
// (MinGW's thread-locals cost a call at each access): there it is a plain variable.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifdef _WIN32
#define PROGRAM_LOCAL
#else
#define PROGRAM_LOCAL thread_local constinit
#endif
