// Reads a collector's output folder as the client does, and prints the document it gets.
#include <exception>
#include <iostream>

#include "common/json.h"
#include "pipeline/collect_steps.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: read-inventory FOLDER\n";
        return 2;
    }
    try {
        std::cout << inventory::json::write_compact(inventory::collection::pick_up(argv[1])) << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
