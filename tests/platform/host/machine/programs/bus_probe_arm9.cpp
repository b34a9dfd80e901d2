// The bus probe on the main processor.
#include "bus_probe.h"

int main() { runBusProbe(); }
