// qpwhere: prints a user's directory in the work area. (Starter version.)
#include <cstdio>

int main() { printf("n_a0/a0/\n"); return 0; }
