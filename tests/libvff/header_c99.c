/* The header alone, as a C99 program includes it. */
#include "vff.h"

int main(void)
{
    return vff_strerror(VFF_OK) == 0;
}
