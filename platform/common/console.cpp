// The text console: glyph n in tile n, one map entry per cell in palette
// bank 15, so that glyph pixels (colour 15) use palette entry 255.
#include "console.h"

#include <stdarg.h>

#include "font.h"

#define CONSOLE_PALETTE_BANK 15
#define GLYPH_COLOUR 15
#define MAP_COLUMNS 32

static volatile uint16_t* consoleMap;
static int cursorRow;
static int cursorColumn;

// Escape sequence parser state: ESC '[' number (';' number) letter.
static int escapeState;  // 0 none, 1 after ESC, 2 inside the brackets
static int escapeParameters[2];
static int escapeParameterCount;

static uint16_t mapEntry(unsigned char character) { return (uint16_t)((CONSOLE_PALETTE_BANK << 12) | character); }

// The rows that may hold something other than blanks, one bit per row: a
// row whose bit is clear holds blank cells only, so clearing it again
// changes nothing and is skipped. (Only the console writes its map.)
static uint32_t rowsInUse;

// A row of the map as 32-bit words, two cells to a word (the rows start on
// word boundaries: the map is word-aligned and a row is 64 bytes).
static volatile uint32_t* rowWords(int row) { return (volatile uint32_t*)(consoleMap + row * MAP_COLUMNS); }

static void clearRow(int row) {
  if ((rowsInUse & (1u << row)) == 0) {
    return;
  }
  const uint32_t blankPair = (uint32_t)mapEntry(' ') | ((uint32_t)mapEntry(' ') << 16);
  volatile uint32_t* words = rowWords(row);
  for (int pair = 0; pair < CONSOLE_COLUMNS / 2; pair++) {
    words[pair] = blankPair;
  }
  rowsInUse &= ~(1u << row);
}

static void clearConsole(void) {
  for (int row = 0; row < CONSOLE_ROWS; row++) {
    clearRow(row);
  }
  cursorRow = 0;
  cursorColumn = 0;
}

static void newLine(void) {
  cursorColumn = 0;
  cursorRow++;
  if (cursorRow < CONSOLE_ROWS) {
    return;
  }
  for (int row = 1; row < CONSOLE_ROWS; row++) {
    const uint32_t below = 1u << row;
    const uint32_t above = 1u << (row - 1);
    if (((rowsInUse & below) | (rowsInUse & above)) == 0) {
      continue;  // a blank row onto a blank row
    }
    volatile uint32_t* from = rowWords(row);
    volatile uint32_t* to = rowWords(row - 1);
    for (int pair = 0; pair < CONSOLE_COLUMNS / 2; pair++) {
      to[pair] = from[pair];
    }
    rowsInUse = (rowsInUse & ~above) | ((rowsInUse & below) ? above : 0);
  }
  clearRow(CONSOLE_ROWS - 1);
  cursorRow = CONSOLE_ROWS - 1;
}

static void finishEscape(char letter) {
  escapeState = 0;
  if (letter == 'J' && escapeParameterCount >= 1 && escapeParameters[0] == 2) {
    clearConsole();
  } else if (letter == 'H') {
    int row = escapeParameterCount >= 1 ? escapeParameters[0] : 0;
    int column = escapeParameterCount >= 2 ? escapeParameters[1] : 0;
    if (row < 0) row = 0;
    if (row >= CONSOLE_ROWS) row = CONSOLE_ROWS - 1;
    if (column < 0) column = 0;
    if (column >= CONSOLE_COLUMNS) column = CONSOLE_COLUMNS - 1;
    cursorRow = row;
    cursorColumn = column;
  }
}

static unsigned charactersPrinted;  // for iprintf's result (wraps harmlessly)

// Everything but a plain character within the row: escapes, control
// characters, wrapping, an uninitialised console.
static void consolePutOther(char character) {
  charactersPrinted++;
  if (consoleMap == 0) {
    return;
  }
  if (escapeState == 1) {
    if (character == '[') {
      escapeState = 2;
      escapeParameters[0] = 0;
      escapeParameters[1] = 0;
      escapeParameterCount = 0;
    } else {
      escapeState = 0;
    }
    return;
  }
  if (escapeState == 2) {
    if (character >= '0' && character <= '9') {
      if (escapeParameterCount == 0) escapeParameterCount = 1;
      int* parameter = &escapeParameters[escapeParameterCount - 1];
      if (*parameter < 1000) *parameter = *parameter * 10 + (character - '0');
    } else if (character == ';') {
      if (escapeParameterCount == 0) escapeParameterCount = 1;
      if (escapeParameterCount < 2) escapeParameterCount++;
    } else {
      finishEscape(character);
    }
    return;
  }
  if (character == 27) {
    escapeState = 1;
    return;
  }
  if (character == '\n') {
    newLine();
    return;
  }
  if (character == '\r') {
    cursorColumn = 0;
    return;
  }
  // Wrapping happens when a character arrives past the last column, so a
  // line of exactly 32 characters followed by a line feed takes one row.
  if (cursorColumn >= CONSOLE_COLUMNS) {
    newLine();
  }
  consoleMap[cursorRow * MAP_COLUMNS + cursorColumn] = mapEntry((unsigned char)character);
  rowsInUse |= 1u << cursorRow;
  cursorColumn++;
}

// A plain character that fits in the row goes straight to the map; the
// rest takes the long way.
static inline void consolePutCharacter(char character) {
  if (escapeState == 0 && (unsigned char)character >= ' ' && cursorColumn < CONSOLE_COLUMNS && consoleMap != 0) {
    charactersPrinted++;
    consoleMap[cursorRow * MAP_COLUMNS + cursorColumn] = mapEntry((unsigned char)character);
    rowsInUse |= 1u << cursorRow;
    cursorColumn++;
    return;
  }
  consolePutOther(character);
}

void consoleInitDefault(uint16_t* mapBase, uint16_t* tileBase, int bitDepth) {
  if (bitDepth != 16) {
    return;
  }
  // 4 bits per pixel, the left pixel of each pair in the low nibble.
  for (int glyph = 0; glyph < 256; glyph++) {
    for (int row = 0; row < 8; row++) {
      uint8_t bits = consoleFont[glyph][row];
      for (int half = 0; half < 2; half++) {
        uint16_t packed = 0;
        for (int pixel = 0; pixel < 4; pixel++) {
          int column = half * 4 + pixel;
          if (bits & (0x80 >> column)) {
            packed = (uint16_t)(packed | (GLYPH_COLOUR << (pixel * 4)));
          }
        }
        tileBase[glyph * 16 + row * 2 + half] = packed;
      }
    }
  }
  consoleMap = mapBase;
  escapeState = 0;
  rowsInUse = (1u << CONSOLE_ROWS) - 1;  // whatever the map held before
  clearConsole();
}

static void putString(const char* text) {
  while (*text != 0) {
    consolePutCharacter(*text++);
  }
}

static void putUnsigned(uint32_t value, uint32_t base, int negative) {
  char digits[12];
  int count = 0;
  do {
    uint32_t digit = value % base;
    digits[count++] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  if (negative) consolePutCharacter('-');
  while (count > 0) consolePutCharacter(digits[--count]);
}

int iprintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  unsigned printedBefore = charactersPrinted;
  for (const char* cursor = format; *cursor != 0; cursor++) {
    if (*cursor != '%') {
      consolePutCharacter(*cursor);
      continue;
    }
    cursor++;
    switch (*cursor) {
      case 'd':
      case 'i': {
        int value = va_arg(arguments, int);
        // Negate in unsigned arithmetic: the most negative int has no
        // positive counterpart.
        uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
        putUnsigned(magnitude, 10, value < 0);
        break;
      }
      case 'u':
        putUnsigned(va_arg(arguments, unsigned), 10, 0);
        break;
      case 'x':
        putUnsigned(va_arg(arguments, unsigned), 16, 0);
        break;
      case 'c':
        consolePutCharacter((char)va_arg(arguments, int));
        break;
      case 's':
        putString(va_arg(arguments, const char*));
        break;
      case '%':
        consolePutCharacter('%');
        break;
      case 0:
        cursor--;  // a lone '%' at the end prints nothing
        break;
      default:
        consolePutCharacter('%');
        consolePutCharacter(*cursor);
        break;
    }
  }
  va_end(arguments);
  return (int)(charactersPrinted - printedBefore);
}
