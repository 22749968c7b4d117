// Writes the host's shipped configuration files as plain XML into a folder,
// so the installation carries them as files a user can read and start from.
#include <fstream>
#include <iostream>

#include "host/core/f_ConfigFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER" << std::endl;
        return 2;
    }
    for (const auto& file : taxdecl::host::ShippedConfigFiles()) {
        std::string path = std::string(argv[1]) + "/" + file.name + ".xml";
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        if (!out.flush()) {
            std::cerr << "cannot write " << path << std::endl;
            return 1;
        }
    }
    return 0;
}
