// chalk: the wall door over the DOS door kit.
#include "doorkit.h"
#include "main_menu.h"

int main(int argc, char** argv) { return DoorMain(argc, argv, ChalkApp); }
