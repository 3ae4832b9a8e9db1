// A BMP reader of our own, for builds whose SDL has no usable loader (the web
// port's reads only files it opened itself and gives 32-bit surfaces). It
// gives the surfaces the desktop's SDL_LoadBMP_RW gives: 24-bit BI_RGB as
// 24-bit blue-green-red rows, 1-, 2-, 4- and 8-bit palettised pictures as
// 8-bit surfaces with their palette, 16- and 32-bit BI_RGB/BI_BITFIELDS rows
// as they are in the file; every row padded to a multiple of 4 bytes, the top
// row first. The surfaces are records of this reader, not of SDL: free them
// with freeDecodedBitmap, never with SDL_FreeSurface.
#pragma once

struct SDL_RWops;
struct SDL_Surface;

// Reads one BMP picture from rw's current position (rw is left open). Null,
// with the reason in why, when it is not a BMP this reader takes (run-length
// compressed ones, which SDL's loader takes, included), claims more than 8192
// pixels on a side, or ends early.
SDL_Surface* decodeBitmap(SDL_RWops* rw, const char** why);

void freeDecodedBitmap(SDL_Surface* surface);
