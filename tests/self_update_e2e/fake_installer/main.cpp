// A stand-in for a launcher installer: writes its own path and arguments, one a
// line, to the file named after "--marker".
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--marker") continue;
        std::ofstream marker(argv[i + 1] + std::string(".part"));
        for (int j = 0; j < argc; ++j) marker << argv[j] << '\n';
        marker.close();
        // Appears whole or not at all.
        std::rename((argv[i + 1] + std::string(".part")).c_str(), argv[i + 1]);
        return 0;
    }
    return 1;
}
