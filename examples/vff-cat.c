/* vff-cat FOLDER MEMBER: writes the member of that name (any ASCII case) to
 * standard output: the bytes kelpo writes to its file. */
#include <stdio.h>

#include <vff.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* Returns 1 so that main can end with it on any libvff error. A system error of 0 stands for none,
   and then no number is printed. */
static int fail(const char *what, vff_error error, int32_t system_error)
{
    if (system_error != 0) {
        fprintf(stderr, "vff-cat: %s: %s (system error %ld)\n", what, vff_strerror(error), (long)system_error);
    } else {
        fprintf(stderr, "vff-cat: %s: %s\n", what, vff_strerror(error));
    }
    return 1;
}

int main(int argc, char **argv)
{
    vff_folder *folder = NULL;
    vff_entry entry;
    uint32_t index = 0;
    int32_t system_error = 0;
    vff_error error;
    char buffer[65536];
    uint32_t done = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: vff-cat FOLDER MEMBER\n");
        return 2;
    }
#ifdef _WIN32
    /* In text mode Windows would write each newline byte of the member as two bytes. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    error = vff_open_path(argv[1], &folder, &system_error);
    if (error != VFF_OK) return fail(argv[1], error, system_error);
    error = vff_find(folder, argv[2], &index);
    if (error == VFF_OK) error = vff_entry_at(folder, index, &entry);
    if (error != VFF_OK) {
        vff_close(folder);
        return fail(argv[2], error, 0);
    }
    /* The sign is tested before the cast, since a length of -1 would become 4294967295; zero or
       less writes nothing. A member of 150000 bytes goes out as 65536, 65536 and 18928. */
    while (entry.data_length > 0 && done < (uint32_t)entry.data_length) {
        uint32_t size = (uint32_t)entry.data_length - done;
        if (size > sizeof buffer) size = sizeof buffer;
        error = vff_read(folder, index, done, buffer, size, &system_error);
        if (error != VFF_OK) {
            vff_close(folder);
            return fail(argv[2], error, system_error);
        }
        /* A short write only ends the loop: the stream's error flag, read in the last return,
           makes the status 1. */
        if (fwrite(buffer, 1, size, stdout) != size) break;
        done += size;
    }
    vff_close(folder);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
