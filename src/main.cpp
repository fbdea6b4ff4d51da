#include "app/run.hpp"

int main(int argc, char** argv) { return brask::run(argc, argv); }
