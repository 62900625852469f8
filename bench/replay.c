/* The system-call reference: replays the screens a game sent, one send per
   screen. Arguments: the inherited socket's number and a file of screens,
   each a 4-byte little-endian length and that many bytes. The first screen
   goes out at once; each later one after one key has been received; after
   the last, one more key ends the run (the key that ended the game). */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static int SendAll(int fd, const unsigned char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) return -1;
        bytes += sent;
        count -= (size_t)sent;
    }
    return 0;
}

static int ReceiveKey(int fd)
{
    struct pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, -1) != 1) return -1;
    char key;
    return recv(fd, &key, 1, 0) == 1 ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    int fd = atoi(argv[1]);
    FILE* file = fopen(argv[2], "rb");
    if (file == NULL) return 2;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* screens = malloc((size_t)size + 1);
    if (screens == NULL || fread(screens, 1, (size_t)size, file) != (size_t)size) return 2;
    fclose(file);

    long at = 0;
    int first = 1;
    while (at + 4 <= size) {
        uint32_t length;
        memcpy(&length, screens + at, 4);
        at += 4;
        if (!first && ReceiveKey(fd) != 0) return 1;
        first = 0;
        if (SendAll(fd, screens + at, length) != 0) return 1;
        at += length;
    }
    ReceiveKey(fd);
    free(screens);
    return 0;
}
