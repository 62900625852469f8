/* The key-answer reference: a minimal echo server on a socket it inherits,
   as the door does (the descriptor's number is the one argument). Every
   byte received is sent straight back, one send per byte. */
#include <stdlib.h>
#include <sys/socket.h>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    int fd = atoi(argv[1]);
    char byte;
    while (recv(fd, &byte, 1, 0) == 1) {
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return 1;
    }
    return 0;
}
