/* The program's entry point; everything else lives in the vorlante_app library so
 * that the scenario tests can run the same code. */
#include "vorlante.h"

int main(void) { return (int)vorlanteMain(); }
