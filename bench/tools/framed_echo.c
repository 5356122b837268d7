/* The smallest native-messaging host there is, in C: reads one framed message and writes it
 * back framed. The host benchmark's floor: what a process start and one round trip cost with
 * nothing but the C library loaded. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    unsigned char prefix[4];
    if (fread(prefix, 1, 4, stdin) != 4) {
        return 0;
    }
    const uint32_t length = (uint32_t)prefix[0] | ((uint32_t)prefix[1] << 8) | ((uint32_t)prefix[2] << 16)
        | ((uint32_t)prefix[3] << 24);
    if (length > 64u * 1024u * 1024u) {
        return 0;
    }
    char* message = malloc(length > 0 ? length : 1);
    if (message == NULL) {
        return 0;
    }
    const size_t got = fread(message, 1, length, stdin);
    fwrite(prefix, 1, 4, stdout);
    fwrite(message, 1, got, stdout);
    fflush(stdout);
    free(message);
    return 0;
}
