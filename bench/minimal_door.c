/* The game's reference: a minimal door doing one caller's work with as
   little as a door can, to measure a game of the door against.

     minimal_door DOOR32.SYS ANSWERS      (in the door's folder, as the door)

   It reads the dropfile (line 2 the socket, line 7 the alias, line 9 the
   minutes), and sends what the door sends for the same keys: the title is
   a clear, menu.ans from the folder and the ten rows of scores.dat, drawn
   as the door draws them; '1' starts a game (a clear, pentad.ans and the
   rest of the door's answer), 'q' or 'Q' ends the run. In a game each key
   gets the door's answer to the same key, from ANSWERS (the answers of one
   game, each a 4-byte little-endian length and its bytes; the first is the
   answer to '1', the last the game-over line). At the game's end the total
   that line shows goes into scores.dat under an exclusive lock on
   scores.dat.lock: the table read afresh, the new one written to
   scores.dat.tmp, fsync'd and renamed over scores.dat; "You got a high
   score!" when it went in. Any key then shows the title again.

   A key is one poll and one read: every wait ends at the wall clock's next
   whole second, where the granted time and 15 minutes without a key are
   looked at. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define ROWS 10
#define CLEAR "\x1b[2J\x1b[1;1H"
#define HIGH_SCORE "\x1b[19;10HYou got a high score!"

static int caller = -1;
static time_t sessionEnd, idleEnd;

struct Bytes {
    char* data;
    size_t size, room;
};

static void Put(struct Bytes* b, const void* bytes, size_t count)
{
    if (b->size + count > b->room) {
        b->room = (b->size + count) * 2;
        b->data = realloc(b->data, b->room);
        if (b->data == NULL) exit(1);
    }
    memcpy(b->data + b->size, bytes, count);
    b->size += count;
}

static void PutText(struct Bytes* b, const char* text)
{
    Put(b, text, strlen(text));
}

/* A whole file appended: open, read, close. */
static void PutFile(struct Bytes* b, const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char block[8192];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0)
        Put(b, block, (size_t)got);
    close(fd);
}

/* Everything to the caller; a full connection is waited for with poll. */
static void SendAll(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t sent = send(caller, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            count -= (size_t)sent;
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd out = {caller, POLLOUT, 0};
            poll(&out, 1, 1000);
        } else {
            exit(0); /* the caller has gone */
        }
    }
}

static int MillisecondsToNextSecond(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - (int)(now.tv_nsec / 1000000);
}

static unsigned char Key(void)
{
    for (;;) {
        time_t now = time(NULL);
        if (now >= idleEnd || now >= sessionEnd) exit(0);
        struct pollfd in = {caller, POLLIN, 0};
        if (poll(&in, 1, MillisecondsToNextSecond()) <= 0) continue;
        unsigned char key;
        ssize_t got = recv(caller, &key, 1, MSG_DONTWAIT);
        if (got == 1) {
            idleEnd = time(NULL) + 15 * 60;
            return key;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        exit(0); /* hung up */
    }
}

struct Row {
    char name[64];
    long score;
};

/* The table as scores.dat holds it: a name line, then a score line. */
static void ReadTable(struct Row table[ROWS])
{
    for (int i = 0; i < ROWS; i++) {
        strcpy(table[i].name, "No One!");
        table[i].score = 0;
    }
    struct Bytes file = {0};
    PutFile(&file, "scores.dat");
    Put(&file, "", 1);
    char* at = file.data;
    for (int i = 0; i < ROWS && *at != '\0'; i++) {
        size_t length = strcspn(at, "\r\n");
        snprintf(table[i].name, sizeof table[i].name, "%.*s", (int)length, at);
        at += length;
        at += *at == '\r';
        at += *at == '\n';
        table[i].score = strtol(at, &at, 10);
        at += strcspn(at, "\n");
        at += *at == '\n';
    }
    free(file.data);
}

/* The total into the table under the lock: 1 when it reached the file. */
static int Save(const char* name, long total)
{
    int lock = open("scores.dat.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) return 0;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct Row table[ROWS];
    ReadTable(table);
    int at = 0;
    while (at < ROWS && table[at].score >= total)
        at++;
    int saved = 0;
    if (at < ROWS) {
        memmove(&table[at + 1], &table[at], sizeof table[0] * (ROWS - 1 - at));
        snprintf(table[at].name, sizeof table[at].name, "%s", name);
        table[at].score = total;
        char text[ROWS * 96];
        size_t length = 0;
        for (int i = 0; i < ROWS; i++)
            length += (size_t)snprintf(text + length, sizeof text - length, "%s\n%ld\n", table[i].name, table[i].score);
        int fd = open("scores.dat.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            saved = write(fd, text, length) == (ssize_t)length;
            saved = fsync(fd) == 0 && saved;
            saved = close(fd) == 0 && saved;
            saved = saved && rename("scores.dat.tmp", "scores.dat") == 0;
        }
    }
    close(lock);
    return saved;
}

static void Title(struct Bytes* out)
{
    struct Row table[ROWS];
    out->size = 0;
    PutText(out, CLEAR);
    PutFile(out, "menu.ans");
    ReadTable(table);
    for (int n = 1; n <= ROWS; n++) {
        char row[160];
        int length = snprintf(row, sizeof row, "\x1b[%d;50H\x1b[1;33m%d\x1b[%d;53H\x1b[1;37m%s\x1b[%d;70H\x1b[1;32m%ld",
                              n + 5, n, n + 5, table[n - 1].name, n + 5, table[n - 1].score);
        Put(out, row, (size_t)length);
    }
    SendAll(out->data, out->size);
}

static char* Line(FILE* file, char* line, int size)
{
    if (fgets(line, size, file) == NULL) line[0] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    return line;
}

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    char alias[64] = "", line[256];
    long minutes = 0;
    FILE* dropfile = fopen(argv[1], "re");
    if (dropfile == NULL) return 0;
    for (int n = 1; n <= 9; n++) {
        Line(dropfile, line, sizeof line);
        if (n == 2) caller = atoi(line);
        if (n == 7) snprintf(alias, sizeof alias, "%s", line);
        if (n == 9) minutes = atol(line);
    }
    fclose(dropfile);
    sessionEnd = time(NULL) + minutes * 60;
    idleEnd = time(NULL) + 15 * 60;
    int flags = fcntl(caller, F_GETFL);
    if (flags < 0) return 0;
    fcntl(caller, F_SETFL, flags | O_NONBLOCK);

    struct Bytes recorded = {0};
    PutFile(&recorded, argv[2]);
    size_t count = 0, at = 0;
    const char* answers[512];
    uint32_t lengths[512];
    while (at + 4 <= recorded.size && count < 512) {
        memcpy(&lengths[count], recorded.data + at, 4);
        answers[count] = recorded.data + at + 4;
        at += 4 + lengths[count];
        if (at > recorded.size) return 2;
        count++;
    }
    if (count < 2) return 2;

    struct Bytes out = {0};
    for (;;) {
        Title(&out);
        for (;;) {
            unsigned char key = Key();
            if (key == 'q' || key == 'Q') {
                fcntl(caller, F_SETFL, flags);
                return 0;
            }
            if (key == '1') break;
        }
        /* The board, then the rest of the door's answer to '1'. */
        out.size = 0;
        PutText(&out, CLEAR);
        PutFile(&out, "pentad.ans");
        if (out.size < lengths[0]) Put(&out, answers[0] + out.size, lengths[0] - out.size);
        SendAll(out.data, out.size);
        for (size_t n = 1; n + 1 < count; n++) {
            Key();
            SendAll(answers[n], lengths[n]);
        }
        Key();
        /* The game-over line: the door's, and the total it shows saved. */
        size_t length = lengths[count - 1];
        const char* over = answers[count - 1];
        size_t high = strlen(HIGH_SCORE);
        if (length >= high && memcmp(over + length - high, HIGH_SCORE, high) == 0) length -= high;
        out.size = 0;
        Put(&out, over, length);
        Put(&out, "", 1);
        const char* shown = strstr(out.data, "You scored: ");
        long total = shown != NULL ? atol(shown + strlen("You scored: ")) : 0;
        out.size = length;
        if (Save(alias, total)) PutText(&out, HIGH_SCORE);
        SendAll(out.data, out.size);
        Key();
    }
}
