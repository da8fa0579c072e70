// mvl_standin_exchange: the stand-in exchange as a program, to point tolvask at by hand.
//
//   mvl_standin_exchange DIRECTORY [FRAMES_FILE [BOOK_FILE]]
//   mvl_standin_exchange --help
//
// Makes a CA and a leaf for localhost in DIRECTORY, prints the port and the CA's path (run tolvask
// with SSL_CERT_FILE naming it and websocket_host/rest_host "localhost"), sends each line of
// FRAMES_FILE as one frame after the subscribe message, answers REST with BOOK_FILE (or {}), and
// serves until standard input ends. A word that begins with '-' is an option, never a directory:
// only --help is known, any other is refused before anything is written.
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/exchange/exchange.h"

namespace {

constexpr const char* usage = "usage: mvl_standin_exchange DIRECTORY [FRAMES_FILE [BOOK_FILE]]\n";

// The file's whole text; throws naming the file when it cannot be read.
std::ifstream opened(const char* path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " file " + path);
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            std::cout << usage;
            return 0;
        }
        if (!word.empty() && word[0] == '-') {
            std::cerr << "mvl_standin_exchange: unknown option " << word << "\n" << usage;
            return 2;
        }
    }
    if (argc < 2 || argc > 4) {
        std::cerr << usage;
        return 2;
    }
    try {
        // The files first: a mistaken one refuses the run before the directory is written.
        mvl::testing::exchange_options options;
        if (argc > 2) {
            std::ifstream frames = opened(argv[2], "frames");
            for (std::string line; std::getline(frames, line);)
                if (!line.empty()) options.script.steps.push_back(mvl::testing::exchange_step::send(line));
        }
        if (argc > 3) {
            std::ifstream book = opened(argv[3], "book");
            options.rest.body.assign(std::istreambuf_iterator<char>(book), std::istreambuf_iterator<char>());
        }
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const auto ca = mvl::testing::certificate_authority::make(dir / "ca");
        options.certificate = ca.issue(dir / "leaf", "DNS:localhost,IP:127.0.0.1");
        mvl::testing::standin_exchange exchange(std::move(options));
        std::cout << "port " << exchange.port() << "\nca " << ca.certificate().string() << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mvl_standin_exchange: " << e.what() << "\n";
        return 1;
    }
}
