/*
 * Makes sure the process has a console, then builds the game and runs it until its loop returns.
 * An exception becomes a message and exit code 1.
 */
#include "game/MainGame.h"
#include "platform/Console.h"

#include <cstdio>
#include <exception>
#include <iostream>

int main(int /*argc*/, char** /*argv*/) {
    if (!Platform::HasConsoleWindow()) {
        if (Platform::AllocateConsole()) {
            Platform::ReopenStandardStreams();
        }
    }

    try {
        std::cout << "Starting Tolvane Engine..." << std::endl;
        Game::MainGame game;
        std::cout << "Entering main loop." << std::endl;
        game.Run();
        std::cout << "Exited main loop." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Fatal error: " << e.what() << std::endl;
        std::cerr << "Press Enter to exit..." << std::endl;
        // A console opened for this process closes with it, so the wait keeps the message
        // readable.
        std::cin.get();
        return 1;
    } catch (...) {
        std::cerr << "Fatal error: unknown exception" << std::endl;
        std::cerr << "Press Enter to exit..." << std::endl;
        std::cin.get();
        return 1;
    }
}
