// Runs every file of the given folders (or the given files) through the fuzz target once,
// in name order: the committed corpus as a regression test, without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Weak, so a target without an initialiser still links; its address is then null, which main
// tests.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            // Does not descend: subfolders are passed over.
            for (const auto &entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            }
        } else {
            // A path that does not exist also lands here and is reported when it fails to open.
            inputs.push_back(arg);
        }
    }
    // Folders are listed in no particular order; sorting makes each replay run alike.
    std::sort(inputs.begin(), inputs.end());
    // An empty or mistaken folder must fail, or a test that ran nothing would count as passed.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs: give corpus folders or files\n");
        return 2;
    }
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        // The empty braces are the end-of-stream iterator, so the whole file is read.
        const std::vector<char> content {std::istreambuf_iterator<char>(in), {}};
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(content.data()), content.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
