// vlmdb: the catalogue tool.
#include <iostream>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::cerr << "usage: vlmdb COMMAND ...\n";
    return 1;
  }
  return 1;
}
