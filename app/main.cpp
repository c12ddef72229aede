/* The program's entry point: reads the command line, then runs the program, whose
 * modules live in the vorlante_app library so that the scenario tests can run the
 * same code.
 *
 *   vorlante            runs in the current directory
 *   vorlante DIR        runs in DIR, as if started there
 *   vorlante --help     prints the usage on standard output (also -h)
 *   vorlante --version  prints the version
 *
 * Any other command line prints the usage on standard error and exits with 2, after
 * naming the option it did not know. So does a DIR that cannot be entered, after
 * saying why: running anyway would list the tables of another directory and, at
 * its end, delete the temporary files there (TEMP.0 to TEMP.999).
 */
#include <errno.h>
#include <unistd.h>

#include "vorlante.h"

#define EXIT_USAGE 2

static const char szUsage[] =
    "Usage: vorlante [DIR]\n"
    "       vorlante -h | --help | --version\n"
    "\n"
    "Lists the tables of the database files dbase_?.db of DIR (by default the current\n"
    "directory) as icons in the 'Drag' window; drag them onto the 'Drop' window and\n"
    "double-click a dropped table to view it.\n";

/* Ends a successful --help or --version: a standard output that could not be
 * written (a full disk, a closed pipe) is a failure. */
static int FinishOutput(void) {
  if (fflush(stdout) != 0 || ferror(stdout)) return 1;
  return 0;
}

int main(int argc, char** argv) {
  const char* pszArg;

  if (argc > 2) {
    fputs(szUsage, stderr);
    return EXIT_USAGE;
  }
  if (argc == 2) {
    pszArg = argv[1];
    if (strcmp(pszArg, "--help") == 0 || strcmp(pszArg, "-h") == 0) {
      fputs(szUsage, stdout);
      return FinishOutput();
    }
    if (strcmp(pszArg, "--version") == 0) {
      printf("vorlante %s\n", VORLANTE_VERSION);
      return FinishOutput();
    }
    /* An option we do not know, or nothing at all; a directory whose name starts
     * with '-' is still reachable as ./-name. */
    if (pszArg[0] == '-' || pszArg[0] == '\0') {
      if (pszArg[0] == '-') fprintf(stderr, "vorlante: unknown option '%s'\n", pszArg);
      fputs(szUsage, stderr);
      return EXIT_USAGE;
    }
    if (chdir(pszArg) != 0) {
      fprintf(stderr, "vorlante: cannot enter %s: %s\n", pszArg, strerror(errno));
      return EXIT_USAGE;
    }
  }
  return (int)vorlanteMain();
}
