/* libvff_read MODE FOLDER LARGEST-MEMBER: reads every member of FOLDER into
 * one buffer, MODE "vff" through libvff, MODE "pread" with a bare pread per
 * member (after one pread of the directory), and prints the bytes read, a
 * checksum of them and the seconds it took, from before the open to after the
 * last read: the fastest of a few passes, so that what else the machine does
 * and the buffer's first page faults stay out of it. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "vff.h"

static uint64_t checksum;
static uint64_t total;

/* A few bytes of each member, so that both ways must have read them. */
static void account(const unsigned char *bytes, uint32_t length)
{
    if (length == 0) return;
    checksum = checksum * 31 + bytes[0] + bytes[length / 2] * 7u + bytes[length - 1] * 13u;
    total += length;
}

static int32_t le32(const unsigned char *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static int by_pread(const char *path, unsigned char *buffer)
{
    unsigned char header[64];
    int fd = open(path, O_RDONLY);
    if (fd < 0 || pread(fd, header, 64, 0) != 64) return 1;
    int count = (int16_t)(header[34] | header[35] << 8);
    size_t size = 32 * (size_t)(count > 0 ? count : 0);
    unsigned char *directory = malloc(size + 1);
    if (directory == NULL || pread(fd, directory, size, 64) != (ssize_t)size) return 1;
    for (int i = 0; i < count; ++i) {
        const int32_t offset = le32(directory + 32 * i + 16), length = le32(directory + 32 * i + 20);
        if (length > 0 && pread(fd, buffer, (size_t)length, offset) != length) return 1;
        account(buffer, length > 0 ? (uint32_t)length : 0);
    }
    free(directory);
    return close(fd);
}

static int by_vff(const char *path, unsigned char *buffer)
{
    vff_folder *folder = NULL;
    if (vff_open_path(path, &folder, NULL) != VFF_OK) return 1;
    for (uint32_t i = 0; i < vff_count(folder); ++i) {
        vff_entry entry;
        if (vff_entry_at(folder, i, &entry) != VFF_OK) return 1;
        const uint32_t length = entry.data_length > 0 ? (uint32_t)entry.data_length : 0;
        if (vff_read(folder, i, 0, buffer, length, NULL) != VFF_OK) return 1;
        account(buffer, length);
    }
    vff_close(folder);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: libvff_read vff|pread FOLDER LARGEST-MEMBER\n");
        return 2;
    }
    unsigned char *buffer = malloc((size_t)strtoul(argv[3], NULL, 10) + 1);
    if (buffer == NULL) return 1;
    double fastest = 0;
    for (int pass = 0; pass < 5; ++pass) {
        struct timespec start, end;
        checksum = total = 0;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const int failed = strcmp(argv[1], "vff") == 0 ? by_vff(argv[2], buffer) : by_pread(argv[2], buffer);
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (failed) {
            fprintf(stderr, "libvff_read: %s failed on %s\n", argv[1], argv[2]);
            return 1;
        }
        const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
        if (pass == 0 || seconds < fastest) fastest = seconds;
    }
    printf("%llu %llu %.6f\n", (unsigned long long)total, (unsigned long long)checksum, fastest);
    free(buffer);
    return 0;
}
