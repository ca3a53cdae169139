/* The header alone, as a C99 program includes it. */
#include "vff.h"

#include "header_uses.h"

int main(int argc, char **argv)
{
    (void)argv;
    return argc > 99 ? uses_every_declaration(0, 0) : vff_strerror(VFF_OK) == 0;
}
