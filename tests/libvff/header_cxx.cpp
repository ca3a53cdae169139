// The header alone, as a C++ program includes it.
#include "vff.h"

#include "header_uses.h"

int main(int argc, char**)
{
    return argc > 99 ? uses_every_declaration(nullptr, nullptr) : vff_strerror(VFF_OK) == nullptr;
}
