// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

/** Marks a function that runs on the audio thread and must never block: no heap
    allocation, no lock, no blocking system call. Under clang's RealtimeSanitizer
    (-fsanitize=realtime) every such call made while the function runs is reported
    and stops the program; elsewhere the mark costs nothing, and compilers that do
    not know the attribute see nothing at all. It goes after the parameter list,
    before `override`. */
#if defined(__clang__) && defined(__has_cpp_attribute)
 #if __has_cpp_attribute(clang::nonblocking)
  #define VCHORUS_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef VCHORUS_NONBLOCKING
 #define VCHORUS_NONBLOCKING
#endif
