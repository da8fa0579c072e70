// mvl_standin_exchange: the stand-in exchange as a program, to point tolvask at by hand.
//
//   mvl_standin_exchange DIRECTORY [FRAMES_FILE [BOOK_FILE]]
//
// Makes a CA and a leaf for localhost in DIRECTORY, prints the port and the CA's path (run tolvask
// with SSL_CERT_FILE naming it and websocket_host/rest_host "localhost"), sends each line of
// FRAMES_FILE as one frame after the subscribe message, answers REST with BOOK_FILE (or {}), and
// serves until standard input ends.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/exchange/exchange.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: mvl_standin_exchange DIRECTORY [FRAMES_FILE [BOOK_FILE]]\n";
        return 1;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const auto ca = mvl::testing::certificate_authority::make(dir / "ca");
        mvl::testing::exchange_options options;
        options.certificate = ca.issue(dir / "leaf", "DNS:localhost,IP:127.0.0.1");
        if (argc > 2) {
            std::ifstream frames(argv[2]);
            for (std::string line; std::getline(frames, line);)
                if (!line.empty()) options.script.steps.push_back(mvl::testing::exchange_step::send(line));
        }
        if (argc > 3) {
            std::ifstream book(argv[3]);
            options.rest.body.assign(std::istreambuf_iterator<char>(book), std::istreambuf_iterator<char>());
        }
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
