// The bus probe on the sound processor.
#include "bus_probe.h"

int main(int, char**) { runBusProbe(); }
