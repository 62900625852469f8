/* The start-up reference: a static program that writes one byte to its
   standard output (the caller's socket) and ends. */
#include <unistd.h>

int main(void)
{
    return write(1, "x", 1) == 1 ? 0 : 1;
}
