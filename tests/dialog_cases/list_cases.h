// SPDX-License-Identifier: MIT
// One table of sorted-list cases, run against every window back-end: names added one by one to
// a sorted (CBS_SORT) drop-down list, where each one goes and the list they make. Real Win32
// lists (under Wine) gave these answers; our window layer must give the same.
#pragma once

#include <string>
#include <vector>

namespace dialog_cases {

struct SortedListCase {
    const char* what;
    std::vector<std::string> added;  // in this order
    std::vector<int> indices;        // what CB_ADDSTRING answered for each
    std::vector<std::string> list;   // the entries at the end, from index 0
};

inline const std::vector<SortedListCase>& SortedListCases() {
    static const std::vector<SortedListCase> cases = {
        {"camera names: space and punctuation, then digits, then letters; the hyphen only in the end",
         {"Cam2", "Cam_top", "Camera", "Cam-side", "cam1", "Cam top", "Cam10", "CamTop"},
         {0, 0, 2, 3, 1, 0, 3, 7},
         {"Cam top", "Cam_top", "cam1", "Cam10", "Cam2", "Camera", "Cam-side", "CamTop"}},
        {"hyphen and apostrophe: none first, then the later place, then apostrophe before hyphen",
         {"Camtop", "Cam-top", "Cam'top", "Ca-mtop", "Cam-to", "Camera", "Cam-top'"},
         {0, 1, 1, 3, 0, 0, 5},
         {"Camera", "Cam-to", "Camtop", "Cam'top", "Cam-top", "Cam-top'", "Ca-mtop"}},
        {"the symbols' own order",
         {"Cam+1", "Cam~1", "Cam<1", "Cam@1", "Cam[1", "Cam{1", "Cam/1", "Cam01"},
         {0, 0, 2, 0, 1, 2, 0, 7},
         {"Cam/1", "Cam@1", "Cam[1", "Cam{1", "Cam~1", "Cam+1", "Cam<1", "Cam01"}},
        {"case is ignored: an equal name goes before the equal entry the list's search meets",
         {"beta", "Alpha", "gamma", "BETA", "alpha", "Beta", "", "Cam", "cam1", "_top", "ALPHA"},
         {0, 0, 2, 1, 0, 2, 0, 6, 7, 1, 2},
         {"", "_top", "ALPHA", "alpha", "Alpha", "Beta", "BETA", "beta", "Cam", "cam1", "gamma"}},
        {"the same name over and over",
         {"a", "A", "a", "A", "a", "A", "a"},
         {0, 0, 0, 1, 1, 2, 2},
         {"a", "a", "a", "A", "A", "A", "a"}},
    };
    return cases;
}

}  // namespace dialog_cases
