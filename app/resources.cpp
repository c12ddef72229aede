/* The program's resources: icon 1 (a table, the image of the 'Drag' frame and its
 * records), icon 2 (a sheet with a table on it, the 'Drop' frame and its records),
 * and accelerator tables 1 and 2, in which F3 gives command 100 (close the window).
 *
 * The icons are drawn as text, one character a pixel, top row first (at 32 by 32;
 * the 64 by 64 images are made from the same art):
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

/* The 64 by 64 images, for a screen of twice the resolution, are drawn from the same
 * art, each pixel two by two, with what only that size can show: a line of text in
 * each table cell, and the ruled lines of the sheet one pixel thin. */
static ULONG aulTableIcon64[64 * 64];
static ULONG aulSheetIcon64[64 * 64];

static const ULONG* IconFromArt64(const char* const* apszArt, ULONG* pulPixels) {
  int x, y;
  char ch, chAbove, chBelow;
  ULONG ulPixel;

  for (y = 0; y < 64; y++)
    for (x = 0; x < 64; x++) {
      ch = apszArt[y / 2][x / 2];
      chAbove = y >= 2 ? apszArt[y / 2 - 1][x / 2] : '.';
      chBelow = y < 62 ? apszArt[y / 2 + 1][x / 2] : '.';
      ulPixel = PixelFromArt(ch);
      if (ch == '#' && chAbove == 'p' && chBelow == 'p' && y % 2 == 1) ulPixel = PixelFromArt('p');
      if (ch == 'w' && chAbove == 'w' && chBelow == 'w' && y % 2 == 0 &&
          apszArt[y / 2][x / 2 - 1] == 'w' && apszArt[y / 2][x / 2 + 1] == 'w')
        ulPixel = 0xFF8890A0;
      pulPixels[y * 64 + x] = ulPixel;
    }
  return pulPixels;
}

PM_POINTER_RESOURCE(1, 32, 32, IconFromArt(apszTableArt, aulTableIcon));
PM_POINTER_RESOURCE(2, 32, 32, IconFromArt(apszSheetArt, aulSheetIcon));
PM_POINTER_RESOURCE(1, 64, 64, IconFromArt64(apszTableArt, aulTableIcon64));
PM_POINTER_RESOURCE(2, 64, 64, IconFromArt64(apszSheetArt, aulSheetIcon64));

static const ACCEL aAccelClose[] = {{AF_VIRTUALKEY, VK_F3, 100}};
PM_ACCELTABLE_RESOURCE(1, 437, aAccelClose);
PM_ACCELTABLE_RESOURCE(2, 437, aAccelClose);
