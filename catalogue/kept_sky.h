// SPDX-License-Identifier: MIT
// A random sky kept for the length of one sub-frame run, so that each sub-frame copies the
// stars instead of generating them again.
#pragma once

class StarsFilter;

// Between KeepRandomSky(filter) and ReleaseRandomSky(), BuildCatalogue of that filter keeps
// the random sky it builds and, while the settings it comes from are unchanged, hands out
// copies of it. Each copy still allocates the star buffers as a fresh build does, so a
// shortage of memory fails and is reported at the same point; a star database file is read
// afresh every time.
void KeepRandomSky(const StarsFilter& filter);
void ReleaseRandomSky();
