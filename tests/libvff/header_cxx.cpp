// The header alone, as a C++ program includes it.
#include "vff.h"

int main()
{
    return vff_strerror(VFF_OK) == nullptr;
}
