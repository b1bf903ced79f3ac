#include "cfgset.h"

int main(int argc, char **argv)
{
    return update_config(argc, argv);
}
