#include "server/com/ServerStartup.h"

int main(int argc, char** argv) { return jov::QuillonMain(argc, argv); }
