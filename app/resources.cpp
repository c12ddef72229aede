/* The program's resources: icon 1 (a table, the image of the 'Drag' frame and its
 * records), icon 2 (a sheet with a table on it, the 'Drop' frame and its records),
 * and accelerator tables 1 and 2, in which F3 gives command 100 (close the window).
 *
 * The icons are drawn as text, one character a pixel, top row first:
 *   '.' transparent, '#' outline, '=' header, 'w' cell, 'p' paper, 'f' fold.
 */
#include "vorlante.h"

static const char* const apszTableArt[32] = {
    "................................", "................................",
    "................................", "................................",
    "..############################..", "..#==========================#..",
    "..#==========================#..", "..#==========================#..",
    "..############################..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..#wwwwwww#wwwwwwwww#wwwwwwww#..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..############################..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..#wwwwwww#wwwwwwwww#wwwwwwww#..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..############################..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..#wwwwwww#wwwwwwwww#wwwwwwww#..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..############################..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..#wwwwwww#wwwwwwwww#wwwwwwww#..", "..#wwwwwww#wwwwwwwww#wwwwwwww#..",
    "..############################..", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
};

static const char* const apszSheetArt[32] = {
    "................................", "......###################.......",
    "......#ppppppppppppppppp##......", "......#ppppppppppppppppp#f#.....",
    "......#ppppppppppppppppp#ff#....", "......#ppppppppppppppppp#####...",
    "......#ppppppppppppppppppppp#...", "......#pp################ppp#...",
    "......#pp#====#=====#===#ppp#...", "......#pp################ppp#...",
    "......#pp#wwww#wwwww#www#ppp#...", "......#pp################ppp#...",
    "......#pp#wwww#wwwww#www#ppp#...", "......#pp################ppp#...",
    "......#pp#wwww#wwwww#www#ppp#...", "......#pp################ppp#...",
    "......#pp#wwww#wwwww#www#ppp#...", "......#pp################ppp#...",
    "......#ppppppppppppppppppppp#...", "......#ppppppppppppppppppppp#...",
    "......#pp#############pppppp#...", "......#ppppppppppppppppppppp#...",
    "......#pp##########ppppppppp#...", "......#ppppppppppppppppppppp#...",
    "......#ppppppppppppppppppppp#...", "......#ppppppppppppppppppppp#...",
    "......#######################...", "................................",
    "................................", "................................",
    "................................", "................................",
};

static ULONG aulTableIcon[32 * 32];
static ULONG aulSheetIcon[32 * 32];

static ULONG PixelFromArt(char ch) {
  switch (ch) {
    case '#':
      return 0xFF203040;
    case '=':
      return 0xFF3A6EA5;
    case 'w':
      return 0xFFF4F4EC;
    case 'p':
      return 0xFFFFFFFF;
    case 'f':
      return 0xFFC8C8C8;
    default:
      return 0x00000000;
  }
}

static const ULONG* IconFromArt(const char* const* apszArt, ULONG* pulPixels) {
  int x, y;

  for (y = 0; y < 32; y++)
    for (x = 0; x < 32; x++) pulPixels[y * 32 + x] = PixelFromArt(apszArt[y][x]);
  return pulPixels;
}

PM_POINTER_RESOURCE(1, 32, 32, IconFromArt(apszTableArt, aulTableIcon));
PM_POINTER_RESOURCE(2, 32, 32, IconFromArt(apszSheetArt, aulSheetIcon));

static const ACCEL aAccelClose[] = {{AF_VIRTUALKEY, VK_F3, 100}};
PM_ACCELTABLE_RESOURCE(1, 437, aAccelClose);
PM_ACCELTABLE_RESOURCE(2, 437, aAccelClose);
