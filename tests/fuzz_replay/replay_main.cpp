// SPDX-License-Identifier: MIT
// Runs one fuzz harness over every file of its corpus folder, as libFuzzer would run each
// input once. A broken property aborts; an empty folder is a failure too, since a replay
// that reads nothing proves nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // The harness may change the working folder: take the corpus path whole first.
    const fs::path folder = fs::absolute(argv[1]);
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s (%zu bytes)\n", input.filename().c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed from %s\n", inputs.size(), folder.c_str());
    return inputs.empty() ? 1 : 0;
}
